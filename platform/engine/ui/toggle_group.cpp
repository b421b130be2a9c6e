/*
 * Keeps members in joining order and enforces exclusivity through Toggle::Set, which reads this
 * group's list and allowSwitchOff in turn. Set can run listeners that change membership, so the
 * loops calling it walk a copy.
 */
#include "platform/engine/ui/toggle_group.h"

#include <algorithm>

#include "platform/engine/ui/toggle.h"

namespace engine {

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(m_toggles.begin(), m_toggles.end(),
                       [](const Ref<Toggle>& t) { return t && t->isOn(); });
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (const auto& t : m_toggles) {
        if (t && t->isOn()) out.push_back(t.get());
    }
    return out;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    const bool allow = m_allowSwitchOff;
    // Lifted during the loop, since Toggle::Set in an active group would refuse to turn off the
    // last member that is on.
    m_allowSwitchOff = true;
    const auto members = m_toggles;
    for (const auto& t : members) {
        if (t) t->Set(false, sendCallback);
    }
    m_allowSwitchOff = allow;
}

void ToggleGroup::Start() {
    // Null entries go first, so front() below can be dereferenced.
    std::erase_if(m_toggles, [](const Ref<Toggle>& t) { return !t; });
    if (!m_allowSwitchOff && !AnyTogglesOn() && !m_toggles.empty()) {
        m_toggles.front()->Set(true, true);
    }
}

void ToggleGroup::RegisterToggle(Toggle* toggle) {
    for (const auto& t : m_toggles) {
        if (t.get() == toggle) return;
    }
    m_toggles.emplace_back(toggle);
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
    std::erase_if(m_toggles, [toggle](const Ref<Toggle>& t) { return !t || t.get() == toggle; });
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    const auto members = m_toggles;
    for (const auto& t : members) {
        // This does not recurse: Set notifies the group only when turning on.
        if (t && t.get() != toggle && t->isOn()) t->Set(false, sendCallback);
    }
}

}  // namespace engine
