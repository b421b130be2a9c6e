#pragma once
// RelayRtcEngine: the RTC engine over our own relay (servers/rtc-relay).
//
// One TCP connection per channel session, spoken in the protocol of
// relay_protocol.h. JoinChannel starts a session: the network thread
// connects, sends the join and reports the outcome as events (join success,
// connection state; a refused token is an error event and the Failed state,
// and is not retried). When the connection drops the state turns to
// Reconnecting and the thread reconnects with a growing pause (min … max
// retry seconds); a join that is accepted again is reported as a rejoin, and
// the members that came or went meanwhile as joins and offlines. A relay that
// cannot be reached at all is retried the same way, in the Connecting state.
// LeaveChannel sends the leave, ends the session and reports the leave.
//
// Media. Audio is state only: whether each member's microphone sends (local
// audio on and not muted) crosses the relay and is reported as local and
// remote audio state. Video: frames pushed while local video is on and not
// muted pass the frame-rate limit of the encoder configuration on the push
// (main) thread, are copied, and are scaled and JPEG-encoded on the encoder
// thread (frame_encoder.h); when the encoder is busy the newer frame replaces
// the waiting one, and when the connection is slower than the encoder the
// newer picture replaces the unsent one, so video never builds up delay.
// Received pictures are kept per uid (the latest only) and decoded when
// RemoteVideoFrame asks for them.
//
// Threads: the main thread (the RtcEngine calls), a network thread and an
// encoder thread, both owned and joined by the engine; the destructor leaves
// any channel, giving the leave a moment to go out. The channel token is
// never logged.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/frame_decoder.h"
#include "platform/rtc/frame_encoder.h"
#include "platform/rtc/frame_rate_limiter.h"
#include "platform/rtc/relay_protocol.h"
#include "platform/rtc/rtc_engine.h"

namespace platform::rtc {

struct RelayEngineSettings {
    std::string host = "127.0.0.1";
    int port = 0;
    // Used when JoinChannel is given an empty token.
    std::string fallbackToken;
    double connectTimeoutSeconds = 3.0;
    double minRetrySeconds = 0.25;
    double maxRetrySeconds = 4.0;
    // The time of the frame-rate limit, in seconds; the engine's real time
    // since start-up when empty (which follows the manual clock in tests).
    std::function<double()> clock;
};

// What the sending side did, for tests and diagnostics.
struct VideoSendCounters {
    uint64_t pushed = 0;        // frames handed to the encoder
    uint64_t rateSkipped = 0;   // skipped by the frame-rate limit
    uint64_t replaced = 0;      // replaced by a newer frame before encoding or sending
    uint64_t encoded = 0;
    uint64_t sent = 0;          // written to the relay
    int lastWidth = 0;
    int lastHeight = 0;
    int lastQuality = 0;
    size_t lastBytes = 0;
};

class RelayRtcEngine : public RtcEngine {
public:
    RelayRtcEngine(std::string appId, RelayEngineSettings settings);
    ~RelayRtcEngine() override;

    static std::shared_ptr<RtcEngine> Create(const std::string& appId, const RelayEngineSettings& settings);

    int SetChannelProfile(ChannelProfile profile) override;
    int SetClientRole(ClientRole role) override;

    int EnableVideo() override;
    int DisableVideo() override;
    int EnableDualStreamMode(bool enabled) override;
    int SetExternalVideoSource(bool enabled) override;
    int SetVideoEncoderConfiguration(const VideoEncoderConfiguration& config) override;
    VideoEncoderConfiguration videoEncoderConfiguration() const override;
    int EnableLocalVideo(bool enabled) override;
    int MuteLocalVideoStream(bool muted) override;
    int MuteAllRemoteVideoStreams(bool muted) override;
    int PushVideoFrame(const ExternalVideoFrame& frame) override;
    std::shared_ptr<const VideoFrame> RemoteVideoFrame(uint32_t uid) override;

    int EnableLocalAudio(bool enabled) override;
    int MuteLocalAudioStream(bool muted) override;

    int JoinChannel(const std::string& token, const std::string& channel, const std::string& info,
                    uint32_t uid) override;
    int LeaveChannel() override;

