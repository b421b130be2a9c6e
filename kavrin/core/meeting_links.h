#pragma once
// MeetingLinks: how the meeting state reaches the parts of a meeting that
// live above it (the channel control messages, the MQTT transport, the RTC
// client), without depending on them. Each part fills its slot when it comes
// up and clears it when it goes; the meeting state calls a slot only when it is
// set.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavrin {

// The RTC side of a meeting, as the meeting state drives it.
class MeetingRtc {
public:
    virtual ~MeetingRtc() = default;
    virtual void Join(const std::string& token, const std::string& channel, uint32_t uid) = 0;
    // Leaves the channel and destroys the engine.
    virtual void LeaveAndDestroy() = 0;
};

struct MeetingLinks {
    // Sends the quit request for these members (the channel control handler).
    static inline std::function<void(const std::vector<uint32_t>&)> quitChannel;
    // Ends the MQTT transport for good, after what was sent has gone out.
    static inline std::function<void()> stopTransport;
    // Makes the RTC client of a confirmed join (the media side registers it).
    static inline std::function<std::unique_ptr<MeetingRtc>()> createRtc;
    // Adds the MQTT transport to the scene and runs `onFirstConnect` on the
    // main thread the first time it reports "connected" (the messaging side
    // registers it).
    static inline std::function<void(std::function<void()> onFirstConnect)> startSignalling;
    // Adds the channel control handler and sends the join request.
    static inline std::function<void(bool isMaster)> startChannelControl;

    static void Reset() {
        quitChannel = nullptr;
        stopTransport = nullptr;
        createRtc = nullptr;
        startSignalling = nullptr;
        startChannelControl = nullptr;
    }
};

}  // namespace kavrin
