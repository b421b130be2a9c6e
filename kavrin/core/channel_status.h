#pragma once
// ChannelStatus: the observable state of the meeting as a whole.
//
// Setting the mode, the host or the sharer raises, when the value changes, the
// event-bus event ("ChannelModeChanged", "MasterChanged", "ShareingChanged"
// with whether the new sharer is the local user) if EnableEventBus, then the
// notification of the same name. The encoder index only notifies.
//
// Thread rule: main thread only.

#include <cstdint>
#include <memory>

#include "kavrin/core/meeting_types.h"
#include "kavrin/core/resource_manager.h"
#include "kavrin/core/view_model_base.h"

namespace kavrin {

class ChannelStatus : public ViewModelBase, public IMqttMessage {
public:
    // -1 not set, 0 camera sharing, 1 screen sharing, 2 whiteboard.
    int32_t ChannelMode() const { return m_channelMode; }
    void SetChannelMode(int32_t mode);
    uint32_t MasterId() const { return m_masterId; }
    void SetMasterId(uint32_t id);
    uint32_t ShareId() const { return m_shareId; }
    void SetShareId(uint32_t id);
    // Index of the RTC video encoder configuration, 0..3.
    int32_t VideoEncode() const { return m_videoEncode; }
    void SetVideoEncode(int32_t index) { SetProperty(m_videoEncode, index, "VideoEncode"); }

    // The meeting's file library (InitChannel makes a new one per meeting).
    std::shared_ptr<kavrin::ResourceManager> ResourceManager;

    bool EnableEventBus = true;
    uint32_t SenderId = 0;
    uint32_t senderId() const override { return SenderId; }

private:
    int32_t m_channelMode = -1;
    uint32_t m_masterId = 0;
    uint32_t m_shareId = 0;
    int32_t m_videoEncode = 2;
};

}  // namespace kavrin
