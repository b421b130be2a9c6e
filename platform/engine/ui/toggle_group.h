#pragma once
// ToggleGroup: makes its toggles mutually exclusive.
//
// Turning one toggle of the group on turns the others off. Unless
// allowSwitchOff is set, the last toggle that is on cannot be turned off (by
// a click or by SetIsOn(false)), and when the group starts with none on, its
// first toggle is turned on.
//
// Toggles join a group through Toggle::SetGroup. Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace engine {

class Toggle;

class ToggleGroup : public Component {
public:
    bool allowSwitchOff() const { return m_allowSwitchOff; }
    void SetAllowSwitchOff(bool on) { m_allowSwitchOff = on; }

    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool sendCallback = true);

    void Start() override;

    // ---- for Toggle ----
    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);
    // `toggle` turned on: every other member turns off.
    void NotifyToggleOn(Toggle* toggle, bool sendCallback);
    const std::vector<Ref<Toggle>>& toggles() const { return m_toggles; }

private:
    bool m_allowSwitchOff = false;
    std::vector<Ref<Toggle>> m_toggles;
};

}  // namespace engine
