/*
 * Links one toggle to the line colour held by the share view state of the window above it.
 * Enabling reads the state into the toggle, and a click writes it back. Without a toggle or a view
 * state only the image is coloured.
 */
#include "kavrin/ui/color_toggle.h"

#include "kavrin/core/config.h"
#include "kavrin/ui/camera_model_window.h"
#include "platform/engine/game_object.h"

namespace kavrin {

void ColorToggle::OnEnable() {
    if (!toggle) toggle = engine::Ref<engine::Toggle>(GetComponent<engine::Toggle>());
    auto* window = GetComponentInParent<CameraModelWindow>();
    m_cameraView = engine::Ref<engine::Component>(window);
    const auto& colors = Config::LineColors();
    if (auto it = colors.find(lineColor); line && it != colors.end()) line->SetColor(it->second);
    CameraViewMode* mode = window ? window->cameraViewMode() : nullptr;
    if (!toggle || !mode) return;
    // Set without notifying, so that showing the present colour does not count as a choice.
    toggle->SetIsOnWithoutNotify(mode->LineColor() == lineColor);
    engine::Ref<ColorToggle> self(this);
    toggle->onValueChanged().AddListener([self](bool on) {
        if (!self || !on) return;
        // The state is fetched at each click, because the window may have disposed it since the
        // toggle was enabled.
        auto* w = dynamic_cast<CameraModelWindow*>(self->m_cameraView.get());
        if (CameraViewMode* state = w ? w->cameraViewMode() : nullptr) state->SetLineColor(self->lineColor);
    });
}

void ColorToggle::OnDisable() {
    if (toggle) toggle->onValueChanged().RemoveAllListeners();
}

}  // namespace kavrin
