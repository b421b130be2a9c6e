/*
 * Applies changes to the meeting's mode, host and sharer. Each setter stores the value before
 * publishing, because subscribers such as ChannelManager's host banner read it back through the
 * getters, and the early return keeps a repeated value from raising events.
 */
#include "kavrin/core/channel_status.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"

namespace kavrin {

void ChannelStatus::SetChannelMode(int32_t mode) {
    if (m_channelMode == mode) return;
    m_channelMode = mode;
    if (EnableEventBus) EventBus::publish("ChannelModeChanged");
    RaisePropertyChanged("ChannelModeChanged");
}

void ChannelStatus::SetMasterId(uint32_t id) {
    if (m_masterId == id) return;
    m_masterId = id;
    if (EnableEventBus) EventBus::publish("MasterChanged");
    RaisePropertyChanged("MasterChanged");
}

void ChannelStatus::SetShareId(uint32_t id) {
    if (m_shareId == id) return;
    m_shareId = id;
    if (EnableEventBus) EventBus::publish("ShareingChanged", id == ChannelManager::Me.id);
    RaisePropertyChanged("ShareingChanged");
}

}  // namespace kavrin
