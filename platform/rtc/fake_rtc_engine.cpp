/*
 * Gives tests an RTC engine that notes the calls made on it and answers them with fixed or chosen
 * results. Install registers a factory that makes this class, and Current fetches the instance so
 * that a test can inspect it. Most calls write a line of text through Record and return kOk, while
 * pushed frames are stored as data without a line. joinResult and pushResult decide what
 * JoinChannel and PushVideoFrame return.
 */
#include "platform/rtc/fake_rtc_engine.h"

#include <fmt/format.h>

namespace platform::rtc {

FakeRtcEngine::FakeRtcEngine(std::string appId) : RtcEngine(std::move(appId)) {}

void FakeRtcEngine::Install() {
    SetFactory([](const std::string& appId) { return std::make_shared<FakeRtcEngine>(appId); });
}

// Null when there is no engine or it is of another type. The pointer owns nothing and must not be
// used beyond the engine's life.
FakeRtcEngine* FakeRtcEngine::Current() { return dynamic_cast<FakeRtcEngine*>(Query().get()); }

void FakeRtcEngine::SetRemoteFrame(uint32_t uid, VideoFrame frame) {
    // Puts a new object in the map, so a reader still holding the earlier shared_ptr keeps an
    // unchanged picture.
    m_remote[uid] = std::make_shared<const VideoFrame>(std::move(frame));
}

int FakeRtcEngine::SetLogFilter(uint32_t filter) {
    Record(fmt::format("SetLogFilter {}", filter));
    // Also runs the base version, unlike the calls that just return kOk.
    return RtcEngine::SetLogFilter(filter);
}

int FakeRtcEngine::EnableVideo() {
    Record("EnableVideo");
    return kOk;
}

int FakeRtcEngine::DisableVideo() {
    Record("DisableVideo");
    return kOk;
}

int FakeRtcEngine::EnableVideoObserver() {
    Record("EnableVideoObserver");
    return RtcEngine::EnableVideoObserver();
}

int FakeRtcEngine::DisableVideoObserver() {
    Record("DisableVideoObserver");
    return RtcEngine::DisableVideoObserver();
}

int FakeRtcEngine::EnableDualStreamMode(bool enabled) {
    Record(fmt::format("EnableDualStreamMode {}", enabled ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::SetExternalVideoSource(bool enabled) {
    Record(fmt::format("SetExternalVideoSource {}", enabled ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::SetVideoEncoderConfiguration(const VideoEncoderConfiguration& config) {
    Record(fmt::format("SetVideoEncoderConfiguration {}x{} {} {}", config.width, config.height, config.frameRate,
                       config.bitrate));
    // The list keeps each configuration in order, m_configuration just the latest.
    m_configurations.push_back(config);
    m_configuration = config;
    return kOk;
}

VideoEncoderConfiguration FakeRtcEngine::videoEncoderConfiguration() const { return m_configuration; }

int FakeRtcEngine::EnableLocalVideo(bool enabled) {
    Record(fmt::format("EnableLocalVideo {}", enabled ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::MuteLocalVideoStream(bool muted) {
    Record(fmt::format("MuteLocalVideoStream {}", muted ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::MuteAllRemoteVideoStreams(bool muted) {
    Record(fmt::format("MuteAllRemoteVideoStreams {}", muted ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::PushVideoFrame(const ExternalVideoFrame& frame) {
    PushedFrame pushed;
    pushed.description = frame;
    // The caller's memory may be gone after this call, so the bytes are copied and the pointer is
    // cleared. A null buffer leaves bytes empty.
    pushed.description.buffer = nullptr;
    if (frame.buffer) pushed.bytes.assign(frame.buffer, frame.buffer + frame.bufferSize);
    m_pushed.push_back(std::move(pushed));
    return pushResult;
}

std::shared_ptr<const VideoFrame> FakeRtcEngine::RemoteVideoFrame(uint32_t uid) {
    auto it = m_remote.find(uid);
    return it == m_remote.end() ? nullptr : it->second;
}

int FakeRtcEngine::EnableLocalAudio(bool enabled) {
    Record(fmt::format("EnableLocalAudio {}", enabled ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::MuteLocalAudioStream(bool muted) {
    Record(fmt::format("MuteLocalAudioStream {}", muted ? 1 : 0));
    return kOk;
}

int FakeRtcEngine::JoinChannel(const std::string& token, const std::string& channel, const std::string& info,
                               uint32_t uid) {
    // Notes the request and raises no join event here, whatever joinResult says.
    Record(fmt::format("JoinChannel {} {} {} {}", token, channel, info, uid));
    return joinResult;
}

int FakeRtcEngine::LeaveChannel() {
    Record("LeaveChannel");
    return kOk;
}

}  // namespace platform::rtc
