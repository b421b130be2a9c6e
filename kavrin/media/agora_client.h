#pragma once
// AgoraClient: the meeting's only user of the RTC engine.
//
// The meeting state makes one when the server confirms the local user's join
// and calls Join(Channel.token, Channel.code, Me.id). The client takes the
// process-wide engine (switching its log off), registers its event handlers,
// applies the meeting's video quality (the encoder table below, index
// ChannelStatus.VideoEncode, re-applied whenever it notifies "VideoEncode"),
// sets the engine up for video from the app (external source, one stream,
// frame observation) and joins the channel. It keeps the members' connection
// and microphone state (UserStatus.Status, AudioEnable) in step with the
// engine's events.
//
// Pushing. While the local user shares in camera mode ("ShareingChanged",
// "ChannelModeChanged"), the capture routine reads the main camera's render
// target at the end of every frame into `bufferTexture` (32-bit BGRA, remade
// only when the size changes) and a push routine hands its bytes to the
// engine as one external BGRA frame (timestamps 0, 1, 2, ...), releasing them
// a frame later. A change of the screen between portrait and landscape
// re-applies the encoder configuration once. Sharing also mutes all remote
// video (the sharer watches nobody) and stopping unmutes it.
//
// Lifetime: the meeting state owns the client; the routines run on the
// meeting manager's component (`monoProxy`) and are stopped when the client
// goes, and the engine's handlers and the channel-status binding are dropped
// then too. LeaveAndDestroy leaves the channel and destroys the engine.
//
// Thread rule: main thread only (the engine delivers its events there).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/meeting_links.h"
#include "kavrin/media/i_agora_client.h"
#include "kavrin/core/view_model_base.h"
#include "platform/engine/component.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/routine.h"
#include "platform/rtc/rtc_engine.h"

namespace kavrin {

class AgoraClient : public IAgoraClient, public MeetingRtc {
public:
    // The meeting's client (the meeting manager's), or null.
    static AgoraClient* Instance();

    // The encoder configuration of quality index 0 … 3 (dimensions in
    // portrait form), or nothing for any other index.
    static std::optional<platform::rtc::VideoEncoderConfiguration> EncoderConfiguration(int index);

    AgoraClient() = default;
    ~AgoraClient() override;
    AgoraClient(const AgoraClient&) = delete;
    AgoraClient& operator=(const AgoraClient&) = delete;

    // IAgoraClient
    const std::string& ChannelToken() const override { return m_channelToken; }
    const std::string& ChannelName() const override { return m_channelName; }
    uint32_t UserId() const override { return m_userId; }
    void Join(const std::string& channelToken, const std::string& channelName, uint32_t userId) override;
    void Leave() override;
    void LoadEngine(const std::string& appId) override;
    void UnloadEngine() override;
    // Local video on or off; the local stream is muted when off, and every
    // remote stream while on (the sharer receives no video).
    void EnableLocalVideo(bool enabled) override;
    // Local microphone on or off; the local audio stream is muted when off.
    void EnableLocalAudio(bool enabled) override;

    // MeetingRtc
    void LeaveAndDestroy() override;

    // Applies the encoder configuration of `index`: -1 (and nothing applied)
    // for an index outside 0 … 3, else the engine's result (kErrNotReady
    // without an engine).
    int SetVideoEncoderConfiguration(int index);
    // Pushing on or off (nothing when it already is).
    void EnablePushVideo(bool on);
    // Pushes one grabbed frame: the raw bytes of `source` (width × height
    // BGRA pixels in texture order), held until a frame after the push.
    // A null or empty texture has no bytes to push.
    engine::Routine PushRoutine(std::shared_ptr<const engine::Texture2D> source, int width, int height);

    // Event handlers, called on the main thread as the engine delivers.
    virtual void OnJoinChannelSuccess(const std::string& channelName, uint32_t uid, int elapsed);
    virtual void OnConnectionStateChanged(platform::rtc::ConnectionState state,
                                          platform::rtc::ConnectionChangedReason reason);
    virtual void OnReJoinChannelSuccess(const std::string& channelName, uint32_t uid, int elapsed);
    virtual void OnUserJoined(uint32_t uid, int elapsed);
    virtual void OnUserOffline(uint32_t uid, platform::rtc::UserOfflineReason reason);
    virtual void OnLeaveChannel(const platform::rtc::RtcStats& stats);
    virtual void OnLocalVideoStateChanged(platform::rtc::LocalVideoState state, platform::rtc::LocalVideoError error);
    virtual void OnRemoteVideoStateChanged(uint32_t uid, platform::rtc::RemoteVideoState state,
                                           platform::rtc::RemoteVideoReason reason, int elapsed);
    virtual void OnLocalAudioStateChanged(platform::rtc::LocalAudioState state, platform::rtc::LocalAudioError error);
    virtual void OnRemoteAudioStateChanged(uint32_t uid, platform::rtc::RemoteAudioState state,
                                           platform::rtc::RemoteAudioReason reason, int elapsed);

    // The engine (empty until LoadEngine, and once it is destroyed).
    std::weak_ptr<platform::rtc::RtcEngine> mRtcEngine;
    // The meeting manager's component, which runs the routines.
    engine::Ref<engine::Component> monoProxy;
    // CPU copy of the rendered picture.
    std::shared_ptr<engine::Texture2D> bufferTexture;
    // The orientation the encoder was last set for.
    bool portrait = true;
    engine::TextureFormat ConvertFormat = engine::TextureFormat::BGRA32;
    platform::rtc::VideoPixelFormat PixelFormat = platform::rtc::VideoPixelFormat::BGRA;
    // Pushed-frame counter: the next frame's timestamp.
    int32_t i = 0;
    bool push = false;
    engine::Ref<ChannelManager> channelManager;
    std::string shareingChangedId;
    std::string channelModeChangedId;

private:
    std::shared_ptr<platform::rtc::RtcEngine> Engine() const { return mRtcEngine.lock(); }
    void RegisterHandlers(platform::rtc::RtcEngine& engine);
    void BindChannelStatus();
    void UnbindChannelStatus();
    void Subscribe();
    void Unsubscribe();
    engine::Routine CaptureRoutine();
    void Grab();
    void Track(engine::Coroutine routine);
    void StopRoutines();
    UserStatus* MyStatus() const;
    UserStatus* Member(uint32_t uid) const;

    std::string m_channelToken;
    std::string m_channelName;
    uint32_t m_userId = 0;
    ChannelStatus* m_boundStatus = nullptr;
    ViewModelBase::HandlerId m_statusHandler = 0;
    engine::Coroutine m_capture;
    std::vector<engine::Coroutine> m_routines;
};

}  // namespace kavrin
