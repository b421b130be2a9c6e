/*
 * Changes to the on state go through Set, which applies the group's rule, shows the graphic and
 * then raises the event. With an active group, turning on makes the group call Set(false) on other
 * members, so their listeners run before this toggle's own.
 */
#include "platform/engine/ui/toggle.h"

#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/toggle_group.h"

namespace engine {

Toggle::~Toggle() = default;

void Toggle::SetIsOn(bool on) { Set(on, true); }
void Toggle::SetIsOnWithoutNotify(bool on) { Set(on, false); }

void Toggle::Set(bool on, bool sendCallback) {
    // An unchanged state raises no event, but the graphic is still matched to it.
    if (m_isOn == on) {
        ShowGraphic();
        return;
    }
    ToggleGroup* g = m_group.get();
    const bool grouped = g && g->isActiveAndEnabled();
    if (grouped && !on && !g->allowSwitchOff()) {
        bool otherOn = false;
        for (const auto& t : g->toggles()) {
            if (t && t.get() != this && t->isOn()) otherOn = true;
        }
        if (!otherOn) return;  // the group keeps its last toggle on
    }
    // Stored before the group is told, so that a member being turned off finds this one on and
    // passes the check above.
    m_isOn = on;
    if (grouped && on) g->NotifyToggleOn(this, sendCallback);
    ShowGraphic();
    if (sendCallback) m_onValueChanged.Invoke(on);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = m_group.get()) old->UnregisterToggle(this);
    m_group = Ref<ToggleGroup>(group);
    if (group) {
        group->RegisterToggle(this);
        // A toggle joining while on displaces the member that was on.
        if (m_isOn && group->isActiveAndEnabled()) group->NotifyToggleOn(this, true);
    }
}

void Toggle::SetGraphic(Graphic* graphic) {
    m_graphic = Ref<Graphic>(graphic);
    ShowGraphic();
}

void Toggle::ShowGraphic() {
    if (Graphic* g = m_graphic.get()) g->SetEnabled(m_isOn);
}

bool Toggle::Press() {
    if (!IsInteractable()) return false;
    Set(!m_isOn, true);
    return true;
}

void Toggle::OnPointerClick(const PointerEventData&) { Press(); }

void Toggle::OnDestroy() {
    if (ToggleGroup* g = m_group.get()) g->UnregisterToggle(this);
}

}  // namespace engine
