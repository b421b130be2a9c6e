#pragma once
// FakeRtcEngine: an RTC engine for tests of the engine's users.
//
// It records every call (Calls(), one text per call such as
// "EnableLocalVideo 1"), keeps the encoder configurations and pushed frames
// it was given, answers JoinChannel with `joinResult`, and lets the test raise
// any event the way a real engine does: queued now, delivered on the main
// thread in the next frame (Raise). Remote frames are set by the test.
//
// Install() makes the process-wide factory hand out a new fake; Current() is
// the fake that exists (the engine holder's, or null).
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtc/rtc_engine.h"

namespace platform::rtc {

class FakeRtcEngine : public RtcEngine {
public:
    struct PushedFrame {
        ExternalVideoFrame description;  // buffer points nowhere after the call
        std::vector<uint8_t> bytes;
    };

    explicit FakeRtcEngine(std::string appId);

    static void Install();
    static FakeRtcEngine* Current();

    // Queues `event` for delivery in the next frame.
    void Raise(std::function<void(const RtcEventHandler&)> event) { PostEvent(std::move(event)); }

    int joinResult = kOk;
    int pushResult = kOk;

    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    const std::vector<VideoEncoderConfiguration>& configurations() const { return m_configurations; }
    const std::vector<PushedFrame>& pushed() const { return m_pushed; }
    void SetRemoteFrame(uint32_t uid, VideoFrame frame);

    int SetLogFilter(uint32_t filter) override;
    int EnableVideo() override;
    int DisableVideo() override;
    int EnableVideoObserver() override;
    int DisableVideoObserver() override;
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

private:
    void Record(std::string call) { m_calls.push_back(std::move(call)); }

    std::vector<std::string> m_calls;
    std::vector<VideoEncoderConfiguration> m_configurations;
    VideoEncoderConfiguration m_configuration;
    std::vector<PushedFrame> m_pushed;
    std::map<uint32_t, std::shared_ptr<const VideoFrame>> m_remote;
};

}  // namespace platform::rtc
