#pragma once
// ToggleButton: the look of a toggle.
//
// When it starts it listens to its toggle (the one on its object unless set)
// and applies the state: the image takes `selectedColor` when on and
// `defaultColor` when off; the `onSelectedEnable` objects are active exactly
// when on, the `onSelectedDisable` objects exactly when off. Every frame the
// image and the text take `disabledColor` while the toggle component is
// disabled, else the selected or default colour.
//
// Thread rule: main thread only.

#include <cstdint>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/color.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {

class ToggleButton : public engine::Component {
public:
    engine::Ref<engine::Text> colorChangeableText;
    engine::Ref<engine::Image> colorChangeable;
    std::vector<engine::Ref<engine::GameObject>> onSelectedEnable;
    std::vector<engine::Ref<engine::GameObject>> onSelectedDisable;
    engine::Color selectedColor{15.0f / 255.0f, 186.0f / 255.0f, 119.0f / 255.0f, 1.0f};
    engine::Color defaultColor = engine::Color::white;
    engine::Color disabledColor = engine::Color::grey;
    engine::Ref<engine::Toggle> toggle;

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Apply(bool on);
    engine::Color Current() const;
    uint64_t m_listener = 0;
};

}  // namespace kavrin
