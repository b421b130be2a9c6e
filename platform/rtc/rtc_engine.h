#pragma once
// RtcEngine: the real-time audio/video engine of the app, as the meeting's
// RTC client drives it.
//
// One engine per process. GetOrCreate(appId) makes it with the factory the
// app installed (SetFactory; the relay engine in this system) or returns the
// one that exists; Destroy ends it. Clients keep a std::weak_ptr, so an
// engine destroyed by someone else is simply gone for them.
//
// Calls and results. A call returns kOk or a negative ErrorCode; JoinChannel
// only checks its arguments and starts the join: the outcome arrives as
// events. Settings made before a join (encoder configuration, video and
// audio switches, mutes) are kept and apply to the channel once joined.
//
// Events. Whatever thread finds out about an event (the network thread, the
// encoder), the engine queues it and delivers the queue once per frame on the
// main thread, in the engine's input phase, to the handler set with
// SetEventHandler, in the order the events happened. Events of a channel
// that was left are not delivered after the leave.
//
// Video. The app supplies frames (SetExternalVideoSource, PushVideoFrame);
// the engine scales each to the encoder configuration in force and sends it
// when local video is on and not muted. Remote video of a uid is read with
// RemoteVideoFrame, which the video surface (video_surface.h) shows in a
// texture. A VideoFrameObserver, when set and enabled (EnableVideoObserver),
// sees the frames the engine sends and those it shows.
//
// Thread rule: main thread only, except where a method says otherwise; the
// process-wide holder (SetFactory, GetOrCreate, Query, Destroy) too.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/rtc_types.h"

namespace platform::rtc {

// The event callbacks. Any of them may be empty. They run on the main thread.
struct RtcEventHandler {
    std::function<void(const std::string& channel, uint32_t uid, int elapsedMs)> onJoinChannelSuccess;
    std::function<void(const std::string& channel, uint32_t uid, int elapsedMs)> onReJoinChannelSuccess;
    std::function<void(ConnectionState state, ConnectionChangedReason reason)> onConnectionStateChanged;
    std::function<void(const RtcStats& stats)> onLeaveChannel;
    std::function<void(uint32_t uid, int elapsedMs)> onUserJoined;
    std::function<void(uint32_t uid, UserOfflineReason reason)> onUserOffline;
    std::function<void(LocalAudioState state, LocalAudioError error)> onLocalAudioStateChanged;
    std::function<void(uint32_t uid, RemoteAudioState state, RemoteAudioReason reason, int elapsedMs)>
        onRemoteAudioStateChanged;
    std::function<void(LocalVideoState state, LocalVideoError error)> onLocalVideoStateChanged;
    std::function<void(uint32_t uid, RemoteVideoState state, RemoteVideoReason reason, int elapsedMs)>
        onRemoteVideoStateChanged;
    std::function<void(int error, const std::string& message)> onError;
};

// Sees raw frames: the ones the engine sends (after scaling, in the pushed
// pixel format) and the remote ones it receives (decoded, RGBA), all in
// texture order. Called on the engine's own threads (encoder, network);
// implementations must be thread-safe and quick (hand slow work to a
// worker). The Wants* questions come first so that an observer that keeps
// every tenth frame costs nothing, not even a decode, for the other nine.
class VideoFrameObserver {
public:
    virtual ~VideoFrameObserver() = default;
    virtual bool WantsCaptureFrame(uint64_t sequence) { (void)sequence; return true; }
    virtual void OnCaptureVideoFrame(const VideoFrame& frame) = 0;
    virtual bool WantsRenderFrame(uint32_t uid, uint64_t sequence) { (void)uid; (void)sequence; return true; }
    virtual void OnRenderVideoFrame(uint32_t uid, const VideoFrame& frame) = 0;
};

class RtcEngine : public std::enable_shared_from_this<RtcEngine> {
public:
    using Factory = std::function<std::shared_ptr<RtcEngine>(const std::string& appId)>;

    virtual ~RtcEngine();
    RtcEngine(const RtcEngine&) = delete;
    RtcEngine& operator=(const RtcEngine&) = delete;

