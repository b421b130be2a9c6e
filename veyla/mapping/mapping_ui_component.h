#pragma once
// MappingUIComponent: switches a button of the mapping tool between its
// active and disabled looks — the background image's colour, the button's
// normal tint and interactability, and the colour of its texts. The image
// and the button are found on the component's own object, or else on
// `target_button`, on the first frame.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/object.h"

namespace engine {
class Button;
class GameObject;
class Image;
class Text;
}  // namespace engine

namespace veyla {

class MappingUIComponent : public engine::Component {
  public:
    engine::Ref<engine::GameObject> target_button;
    std::vector<engine::Ref<engine::Text>> texts;
    engine::Ref<engine::Image> image;
    engine::Ref<engine::Button> button;
    engine::Color button_normalColor = engine::Color(0, 0, 0, 0.8f);
    engine::Color button_disabledColor = engine::Color(0, 0, 0, 0.4f);
    engine::Color icon_normalColor = engine::Color(1, 1, 1, 1);
    engine::Color icon_disabledColor = engine::Color(0.5f, 0.5f, 0.5f, 1);

    void Activate();
    void Disable();

    void Start() override;

  private:
    void Apply(const engine::Color& background, const engine::Color& icon, bool interactable);
};

}  // namespace veyla
