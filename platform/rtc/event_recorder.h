#pragma once
// EventRecorder: an RTC event handler for tests that writes each event down as
// one line of text, e.g. "state Connected JoinSuccess", "join A1 42",
// "userJoined 7", "offline 7 Dropped", "localAudio Recording Ok",
// "remoteAudio 7 Decoding RemoteUnmuted", "localVideo Encoding Ok",
// "remoteVideo 7 Starting RemoteUnmuted", "rejoin A1 42", "leave",
// "error -10 invalid token".
//
// Thread rule: main thread only (where the engine delivers).

#include <string>
#include <vector>

#include "platform/rtc/rtc_engine.h"

namespace platform::rtc {

class EventRecorder {
public:
    RtcEventHandler Handler();
    const std::vector<std::string>& lines() const { return m_lines; }
    bool Has(const std::string& line) const;
    void Clear() { m_lines.clear(); }

private:
    std::vector<std::string> m_lines;
};

}  // namespace platform::rtc
