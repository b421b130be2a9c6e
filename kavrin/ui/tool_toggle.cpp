/*
 * Keeps one toggle and the shared mark type in step, in both directions. A user's change goes from
 * the toggle to the state, and a "MarkType" change comes back and sets the toggle without
 * notifying, which avoids a loop. Update adds a per-frame restriction on top, going through the
 * same listener.
 */
#include "kavrin/ui/tool_toggle.h"

#include "kavrin/ui/camera_model_window.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"

namespace kavrin {

CameraViewMode* ToolToggle::cameraViewMode() const {
    auto* window = dynamic_cast<CameraModelWindow*>(m_cameraView.get());
    // The window disposes its state when it goes: only a live one is used.
    if (!window || window->cameraViewMode() != m_cameraViewMode) return nullptr;
    return m_cameraViewMode;
}

void ToolToggle::OnEnable() {
    // A toggle assigned beforehand is kept; otherwise the one on this object is used.
    if (!toggle) toggle = engine::Ref<engine::Toggle>(GetComponent<engine::Toggle>());
    auto* window = GetComponentInParent<CameraModelWindow>();
    m_cameraView = engine::Ref<engine::Component>(window);
    m_cameraViewMode = window ? window->cameraViewMode() : nullptr;
    Listen();
}

void ToolToggle::OnDisable() { StopListening(); }

void ToolToggle::Listen() {
    CameraViewMode* mode = cameraViewMode();
    if (!toggle || !mode) return;
    toggle->SetIsOnWithoutNotify(mode->MarkType() == Mark);
    engine::Ref<ToolToggle> self(this);
    m_toggleListener = toggle->onValueChanged().AddListener([self](bool on) {
        if (!self) return;
        CameraViewMode* state = self->cameraViewMode();
        if (!state) return;
        if (on) {
            state->SetMarkType(self->Mark);
        } else if (state->MarkType() == self->Mark && self->toggle) {
            // The current choice stays chosen until another one is.
            self->toggle->SetIsOnWithoutNotify(true);
        }
    });
    // The handler is registered on a CameraViewMode alone, which is what makes the static_cast of
    // the sender valid.
    m_stateHandler = mode->AddPropertyChanged([self](ViewModelBase& sender, const std::string& name) {
        if (!self || name != "MarkType" || !self->toggle) return;
        self->toggle->SetIsOnWithoutNotify(static_cast<CameraViewMode&>(sender).MarkType() == self->Mark);
    });
}

void ToolToggle::StopListening() {
    if (toggle && m_toggleListener) toggle->onValueChanged().RemoveListener(m_toggleListener);
    // The toggle listener goes even when the state is gone, but the state handler is removed only
    // from a state the window still holds.
    if (CameraViewMode* mode = cameraViewMode(); mode && m_stateHandler) mode->RemovePropertyChanged(m_stateHandler);
    m_toggleListener = 0;
    m_stateHandler = 0;
}

void ToolToggle::Update() {
    CameraViewMode* mode = cameraViewMode();
    if (!toggle || !mode) return;
    // All three conditions must hold: with no plane found outside the editor, freezing the screen
    // is enough to lift the restriction.
    const bool restricted = !mode->IsFindARPlane() && !mode->ScreenFrozen() && !engine::Application::isEditor();
    if (!restricted) {
        toggle->SetInteractable(true);
        return;
    }
    if (Mark == MarkType::Point) {
        toggle->SetInteractable(true);
        if (!toggle->isOn()) toggle->SetIsOn(true);
        // Set directly as well, because a Point toggle that is already on raises no change for the
        // listener to act on.
        mode->SetMarkType(MarkType::Point);
    } else {
        // While the state still holds this mark, the listener turns the toggle back on; it goes
        // off once the Point toggle's Update changes the mark type.
        if (toggle->isOn()) toggle->SetIsOn(false);
        toggle->SetInteractable(false);
    }
}

}  // namespace kavrin
