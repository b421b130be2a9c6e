/*
 * Drives a toggle's colours and companion objects: Start subscribes and applies the first state,
 * each change switches the objects, and Update repaints the colours every frame.
 */
#include "kavrin/ui/toggle_button.h"

namespace kavrin {

void ToggleButton::Start() {
    if (!toggle) toggle = engine::Ref<engine::Toggle>(GetComponent<engine::Toggle>());
    if (!toggle) return;
    engine::Ref<ToggleButton> self(this);
    m_listener = toggle->onValueChanged().AddListener([self](bool on) {
        if (self) self->Apply(on);
    });
    Apply(toggle->isOn());
}

void ToggleButton::OnDestroy() {
    if (toggle && m_listener) toggle->onValueChanged().RemoveListener(m_listener);
    m_listener = 0;
}

engine::Color ToggleButton::Current() const {
    // Tested first, so a disabled toggle looks disabled even when on. The toggle must be set;
    // Update checks that before calling.
    if (!toggle->enabled()) return disabledColor;
    return toggle->isOn() ? selectedColor : defaultColor;
}

void ToggleButton::Apply(bool on) {
    if (colorChangeable) colorChangeable->SetColor(on ? selectedColor : defaultColor);
    for (const auto& go : onSelectedEnable) {
        if (go) go->SetActive(on);
    }
    for (const auto& go : onSelectedDisable) {
        if (go) go->SetActive(!on);
    }
}

void ToggleButton::Update() {
    if (!toggle) return;
    const engine::Color color = Current();
    if (colorChangeable) colorChangeable->SetColor(color);
    if (colorChangeableText) colorChangeableText->SetColor(color);
}

}  // namespace kavrin