    // Safe from any thread.
    VideoSendCounters sendCounters() const;
    ConnectionState connectionState() const;

private:
    struct Flags {
        bool audio = false;
        bool video = false;
        bool receiveVideo = false;
        friend bool operator==(const Flags&, const Flags&) = default;
    };
    struct Member {
        bool audio = false;
        bool video = false;
        bool gotFrame = false;
    };
    struct PendingPicture {
        SourcePicture picture;
        int64_t timestamp = 0;
        uint64_t generation = 0;
    };
    struct RemoteFrame {
        relay::VideoHeader header;
        std::vector<uint8_t> jpeg;
    };

    // Main thread.
    Flags ComputeFlags() const;
    void PublishFlags();  // sends the flags when they changed and a session is live
    bool Joined() const;

    // Network thread.
    void NetworkLoop();
    // One connection of session `generation`; returns when it ends.
    // `joinedOnce` tells whether this connection was accepted.
    void RunConnection(int fd, uint64_t generation, bool& accepted);
    bool HandleMessage(const relay::Message& message, uint64_t generation, bool& accepted);
    void HandleJoined(const nlohmann::json& message, uint64_t generation);
    void MemberFlags(uint32_t uid, bool audio, bool video, uint64_t generation, bool announceJoin);
    void MemberGone(uint32_t uid, UserOfflineReason reason, uint64_t generation);
    void HandleVideo(const relay::Message& message, uint64_t generation);
    int Connect(std::string& error);
    bool WaitWake(int timeoutMs);
    void Wake();

    // Encoder thread.
    void EncoderLoop();

    // Milliseconds since the join; the caller holds m_mutex.
    int ElapsedMsLocked() const;

    const RelayEngineSettings m_settings;

    // Main-thread state.
    bool m_videoModule = false;
    bool m_externalSource = false;
    bool m_localVideo = true;
    bool m_localVideoMuted = false;
    bool m_remoteVideoMuted = false;
    bool m_localAudio = true;
    bool m_localAudioMuted = false;
    FrameRateLimiter m_limiter;
    std::map<uint32_t, std::shared_ptr<const VideoFrame>> m_decoded;
    FrameDecoder m_decoder;

    mutable std::mutex m_mutex;
    // The session: a join moves the generation on, and so does a leave.
    uint64_t m_generation = 0;                              // guarded by m_mutex
    bool m_active = false;                                  // guarded by m_mutex
    bool m_failed = false;                                  // guarded by m_mutex
    bool m_joinedOnce = false;                              // guarded by m_mutex
    bool m_encodingReported = false;                        // guarded by m_mutex
    bool m_audioCapture = true;                             // guarded by m_mutex
    std::string m_token;                                    // guarded by m_mutex
    std::string m_channel;                                  // guarded by m_mutex
    uint32_t m_uid = 0;                                     // guarded by m_mutex
    std::chrono::steady_clock::time_point m_joinStart;      // guarded by m_mutex
    Flags m_flags;                                          // guarded by m_mutex
    std::optional<Flags> m_sentFlags;                       // guarded by m_mutex
    VideoEncoderConfiguration m_config;                     // guarded by m_mutex
    ConnectionState m_state = ConnectionState::Disconnected;  // guarded by m_mutex
    std::deque<std::vector<uint8_t>> m_control;             // guarded by m_mutex
    std::optional<std::vector<uint8_t>> m_video;            // guarded by m_mutex
    std::map<uint32_t, std::shared_ptr<const RemoteFrame>> m_remote;              // guarded by m_mutex
    VideoSendCounters m_counters;                           // guarded by m_mutex
    RtcStats m_stats;                                       // guarded by m_mutex
    bool m_stopping = false;                                // guarded by m_mutex

    // Network-thread state.
    std::map<uint32_t, Member> m_members;
    FrameDecoder m_networkDecoder;

    std::mutex m_encoderMutex;
    std::condition_variable m_encoderWake;
    std::optional<PendingPicture> m_pending;  // guarded by m_encoderMutex
    std::vector<std::vector<uint8_t>> m_spare;  // guarded by m_encoderMutex
    bool m_encoderStop = false;               // guarded by m_encoderMutex
    uint64_t m_txSequence = 0;                // encoder thread

    int m_wakeFd = -1;
    std::thread m_network;
    std::thread m_encoder;
};

}  // namespace platform::rtc
