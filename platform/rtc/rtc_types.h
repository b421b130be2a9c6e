#pragma once
// The values that travel across the RTC engine interface: states and reasons
// of its events, the encoder configuration, the external frame description,
// decoded frames and call statistics.
//
// Numbers of the enums are this engine's own; ToString gives each value a
// stable name for logs ("Connected", "Interrupted"). Error results of the
// engine's calls are 0 for success and one of the negative codes below.
//
// Thread rule: plain values; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::rtc {

// Results of engine calls.
enum ErrorCode : int {
    kOk = 0,
    kErrFailed = -1,
    kErrInvalidArgument = -2,
    kErrNotReady = -3,          // not in a channel, or the module is off
    kErrNotSupported = -4,
    kErrRefused = -5,           // e.g. joining while already in a channel
    kErrInvalidToken = -10,     // the relay refused the channel token
    kErrInvalidAppId = -11,     // the relay serves another application id
    kErrUidReplaced = -12,      // the same uid joined the channel elsewhere
    kErrProtocol = -13,         // the relay sent something this engine cannot read
};
const char* ErrorName(int code);

// Log filter bits (SetLogFilter): which of the engine's own log lines reach
// the app's debug log.
inline constexpr uint32_t kLogFilterOff = 0x0000;
inline constexpr uint32_t kLogFilterInfo = 0x0001;
inline constexpr uint32_t kLogFilterWarning = 0x0002;
inline constexpr uint32_t kLogFilterError = 0x0004;
inline constexpr uint32_t kLogFilterCritical = 0x0008;
inline constexpr uint32_t kLogFilterDebug = 0x0800;
// Everything (2063).
inline constexpr uint32_t kLogFilterAll = 0x080F;

enum class ChannelProfile { Communication = 0, LiveBroadcasting = 1 };
// In LiveBroadcasting only broadcasters publish; in Communication everyone does.
enum class ClientRole { Broadcaster = 1, Audience = 2 };

enum class ConnectionState {
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reconnecting = 4,
    Failed = 5,
};
enum class ConnectionChangedReason {
    Connecting = 0,
    JoinSuccess = 1,
    Interrupted = 2,     // the relay connection dropped
    JoinFailed = 3,      // the relay could not be reached (retrying)
    LeaveChannel = 4,
    InvalidToken = 5,
    InvalidAppId = 6,
    SameUidLogin = 7,    // replaced by another join with the same uid
    ProtocolError = 8,
};

enum class UserOfflineReason { Quit = 0, Dropped = 1 };

enum class LocalAudioState { Stopped = 0, Recording = 1, Encoding = 2, Failed = 3 };
enum class LocalAudioError { Ok = 0, Failure = 1 };
enum class RemoteAudioState { Stopped = 0, Starting = 1, Decoding = 2, Frozen = 3, Failed = 4 };
enum class RemoteAudioReason {
    Internal = 0,
    RemoteMuted = 1,
    RemoteUnmuted = 2,
    RemoteOffline = 3,
    LocalMuted = 4,
    LocalUnmuted = 5,
};

enum class LocalVideoState { Stopped = 0, Capturing = 1, Encoding = 2, Failed = 3 };
enum class LocalVideoError { Ok = 0, Failure = 1 };
enum class RemoteVideoState { Stopped = 0, Starting = 1, Decoding = 2, Frozen = 3, Failed = 4 };
enum class RemoteVideoReason {
    Internal = 0,
    RemoteMuted = 1,
    RemoteUnmuted = 2,
    RemoteOffline = 3,
    LocalMuted = 4,
    LocalUnmuted = 5,
};

const char* ToString(ConnectionState v);
const char* ToString(ConnectionChangedReason v);
const char* ToString(UserOfflineReason v);
const char* ToString(LocalAudioState v);
const char* ToString(LocalAudioError v);
const char* ToString(RemoteAudioState v);
const char* ToString(RemoteAudioReason v);
const char* ToString(LocalVideoState v);
const char* ToString(LocalVideoError v);
const char* ToString(RemoteVideoState v);
const char* ToString(RemoteVideoReason v);

// How the encoder picks between the configured portrait and landscape size.
enum class OrientationMode {
    Adaptive = 0,        // the frame's own orientation decides
    FixedLandscape = 1,  // always the landscape size (width > height)
    FixedPortrait = 2,   // always the portrait size
};
// What gives way when the bitrate is short. The relay encoder always trades
// JPEG quality and never frame rate; the value is kept with the configuration.
enum class DegradationPreference { MaintainQuality = 0, MaintainFramerate = 1, Balanced = 2 };
// Enabled mirrors the sent picture left to right; Auto and Disabled send it
// as pushed (an external source is no front camera).
enum class MirrorMode { Auto = 0, Enabled = 1, Disabled = 2 };

struct VideoEncoderConfiguration {
    int width = 640;    // of the portrait form: the shorter side
    int height = 360;
    int frameRate = 15;
    int minFrameRate = 0;
    int bitrate = 0;     // Kbps; 0 picks one from the size and frame rate
    int minBitrate = 0;
    OrientationMode orientationMode = OrientationMode::Adaptive;
    DegradationPreference degradationPreference = DegradationPreference::MaintainQuality;
    MirrorMode mirrorMode = MirrorMode::Auto;

    friend bool operator==(const VideoEncoderConfiguration&, const VideoEncoderConfiguration&) = default;
};
// kOk, or kErrInvalidArgument when sizes are not within 1 … 4096, the frame
// rate not within 1 … 60, or a bitrate is negative.
int ValidateEncoderConfiguration(const VideoEncoderConfiguration& config);
// The bitrate in force: the configured one, or one derived from size and rate.
int EffectiveBitrateKbps(const VideoEncoderConfiguration& config);

enum class VideoBufferType { RawData = 1 };
enum class VideoPixelFormat { BGRA = 2, RGBA = 4 };

// One frame the app supplies as the external video source. Rows follow the
// engine's texture order: the first row in `buffer` is the bottom row of the
// picture. `stride` is in pixels. The crop values cut pixels off each side
// of the picture (top = the last rows of the buffer). `buffer` is read during
// the call only.
struct ExternalVideoFrame {
    VideoBufferType type = VideoBufferType::RawData;
    VideoPixelFormat format = VideoPixelFormat::BGRA;
    const uint8_t* buffer = nullptr;
    size_t bufferSize = 0;
    int stride = 0;
    int height = 0;
    int cropLeft = 0;
    int cropTop = 0;
    int cropRight = 0;
    int cropBottom = 0;
    int rotation = 0;  // only 0: the relay sends frames as they are pushed
    int64_t timestamp = 0;
};

// A picture in memory: width × height × 4 bytes, rows from the bottom of the
// picture (texture order), in `format`.
struct VideoFrame {
    int width = 0;
    int height = 0;
    VideoPixelFormat format = VideoPixelFormat::RGBA;
    std::vector<uint8_t> pixels;
    int64_t timestamp = 0;   // the sender's push timestamp
    uint64_t sequence = 0;   // counts the frames of one sender, from 1
};

// What a call of the channel cost, reported when it is left.
struct RtcStats {
    double durationSeconds = 0;
    uint64_t txBytes = 0;
    uint64_t rxBytes = 0;
    uint64_t txVideoFrames = 0;
    uint64_t rxVideoFrames = 0;
    int userCount = 0;  // members, the local user included, when it was left
};
std::string ToString(const RtcStats& stats);

}  // namespace platform::rtc
