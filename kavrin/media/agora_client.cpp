/*
 * Connects the meeting's state to the RTC engine in both directions. Join loads the engine,
 * installs the event handlers, applies the encoder settings, enters the channel and then
 * subscribes to the sharing events. Those events switch the push flag, which drives a capture
 * routine that reads the camera target each frame and starts a short push routine for it. Engine
 * events come back through the handlers and update the status objects found through the channel
 * manager. The engine is held weakly, so methods lock it for each use and skip the engine work
 * when it is gone.
 */
#include "kavrin/media/agora_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/native_message_manager.h"
#include "kavrin/messaging/global_message.h"
#include "platform/engine/debug.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"

namespace kavrin {

namespace rtc = platform::rtc;

AgoraClient* AgoraClient::Instance() {
    ChannelManager* manager = ChannelManager::Instance();
    // The cast gives null when the manager holds no client or one of another type, so callers need
    // only one null check.
    return manager ? dynamic_cast<AgoraClient*>(manager->agoraClient()) : nullptr;
}

std::optional<rtc::VideoEncoderConfiguration> AgoraClient::EncoderConfiguration(int index) {
    struct Entry {
        int width, height, frameRate, bitrate;
    };
    // The row number is the quality index: index 2 gives 720 by 1280 at frame rate 30 and bitrate
    // 1710.
    static constexpr Entry kTable[] = {
        {360, 640, 15, 400},
        {480, 848, 30, 930},
        {720, 1280, 30, 1710},
        {1080, 1920, 30, 3150},
    };
    // The upper bound must follow the table: a fifth row stays unreachable until this limit is
    // raised, and removing a row without lowering it would read past the end.
    if (index < 0 || index > 3) return std::nullopt;
    const Entry& e = kTable[index];
    rtc::VideoEncoderConfiguration config;
    config.width = e.width;
    config.height = e.height;
    config.frameRate = e.frameRate;
    config.minFrameRate = 0;
    config.bitrate = e.bitrate;
    config.minBitrate = 0;
    config.orientationMode = rtc::OrientationMode::Adaptive;
    config.degradationPreference = rtc::DegradationPreference::MaintainQuality;
    config.mirrorMode = rtc::MirrorMode::Auto;
    return config;
}

AgoraClient::~AgoraClient() {
    // The routines, bus callbacks and status handler all use this object, so they are detached
    // while its members still exist. The routines need monoProxy and the unbinding needs
    // channelManager, and both are destroyed only after this body ends.
    StopRoutines();
    Unsubscribe();
    UnbindChannelStatus();
    // The engine may outlive this client; its events must not reach it.
    if (auto engine = Engine()) engine->SetEventHandler({});
}

void AgoraClient::Join(const std::string& channelToken, const std::string& channelName, uint32_t userId) {
    m_channelToken = channelToken;
    m_channelName = channelName;
    m_userId = userId;
    // Set before the binding and the quality lookup below, since both reach the channel status
    // through it.
    channelManager = engine::Ref<ChannelManager>(ChannelManager::Instance());

    LoadEngine(Config::agoraAppid);
    std::shared_ptr<rtc::RtcEngine> engine = Engine();
    // Without an engine the token, name and user id stay stored, but no handler, binding or
    // subscription is made.
    if (!engine) return;

    // Installed before JoinChannel so that events caused by the join already have a receiver.
    RegisterHandlers(*engine);
    BindChannelStatus();
    ChannelStatus* status = channelManager ? channelManager->GetChannelStatus() : nullptr;
    // The binding reacts only to later changes, so the current quality has to be applied once
    // here. Index 2 is the fallback when there is no status.
    SetVideoEncoderConfiguration(status ? status->VideoEncode() : 2);

    engine->EnableVideo();
    engine->EnableVideoObserver();
    engine->EnableDualStreamMode(false);
    engine->SetExternalVideoSource(true);

    const int result = engine->JoinChannel(channelToken, channelName, "", userId);
    if (result != 0) {
        engine::Debug::LogError("加入频道失败: " + std::to_string(result));
        NativeMessageManager::Instance()->Toast(std::string("加入会议失败:") + "AGORA_JOIN_ERROR");
        // Leaving the meeting destroys this client: nothing may follow.
        if (ChannelManager* manager = channelManager.get()) manager->Exit();
        return;
    }
    NativeMessageManager::Instance()->Toast("加入会议，加载画面中……");
    engine::Debug::Log("initializeEngine done: " + std::to_string(0));

    // Must be set before pushing is switched on: EnablePushVideo starts the capture routine on
    // this component and starts none while it is null.
    monoProxy = engine::Ref<engine::Component>(channelManager.get());
    if (channelManager && channelManager->IsMaster()) {
        EnableLocalVideo(true);
        EnablePushVideo(true);
    }
    Subscribe();
}

void AgoraClient::Leave() {
    // Bus events and quality changes are cut off first, so neither can change the video setup
    // while the channel is being left. The engine itself stays loaded until UnloadEngine.
    Unsubscribe();
    UnbindChannelStatus();
    if (auto engine = Engine()) {
        engine->LeaveChannel();
        engine->DisableVideoObserver();
    }
}

void AgoraClient::LoadEngine(const std::string& appId) {
    std::shared_ptr<rtc::RtcEngine> engine = rtc::RtcEngine::GetOrCreate(appId);
    // Only a weak reference is kept, so this client does not extend the engine's life and Engine()
    // returns null once the last owner lets go.
    mRtcEngine = engine;
    if (engine) engine->SetLogFilter(rtc::kLogFilterOff);
}

void AgoraClient::UnloadEngine() {
    if (Engine()) rtc::RtcEngine::Destroy();
    mRtcEngine.reset();
}

void AgoraClient::LeaveAndDestroy() {
    Leave();
    UnloadEngine();
}

void AgoraClient::EnableLocalVideo(bool enabled) {
    auto engine = Engine();
    if (!engine) return;
    engine->EnableLocalVideo(enabled);
    engine->MuteLocalVideoStream(!enabled);
    engine->MuteAllRemoteVideoStreams(enabled);
}

void AgoraClient::EnableLocalAudio(bool enabled) {
    auto engine = Engine();
    if (!engine) return;
    engine->EnableLocalAudio(enabled);
    engine->MuteLocalAudioStream(!enabled);
}

int AgoraClient::SetVideoEncoderConfiguration(int index) {
    std::optional<rtc::VideoEncoderConfiguration> config = EncoderConfiguration(index);
    if (!config) return -1;
    auto engine = Engine();
    if (!engine) return rtc::kErrNotReady;
    return engine->SetVideoEncoderConfiguration(*config);
}

void AgoraClient::EnablePushVideo(bool on) {
    // Several events can ask for the same state, such as a master's join followed by a sharing
    // event. Returning here keeps the repeat from touching the stream mutes or the capture routine
    // again.
    if (on == push) return;
    push = on;
    if (on) {
        EnableLocalVideo(true);
        // A capture routine from before a quick off-and-on is still running
        // and sees `push` again: a second one would grab every frame twice.
        if (!m_capture.IsRunning() && monoProxy) m_capture = monoProxy->StartCoroutine(CaptureRoutine());
    } else {
        // The capture routine is not stopped here; it ends itself the next time its loop tests the
        // flag.
        EnableLocalVideo(false);
    }
}

engine::Routine AgoraClient::CaptureRoutine() {
    // The screen size is only a starting guess; Grab replaces the texture when the camera target
    // measures differently.
    if (!bufferTexture) {
        bufferTexture = engine::Texture2D::Create(engine::Screen::width(), engine::Screen::height(), ConvertFormat);
    }
    while (push) {
        // Waiting for the end of the frame means the camera target holds the finished picture when
        // it is read. The flag is tested before this wait, so switching off during it still lets
        // one last grab run.
        co_await engine::WaitForEndOfFrame{};
        Grab();
    }
}

void AgoraClient::Grab() {
    if (!bufferTexture) return;
    engine::Camera* camera = engine::Camera::main();
    // A camera without a target texture leaves nothing to read back, so the frame is skipped and
    // the loop tries again on the next one.
    if (!camera || !camera->targetTexture()) return;
    std::shared_ptr<engine::RenderTexture> target = camera->targetTexture();
    if (bufferTexture->width() != target->width() || bufferTexture->height() != target->height()) {
        // A new texture is made instead of resizing the old one, because a push routine started
        // earlier may still share the old one and its bytes.
        bufferTexture = engine::Texture2D::Create(target->width(), target->height(), ConvertFormat);
    }
    // One pass over the pixels: the read converts the target into BGRA
    // bytes; the apply converts nothing until a camera samples the texture,
    // which none does (see texture2d.h).
    engine::RenderTexture::SetActive(target);
    bufferTexture->ReadPixels(engine::Rect(0, 0, static_cast<float>(target->width()),
                                           static_cast<float>(target->height())),
                             0, 0);
    bufferTexture->Apply();
    // Clears the active target so that the setting made for this read does not carry over into
    // later rendering.
    engine::RenderTexture::SetActive(nullptr);
    // The push routine holds the texture, and with it its bytes, until it
    // ends: the engine copies what it sends during the push, so the read
    // buffer is all the frame needs.
    if (monoProxy) Track(monoProxy->StartCoroutine(PushRoutine(bufferTexture, target->width(), target->height())));
}

// The texture is taken by value, so the coroutine's own state owns a share of it across the
// suspension at the end. A reference parameter could dangle once the caller has returned.
engine::Routine AgoraClient::PushRoutine(std::shared_ptr<const engine::Texture2D> source, int width, int height) {
    // Gives the null case something to refer to, so the single empty check below handles both a
    // missing texture and one without bytes.
    static const std::vector<uint8_t> kNone;
    const std::vector<uint8_t>& bytes = source ? source->GetRawTextureData() : kNone;
    if (bytes.empty()) {
        engine::Debug::LogError("Zero bytes found!!!!");
        co_return;
    }
    if (auto engine = Engine()) {
        const int encode = channelManager && channelManager->GetChannelStatus()
                               ? channelManager->GetChannelStatus()->VideoEncode()
                               : 2;
        // Applies the settings only when the orientation flips. With the flag initially true, a
        // 1920 by 1080 screen takes the first branch once and sets it to false; later frames match
        // neither branch until height exceeds width. A square screen matches neither and keeps the
        // last orientation.
        if (engine::Screen::width() > engine::Screen::height() && portrait) {
            SetVideoEncoderConfiguration(encode);
            portrait = false;
        } else if (engine::Screen::height() > engine::Screen::width() && !portrait) {
            SetVideoEncoderConfiguration(encode);
            portrait = true;
        }
        rtc::ExternalVideoFrame frame;
        frame.type = rtc::VideoBufferType::RawData;
        frame.format = PixelFormat;
        frame.buffer = bytes.data();
        frame.bufferSize = bytes.size();
        // The stride is counted in pixels, not bytes, and rows carry no padding. At four bytes a
        // pixel, a 720 by 1280 frame has a buffer of 3686400 bytes.
        frame.stride = width;
        frame.height = height;
        frame.cropLeft = frame.cropTop = frame.cropRight = frame.cropBottom = 0;
        frame.rotation = 0;
        frame.timestamp = i++;
        engine->PushVideoFrame(frame);
    }
    co_await engine::NextFrame{};
}

void AgoraClient::Track(engine::Coroutine routine) {
    // A push routine is started for every grabbed frame, so finished ones are dropped first;
    // otherwise the list would grow for as long as the user shares.
    std::erase_if(m_routines, [](const engine::Coroutine& r) { return !r.IsRunning(); });
    if (routine) m_routines.push_back(std::move(routine));
}

void AgoraClient::StopRoutines() {
    // With no component left there is nothing to stop the routines on, and only the list is
    // cleared.
    if (engine::Component* proxy = monoProxy.get()) {
        proxy->StopCoroutine(m_capture);
        for (const auto& r : m_routines) proxy->StopCoroutine(r);
    }
    m_routines.clear();
}

// Builds one complete handler set and installs it in a single call, which is also how the
// destructor replaces it with an empty set. The lambdas capture this object and forward to virtual
// methods, so a derived class can override the reaction to an event.
void AgoraClient::RegisterHandlers(rtc::RtcEngine& engine) {
    rtc::RtcEventHandler h;
    h.onJoinChannelSuccess = [this](const std::string& c, uint32_t uid, int e) { OnJoinChannelSuccess(c, uid, e); };
    h.onConnectionStateChanged = [this](rtc::ConnectionState s, rtc::ConnectionChangedReason r) {
        OnConnectionStateChanged(s, r);
    };
    h.onReJoinChannelSuccess = [this](const std::string& c, uint32_t uid, int e) { OnReJoinChannelSuccess(c, uid, e); };
    h.onUserJoined = [this](uint32_t uid, int e) { OnUserJoined(uid, e); };
    h.onUserOffline = [this](uint32_t uid, rtc::UserOfflineReason r) { OnUserOffline(uid, r); };
    h.onLeaveChannel = [this](const rtc::RtcStats& s) { OnLeaveChannel(s); };
    h.onLocalVideoStateChanged = [this](rtc::LocalVideoState s, rtc::LocalVideoError e) {
        OnLocalVideoStateChanged(s, e);
    };
    h.onRemoteVideoStateChanged = [this](uint32_t uid, rtc::RemoteVideoState s, rtc::RemoteVideoReason r, int e) {
        OnRemoteVideoStateChanged(uid, s, r, e);
    };
    h.onLocalAudioStateChanged = [this](rtc::LocalAudioState s, rtc::LocalAudioError e) {
        OnLocalAudioStateChanged(s, e);
    };
    h.onRemoteAudioStateChanged = [this](uint32_t uid, rtc::RemoteAudioState s, rtc::RemoteAudioReason r, int e) {
        OnRemoteAudioStateChanged(uid, s, r, e);
    };
    engine.SetEventHandler(std::move(h));
}

void AgoraClient::BindChannelStatus() {
    // Drops an earlier binding first, so calling Join again does not leave two handlers reacting
    // to one change.
    UnbindChannelStatus();
    ChannelStatus* status = channelManager ? channelManager->GetChannelStatus() : nullptr;
    if (!status) return;
    m_boundStatus = status;
    m_statusHandler = status->AddPropertyChanged([this](ViewModelBase&, const std::string& name) {
        // The status raises other property names through the same handler, so only the quality
        // change may reach the encoder.
        if (name == "VideoEncode" && m_boundStatus) SetVideoEncoderConfiguration(m_boundStatus->VideoEncode());
    });
}

// The bound status is a raw pointer, so it is compared with the manager's current status before it
// is used. Both fields are reset in either case, which makes a repeated call harmless.
void AgoraClient::UnbindChannelStatus() {
    // The status belongs to the meeting manager: once the manager is gone
    // (or has made a new status) the old binding went with it.
    if (m_boundStatus && channelManager && channelManager->GetChannelStatus() == m_boundStatus) {
        m_boundStatus->RemovePropertyChanged(m_statusHandler);
    }
    m_boundStatus = nullptr;
    m_statusHandler = 0;
}

void AgoraClient::Subscribe() {
    Unsubscribe();
    shareingChangedId = EventBus::subscribe("ShareingChanged", [this](const std::any& payload) {
        // The pointer form of any_cast gives null instead of throwing when the payload is not a
        // bool. Such a payload therefore switches pushing off, just as false does.
        const bool* mine = std::any_cast<bool>(&payload);
        EnablePushVideo(mine && *mine);
    });
    channelModeChangedId = EventBus::subscribe("ChannelModeChanged", [this](const std::any&) {
        ChannelStatus* status = channelManager ? channelManager->GetChannelStatus() : nullptr;
        // Pushing needs both mode 0 and the local user as sharer; any other combination switches
        // it off. A non-null status implies a non-null manager, so the last call needs no check of
        // its own.
        EnablePushVideo(status && status->ChannelMode() == 0 && channelManager->IsSharer());
    });
}

void AgoraClient::Unsubscribe() {
    if (!shareingChangedId.empty()) EventBus::unSubscribe("ShareingChanged", shareingChangedId);
    if (!channelModeChangedId.empty()) EventBus::unSubscribe("ChannelModeChanged", channelModeChangedId);
    // Clearing the ids marks the events as not subscribed, so a second call, such as the
    // destructor's after Leave, does nothing.
    shareingChangedId.clear();
    channelModeChangedId.clear();
}

UserStatus* AgoraClient::MyStatus() const { return channelManager ? channelManager->MyStatus() : nullptr; }

// Gives null without a manager, so the event handlers treat that case like an unknown user and
// skip the update.
UserStatus* AgoraClient::Member(uint32_t uid) const { return channelManager ? channelManager->FindUser(uid) : nullptr; }

void AgoraClient::OnJoinChannelSuccess(const std::string&, uint32_t uid, int) {
    engine::Debug::Log("JoinChannelSuccessHandler: uid = " + std::to_string(uid));
    // The handlers here use three values: 2 for connected, 1 for not connected and 0 once the
    // local user has left the channel.
    if (UserStatus* me = MyStatus()) me->SetStatus(2);
    if (GlobalMessage* control = GlobalMessage::Instance()) control->GetChannelStatus();
}

void AgoraClient::OnConnectionStateChanged(rtc::ConnectionState state, rtc::ConnectionChangedReason reason) {
    engine::Debug::Log(fmt::format("网络连接状态改变：{0}， {1}", rtc::ToString(state), rtc::ToString(reason)));
    // Every state other than Connected counts as 1, including those in which a connection is still
    // being made.
    if (UserStatus* me = MyStatus()) me->SetStatus(state == rtc::ConnectionState::Connected ? 2 : 1);
}

void AgoraClient::OnReJoinChannelSuccess(const std::string&, uint32_t, int) {
    if (UserStatus* me = MyStatus()) me->SetStatus(2);
    // Repeats the call made after the first join, so a rejoin goes through the same two steps.
    if (GlobalMessage* control = GlobalMessage::Instance()) control->GetChannelStatus();
}

void AgoraClient::OnUserJoined(uint32_t uid, int) {
    engine::Debug::Log(fmt::format("用户上线：id - {0}", uid));
    // An event for a user the manager does not know is logged and otherwise dropped; no member is
    // created here.
    if (UserStatus* member = Member(uid)) member->SetStatus(2);
}

void AgoraClient::OnUserOffline(uint32_t uid, rtc::UserOfflineReason reason) {
    engine::Debug::Log(fmt::format("用户离线：id - {0}, {1}", uid, rtc::ToString(reason)));
    if (UserStatus* member = Member(uid)) member->SetStatus(1);
}

void AgoraClient::OnLeaveChannel(const rtc::RtcStats& stats) {
    engine::Debug::Log(fmt::format("离开频道：{0}", rtc::ToString(stats)));
    if (UserStatus* me = MyStatus()) me->SetStatus(0);
}

// Video state changes, local and remote, are only logged; unlike the audio events below, they
// update no member.
void AgoraClient::OnLocalVideoStateChanged(rtc::LocalVideoState state, rtc::LocalVideoError error) {
    engine::Debug::Log(fmt::format("本地视频状态：{0}, {1}", rtc::ToString(state), rtc::ToString(error)));
}

void AgoraClient::OnRemoteVideoStateChanged(uint32_t uid, rtc::RemoteVideoState state, rtc::RemoteVideoReason reason,
                                            int) {
    engine::Debug::Log(
        fmt::format("远程视频状态：id - {0}, {1}, {2}", uid, rtc::ToString(state), rtc::ToString(reason)));
}

void AgoraClient::OnLocalAudioStateChanged(rtc::LocalAudioState state, rtc::LocalAudioError error) {
    engine::Debug::Log(fmt::format("本地音频状态：{0}, {1}", rtc::ToString(state), rtc::ToString(error)));
    if (UserStatus* me = MyStatus()) {
        // Two states count as a working microphone; every other one, including a failure, marks it
        // as off.
        me->SetAudioEnable(state == rtc::LocalAudioState::Recording || state == rtc::LocalAudioState::Encoding);
    }
}

void AgoraClient::OnRemoteAudioStateChanged(uint32_t uid, rtc::RemoteAudioState state, rtc::RemoteAudioReason reason,
                                            int) {
    engine::Debug::Log(
        fmt::format("远程音频状态：id - {0}, {1}, {2}", uid, rtc::ToString(state), rtc::ToString(reason)));
    if (UserStatus* member = Member(uid)) {
        // Starting already counts as on, so the member shows as audible before the first decoded
        // sound; any state besides these two marks the audio as off.
        member->SetAudioEnable(state == rtc::RemoteAudioState::Starting || state == rtc::RemoteAudioState::Decoding);
    }
}

}  // namespace kavrin