    // ---- the process-wide engine ----
    // The factory GetOrCreate uses (reset with engine::Statics).
    static void SetFactory(Factory factory);
    // The engine, made for `appId` when there is none. Null when no factory
    // is installed, the factory fails, or the app id is empty. An existing
    // engine is returned whatever its app id (one engine per process).
    static std::shared_ptr<RtcEngine> GetOrCreate(const std::string& appId);
    static std::shared_ptr<RtcEngine> Query();
    // Leaves any channel and destroys the engine; nothing when there is none.
    static void Destroy();

    const std::string& appId() const { return m_appId; }

    // ---- settings ----
    virtual int SetLogFilter(uint32_t filter);
    uint32_t logFilter() const;
    virtual int SetChannelProfile(ChannelProfile profile);
    virtual int SetClientRole(ClientRole role);
    // Replaces the handler (an empty one drops every event).
    void SetEventHandler(RtcEventHandler handler);

    // ---- video ----
    virtual int EnableVideo() = 0;
    virtual int DisableVideo() = 0;
    // Whether the observer sees frames.
    virtual int EnableVideoObserver();
    virtual int DisableVideoObserver();
    virtual void SetVideoFrameObserver(std::shared_ptr<VideoFrameObserver> observer);
    // A second, low-quality stream; the relay engine sends one stream only
    // and answers true with kErrNotSupported.
    virtual int EnableDualStreamMode(bool enabled) = 0;
    // Frames come from the app (PushVideoFrame) instead of a camera.
    virtual int SetExternalVideoSource(bool enabled) = 0;
    virtual int SetVideoEncoderConfiguration(const VideoEncoderConfiguration& config) = 0;
    virtual VideoEncoderConfiguration videoEncoderConfiguration() const = 0;
    virtual int EnableLocalVideo(bool enabled) = 0;
    virtual int MuteLocalVideoStream(bool muted) = 0;
    virtual int MuteAllRemoteVideoStreams(bool muted) = 0;
    // kOk when the frame was taken (it may still be skipped by the frame-rate
    // limit), kErrNotReady when nothing is being sent, kErrInvalidArgument for
    // a frame that does not describe its buffer.
    virtual int PushVideoFrame(const ExternalVideoFrame& frame) = 0;
    // The latest frame received from `uid`, decoded; null when none arrived.
    // The same object is returned until a newer frame arrives.
    virtual std::shared_ptr<const VideoFrame> RemoteVideoFrame(uint32_t uid) = 0;

    // ---- audio ----
    virtual int EnableLocalAudio(bool enabled) = 0;
    virtual int MuteLocalAudioStream(bool muted) = 0;

    // ---- channel ----
    // `info` is extra text for the channel's peers; the relay ignores it.
    virtual int JoinChannel(const std::string& token, const std::string& channel, const std::string& info,
                            uint32_t uid) = 0;
    virtual int LeaveChannel() = 0;

protected:
    explicit RtcEngine(std::string appId);

    // Queues an event for the next delivery. Safe from any thread.
    void PostEvent(std::function<void(const RtcEventHandler&)> event);
    // Drops the events not delivered yet (a left channel's). Safe from any thread.
    void DropPendingEvents();
    // An engine log line, written to the debug log when `level` is in the
    // filter. Safe from any thread.
    void Log(uint32_t level, const std::string& text) const;

    ChannelProfile channelProfile() const { return m_profile; }
    ClientRole clientRole() const { return m_role; }
    bool observerEnabled() const;
    std::shared_ptr<VideoFrameObserver> observer() const;

private:
    void Deliver();

    std::string m_appId;
    ChannelProfile m_profile = ChannelProfile::Communication;
    ClientRole m_role = ClientRole::Broadcaster;
    RtcEventHandler m_handler;
    uint64_t m_handlerGeneration = 0;
    uint64_t m_hookId = 0;

    mutable std::mutex m_mutex;
    std::vector<std::function<void(const RtcEventHandler&)>> m_events;  // guarded by m_mutex
    uint32_t m_logFilter = kLogFilterError | kLogFilterCritical;        // guarded by m_mutex
    bool m_observerEnabled = false;                                     // guarded by m_mutex
    std::shared_ptr<VideoFrameObserver> m_observer;                     // guarded by m_mutex
};

}  // namespace platform::rtc
