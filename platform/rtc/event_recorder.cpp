/*
 * Turns RTC callbacks into lines of text that a test can compare or search. Handler fills in an
 * RtcEventHandler whose callbacks append to the recorder's list in order of arrival, and Has looks
 * there for one whole line, not a part of one. Clearing the list leaves handlers already given out
 * working.
 */
#include "platform/rtc/event_recorder.h"

#include <algorithm>

#include <fmt/format.h>

namespace platform::rtc {

bool EventRecorder::Has(const std::string& line) const {
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

RtcEventHandler EventRecorder::Handler() {
    // The callbacks hold a plain pointer to m_lines, so the recorder must outlive the handlers it
    // gave out, and a copy of it does not receive their events.
    auto* out = &m_lines;
    RtcEventHandler h;
    // The unnamed int is left out of the text, as in the other callbacks that have one.
    h.onJoinChannelSuccess = [out](const std::string& c, uint32_t uid, int) {
        out->push_back(fmt::format("join {} {}", c, uid));
    };
    h.onReJoinChannelSuccess = [out](const std::string& c, uint32_t uid, int) {
        out->push_back(fmt::format("rejoin {} {}", c, uid));
    };
    h.onConnectionStateChanged = [out](ConnectionState s, ConnectionChangedReason r) {
        out->push_back(fmt::format("state {} {}", ToString(s), ToString(r)));
    };
    h.onLeaveChannel = [out](const RtcStats&) { out->push_back("leave"); };
    h.onUserJoined = [out](uint32_t uid, int) { out->push_back(fmt::format("userJoined {}", uid)); };
    h.onUserOffline = [out](uint32_t uid, UserOfflineReason r) {
        out->push_back(fmt::format("offline {} {}", uid, ToString(r)));
    };
    h.onLocalAudioStateChanged = [out](LocalAudioState s, LocalAudioError e) {
        out->push_back(fmt::format("localAudio {} {}", ToString(s), ToString(e)));
    };
    h.onRemoteAudioStateChanged = [out](uint32_t uid, RemoteAudioState s, RemoteAudioReason r, int) {
        out->push_back(fmt::format("remoteAudio {} {} {}", uid, ToString(s), ToString(r)));
    };
    h.onLocalVideoStateChanged = [out](LocalVideoState s, LocalVideoError e) {
        out->push_back(fmt::format("localVideo {} {}", ToString(s), ToString(e)));
    };
    h.onRemoteVideoStateChanged = [out](uint32_t uid, RemoteVideoState s, RemoteVideoReason r, int) {
        out->push_back(fmt::format("remoteVideo {} {} {}", uid, ToString(s), ToString(r)));
    };
    h.onError = [out](int code, const std::string& message) {
        out->push_back(fmt::format("error {} {}", code, message));
    };
    return h;
}

}  // namespace platform::rtc
