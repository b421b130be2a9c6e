#pragma once
// Selectable: the base of UI controls that a user operates (Button, Toggle,
// Slider, Dropdown, InputField).
//
// A control is interactable when its own `interactable` flag is set, it is
// enabled on an active object and its canvas groups allow interaction;
// pointer events and the simulated presses of the derived controls do
// nothing otherwise.
//
// Colour transition: the target graphic (by default the Graphic on the same
// object, also one added after the control) is tinted with colors().normalColor,
// pressedColor while a pointer holds it down, or disabledColor when it is not
// interactable. The tint is applied at the end of every frame and whenever
// the state changes.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/pointer_events.h"

namespace engine {

class Graphic;
class RectTransform;

struct ColorBlock {
    Color normalColor = Color::white;
    Color pressedColor{0.784f, 0.784f, 0.784f, 1.0f};
    Color disabledColor{0.784f, 0.784f, 0.784f, 0.502f};
    float colorMultiplier = 1.0f;
};

class Selectable : public Component, public IPointerPressHandler, public ISelectHandler {
public:
    Selectable();
    ~Selectable() override;

    bool interactable() const { return m_interactable; }
    void SetInteractable(bool on);
    // See the top of this file.
    bool IsInteractable() const;

    Graphic* targetGraphic() const { return m_targetGraphic.get(); }
    void SetTargetGraphic(Graphic* graphic);
    const ColorBlock& colors() const { return m_colors; }
    void SetColors(const ColorBlock& colors);

    RectTransform* rectTransform() const;
    bool isPressed() const { return m_pressed; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

    void OnPointerDown(const PointerEventData& e) override;
    void OnPointerUp(const PointerEventData& e) override;

protected:
    void UpdateTint();

private:
    bool m_interactable = true;
    bool m_pressed = false;
    Ref<Graphic> m_targetGraphic;
    bool m_targetSet = false;
    ColorBlock m_colors;
};

}  // namespace engine
