/*
 * Turns result codes, enum values and call statistics into log text, and checks an encoder
 * configuration and works out its bitrate. The functions keep no state and the name functions
 * return string literals, so callers may hold the pointers for as long as they like.
 * ValidateEncoderConfiguration lets a bitrate of 0 through because EffectiveBitrateKbps replaces
 * it with a derived value.
 */
#include "platform/rtc/rtc_types.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace platform::rtc {

// Takes a plain int because engine calls return their results that way. A number without a case,
// such as -6 or a positive one, comes out as "Unknown".
const char* ErrorName(int code) {
    switch (code) {
        case kOk: return "Ok";
        case kErrFailed: return "Failed";
        case kErrInvalidArgument: return "InvalidArgument";
        case kErrNotReady: return "NotReady";
        case kErrNotSupported: return "NotSupported";
        case kErrRefused: return "Refused";
        case kErrInvalidToken: return "InvalidToken";
        case kErrInvalidAppId: return "InvalidAppId";
        case kErrUidReplaced: return "UidReplaced";
        case kErrProtocol: return "Protocol";
    }
    return "Unknown";
}

// The switch has no default, so compilers that check enum switches can point out a state added
// without a name. A value cast from an unlisted number falls through to "Unknown".
const char* ToString(ConnectionState v) {
    switch (v) {
        case ConnectionState::Disconnected: return "Disconnected";
        case ConnectionState::Connecting: return "Connecting";
        case ConnectionState::Connected: return "Connected";
        case ConnectionState::Reconnecting: return "Reconnecting";
        case ConnectionState::Failed: return "Failed";
    }
    return "Unknown";
}

const char* ToString(ConnectionChangedReason v) {
    switch (v) {
        case ConnectionChangedReason::Connecting: return "Connecting";
        case ConnectionChangedReason::JoinSuccess: return "JoinSuccess";
        case ConnectionChangedReason::Interrupted: return "Interrupted";
        case ConnectionChangedReason::JoinFailed: return "JoinFailed";
        case ConnectionChangedReason::LeaveChannel: return "LeaveChannel";
        case ConnectionChangedReason::InvalidToken: return "InvalidToken";
        case ConnectionChangedReason::InvalidAppId: return "InvalidAppId";
        case ConnectionChangedReason::SameUidLogin: return "SameUidLogin";
        case ConnectionChangedReason::ProtocolError: return "ProtocolError";
    }
    return "Unknown";
}

// Everything other than Quit reads as "Dropped", so a third reason would be mislabelled until it
// gets its own branch.
const char* ToString(UserOfflineReason v) { return v == UserOfflineReason::Quit ? "Quit" : "Dropped"; }

const char* ToString(LocalAudioState v) {
    switch (v) {
        case LocalAudioState::Stopped: return "Stopped";
        case LocalAudioState::Recording: return "Recording";
        case LocalAudioState::Encoding: return "Encoding";
        case LocalAudioState::Failed: return "Failed";
    }
    return "Unknown";
}

// Any value but Ok, even one outside the enum, reads as "Failure".
const char* ToString(LocalAudioError v) { return v == LocalAudioError::Ok ? "Ok" : "Failure"; }

const char* ToString(RemoteAudioState v) {
    switch (v) {
        case RemoteAudioState::Stopped: return "Stopped";
        case RemoteAudioState::Starting: return "Starting";
        case RemoteAudioState::Decoding: return "Decoding";
        case RemoteAudioState::Frozen: return "Frozen";
        case RemoteAudioState::Failed: return "Failed";
    }
    return "Unknown";
}

namespace {
// Serves both RemoteAudioReason and RemoteVideoReason by switching on the number. The two enums
// must therefore keep the same meaning for 0 to 5; renumbering one of them would still compile and
// log wrong names.
template <typename Reason>
const char* RemoteReasonName(Reason v) {
    switch (static_cast<int>(v)) {
        case 0: return "Internal";
        case 1: return "RemoteMuted";
        case 2: return "RemoteUnmuted";
        case 3: return "RemoteOffline";
        case 4: return "LocalMuted";
        case 5: return "LocalUnmuted";
    }
    return "Unknown";
}
}  // namespace

const char* ToString(RemoteAudioReason v) { return RemoteReasonName(v); }

const char* ToString(LocalVideoState v) {
    switch (v) {
        case LocalVideoState::Stopped: return "Stopped";
        case LocalVideoState::Capturing: return "Capturing";
        case LocalVideoState::Encoding: return "Encoding";
        case LocalVideoState::Failed: return "Failed";
    }
    return "Unknown";
}

const char* ToString(LocalVideoError v) { return v == LocalVideoError::Ok ? "Ok" : "Failure"; }

const char* ToString(RemoteVideoState v) {
    switch (v) {
        case RemoteVideoState::Stopped: return "Stopped";
        case RemoteVideoState::Starting: return "Starting";
        case RemoteVideoState::Decoding: return "Decoding";
        case RemoteVideoState::Frozen: return "Frozen";
        case RemoteVideoState::Failed: return "Failed";
    }
    return "Unknown";
}

const char* ToString(RemoteVideoReason v) { return RemoteReasonName(v); }

// Limits are inclusive: a width of 4096 passes and 4097 fails. A minimum frame rate of 0 is
// accepted while a frame rate of 0 is not.
int ValidateEncoderConfiguration(const VideoEncoderConfiguration& c) {
    auto inRange = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (!inRange(c.width, 1, 4096) || !inRange(c.height, 1, 4096)) return kErrInvalidArgument;
    if (!inRange(c.frameRate, 1, 60) || !inRange(c.minFrameRate, 0, 60)) return kErrInvalidArgument;
    if (c.bitrate < 0 || c.minBitrate < 0) return kErrInvalidArgument;
    return kOk;
}

// A configured bitrate wins unchanged. With the defaults, 640 × 360 × 15 is 3,456,000 pixels a
// second, which gives 224.64 and rounds to 225 Kbps. The cast to double comes first so that the
// product is not computed in int.
int EffectiveBitrateKbps(const VideoEncoderConfiguration& c) {
    if (c.bitrate > 0) return c.bitrate;
    // About 0.065 bits per pixel, what a video codec needs for a clear picture.
    const double kbps = static_cast<double>(c.width) * c.height * c.frameRate * 0.065 / 1000.0;
    // Tiny pictures would round to 0, which in a configuration means "pick one": 16 × 16 at 1
    // frame a second gives about 0.017, so 1 is returned.
    return std::max(1, static_cast<int>(std::lround(kbps)));
}

// Seconds are cut to one decimal, so 12.34 prints as "12.3 s"; the byte and frame counts print in
// full.
std::string ToString(const RtcStats& s) {
    return fmt::format("duration {:.1f} s, sent {} bytes in {} frames, received {} bytes in {} frames, {} users",
                       s.durationSeconds, s.txBytes, s.txVideoFrames, s.rxBytes, s.rxVideoFrames, s.userCount);
}

}  // namespace platform::rtc
