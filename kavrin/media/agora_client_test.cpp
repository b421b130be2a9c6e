/*
 * These tests run AgoraClient inside a meeting fixture, against a fake RTC engine that records
 * each call as text and keeps the frames pushed to it. SetUp installs the fake engine and the
 * client factory, and confirming the local user's join then creates the client, so a test that
 * needs another engine swaps the factory before that point. From there a test drives the client
 * from two sides: it changes the meeting's channel status (mode, sharer, encoder index) or raises
 * engine events, and steps the application so that routines and queued events run. Results are
 * read from the recorded calls, the frames, the member statuses, the toasts and the log.
 */
#include "kavrin/media/agora_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/screen.h"
#include "platform/rtc/fake_rtc_engine.h"
#include "testing/log_capture.h"

using namespace kavrin;
namespace rtc = platform::rtc;
using rtc::FakeRtcEngine;
using testing::ElementsAre;
using testing_support::HasLog;
using testing_support::HasLogContaining;
using testing_support::HasLogOfType;

namespace {

class AgoraClientTest : public fakes::MeetingFixture {
protected:
    // The order matters: the factories must be in place before a test confirms the join, because
    // the client is created during that confirmation. The 36 × 64 screen is portrait and tiny,
    // which keeps frames small and gives the buffer and rotation tests their starting size.
    void SetUp() override {
        MeetingFixture::SetUp();
        engine::Screen::SetResolution(36, 64);
        FakeRtcEngine::Install();
        MeetingLinks::createRtc = [] { return std::make_unique<AgoraClient>(); };
        AddHandler();
        Step();
    }

    // The server confirms the local user's join: the meeting makes the client.
    void Join() {
        // Both pointers can be fetched only after the confirmation, which is what brings the
        // client and its engine into being. Tests that expect no engine or a refused join call
        // ConfirmJoin directly, since the assertions here would fail for them.
        ConfirmJoin();
        client = AgoraClient::Instance();
        fake = FakeRtcEngine::Current();
        ASSERT_NE(client, nullptr);
        ASSERT_NE(fake, nullptr);
    }

    ChannelStatus& Status() { return *m_meeting->GetChannelStatus(); }

    // Calls since the last Clear.
    std::vector<std::string> Calls() {
        // Reading also clears, so each expectation covers just the calls made since the previous
        // one. A bare Calls() in a test throws away what the join recorded.
        std::vector<std::string> calls = fake->Calls();
        fake->ClearCalls();
        return calls;
    }

    // A main camera rendering a solid colour into a width × height target.
    engine::Camera* MainCamera(int width, int height) {
        // The colour has four different channel values, so swapped channels show up in the pushed
        // bytes: red 200, green 100, blue 50 must arrive as 50, 100, 200, 255 in BGRA order. A
        // width of 0 leaves the camera without a render target.
        auto* go = engine::GameObject::Create("Main Camera");
        go->SetTag("MainCamera");
        auto* camera = go->AddComponent<engine::Camera>();
        camera->SetClearFlags(engine::CameraClearFlags::SolidColor);
        camera->SetBackgroundColor(engine::Color(200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1));
        if (width > 0) camera->SetTargetTexture(engine::RenderTexture::Create(width, height, 16));
        return camera;
    }

    // The fake queues the event and the step delivers it, so its effects can be checked as soon as
    // this returns. A test that wants the event to stay queued calls fake->Raise itself.
    void Raise(std::function<void(const rtc::RtcEventHandler&)> event) {
        fake->Raise(std::move(event));
        Step();
    }

    // Joining and pushing a status may already have sent such requests, so callers take a count
    // first and compare later counts with it.
    size_t ChannelStatusRequests() {
        size_t n = 0;
        for (const auto& r : Requests()) n += r["method"] == 3 ? 1 : 0;
        return n;
    }

    // Neither pointer owns anything. They are set by Join() and must not be used once the meeting
    // has exited, as the client and the engine are destroyed then.
    AgoraClient* client = nullptr;
    FakeRtcEngine* fake = nullptr;
};

TEST_F(AgoraClientTest, JoinSetsTheEngineUpAndJoinsTheRoomsChannel) {
    Join();
    EXPECT_EQ(fake->appId(), Config::agoraAppid);
    // ElementsAre fixes the order as well as the content: everything is configured before
    // JoinChannel, which comes last. The encoder values are those of index 2 in the table of the
    // next test. The text is compared exactly, including the two spaces before 42.
    EXPECT_THAT(Calls(), ElementsAre("SetLogFilter 0", "SetVideoEncoderConfiguration 720x1280 30 1710",
                                     "EnableVideo", "EnableVideoObserver", "EnableDualStreamMode 0",
                                     "SetExternalVideoSource 1", "JoinChannel room-token A1  42"));
    EXPECT_EQ(client->ChannelToken(), "room-token");
    EXPECT_EQ(client->ChannelName(), "A1");
    EXPECT_EQ(client->UserId(), 42u);
    EXPECT_THAT(Toasts(), ElementsAre("加入会议，加载画面中……"));
    EXPECT_THAT(logs(), HasLog("initializeEngine done: 0"));
    EXPECT_EQ(client->monoProxy.get(), m_meeting);
    EXPECT_FALSE(client->push);
}

TEST_F(AgoraClientTest, TheEncoderTableAndItsInvalidIndexes) {
    struct Case {
        int index;
        int width, height, frameRate, bitrate;
    };
    // Each row is the index followed by the width, height, frame rate and bitrate that must reach
    // the engine. Index 1, for example, has to give 480 × 848 at 30 frames and bitrate 930.
    const Case table[] = {{0, 360, 640, 15, 400}, {1, 480, 848, 30, 930}, {2, 720, 1280, 30, 1710},
                          {3, 1080, 1920, 30, 3150}};
    Join();
    for (const Case& c : table) {
        ASSERT_EQ(client->SetVideoEncoderConfiguration(c.index), rtc::kOk);
        const rtc::VideoEncoderConfiguration& applied = fake->configurations().back();
        EXPECT_EQ(applied.width, c.width) << c.index;
        EXPECT_EQ(applied.height, c.height) << c.index;
        EXPECT_EQ(applied.frameRate, c.frameRate) << c.index;
        EXPECT_EQ(applied.bitrate, c.bitrate) << c.index;
        EXPECT_EQ(applied.minFrameRate, 0);
        EXPECT_EQ(applied.minBitrate, 0);
        EXPECT_EQ(applied.orientationMode, rtc::OrientationMode::Adaptive);
        EXPECT_EQ(applied.degradationPreference, rtc::DegradationPreference::MaintainQuality);
        EXPECT_EQ(applied.mirrorMode, rtc::MirrorMode::Auto);
    }
    // An index outside 0 to 3 must return -1 without reaching the engine, which the unchanged
    // number of configurations proves.
    const size_t applied = fake->configurations().size();
    EXPECT_EQ(client->SetVideoEncoderConfiguration(4), -1);
    EXPECT_EQ(client->SetVideoEncoderConfiguration(-1), -1);
    EXPECT_EQ(fake->configurations().size(), applied);

    // The meeting's quality setting is followed.
    Status().SetVideoEncode(0);
    EXPECT_EQ(fake->configurations().back().width, 360);
    Status().SetVideoEncode(4);  // nothing to apply
    EXPECT_EQ(fake->configurations().size(), applied + 1);
}

// Having no engine is not an error: the client still exists, nothing is shown or logged about
// initialization, and the application keeps running. A join that the engine refuses, tested next,
// ends the meeting instead.
TEST_F(AgoraClientTest, WithoutAnEngineTheJoinEndsSilently) {
    rtc::RtcEngine::SetFactory(nullptr);
    ConfirmJoin();
    ASSERT_NE(AgoraClient::Instance(), nullptr);
    EXPECT_EQ(rtc::RtcEngine::Query(), nullptr);
    EXPECT_TRUE(Toasts().empty());
    EXPECT_THAT(logs(), testing::Not(HasLogContaining("initializeEngine")));
    EXPECT_FALSE(engine::Application::IsQuitting());
}

TEST_F(AgoraClientTest, AJoinTheEngineRefusesEndsTheMeeting) {
    rtc::RtcEngine::SetFactory([](const std::string& appId) {
        auto engine = std::make_shared<FakeRtcEngine>(appId);
        // The result is set inside the factory because the client joins while it is being created;
        // by the time ConfirmJoin returns, it would be too late to change it. The constant appears
        // as -2 in the logged message.
        engine->joinResult = rtc::kErrInvalidArgument;
        return engine;
    });
    ConfirmJoin();
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "加入频道失败: -2"));
    EXPECT_THAT(Toasts(), ElementsAre("加入会议失败:AGORA_JOIN_ERROR"));
    EXPECT_TRUE(ChannelManager::IsExit);
    EXPECT_TRUE(engine::Application::IsQuitting());
    EXPECT_EQ(m_meeting->agoraClient(), nullptr);
    EXPECT_EQ(rtc::RtcEngine::Query(), nullptr);
}

TEST_F(AgoraClientTest, PushingFollowsTheSharerAndTheMode) {
    Join();
    Calls();
    // The two lists mirror each other: pushing turns the local camera on, unmutes its stream and
    // mutes all remote video, and stopping reverses the three in the same order. They are expected
    // only when the push state flips, so a status change that leaves it as it was records no
    // calls.
    const std::vector<std::string> on = {"EnableLocalVideo 1", "MuteLocalVideoStream 0", "MuteAllRemoteVideoStreams 1"};
    const std::vector<std::string> off = {"EnableLocalVideo 0", "MuteLocalVideoStream 1",
                                          "MuteAllRemoteVideoStreams 0"};

    Status().SetChannelMode(0);  // camera mode, someone else shares
    EXPECT_TRUE(Calls().empty());
    Status().SetShareId(kMe);  // the local user becomes the sharer
    EXPECT_TRUE(client->push);
    EXPECT_EQ(Calls(), on);
    Status().SetChannelMode(2);  // whiteboard: nothing to push
    EXPECT_FALSE(client->push);
    EXPECT_EQ(Calls(), off);
    Status().SetChannelMode(0);
    EXPECT_TRUE(client->push);
    EXPECT_EQ(Calls(), on);
    Status().SetShareId(7);  // the share goes to another member
    EXPECT_FALSE(client->push);
    EXPECT_EQ(Calls(), off);
    Status().SetChannelMode(1);
    EXPECT_TRUE(Calls().empty());  // pushing was off already
}

TEST_F(AgoraClientTest, TheCapturedRenderTargetIsPushedFrameByFrame) {
    MainCamera(36, 64);
    Join();
    Status().SetChannelMode(0);
    Status().SetShareId(kMe);
    // One step yields one frame. Timestamps are a running count and not a clock: the three frames
    // carry 0, 1 and 2, and the client's counter i stands at 3 afterwards.
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_EQ(fake->pushed().size(), 3u);
    for (size_t n = 0; n < 3; ++n) {
        const auto& frame = fake->pushed()[n];
        EXPECT_EQ(frame.description.timestamp, static_cast<int64_t>(n));
        EXPECT_EQ(frame.description.format, rtc::VideoPixelFormat::BGRA);
        EXPECT_EQ(frame.description.type, rtc::VideoBufferType::RawData);
        // The stride is counted in pixels, not bytes: a row of 36 pixels takes 144 bytes, and the
        // whole frame 36 × 64 × 4 = 9216.
        EXPECT_EQ(frame.description.stride, 36);
        EXPECT_EQ(frame.description.height, 64);
        EXPECT_EQ(frame.description.rotation, 0);
        EXPECT_EQ(frame.description.cropLeft + frame.description.cropTop + frame.description.cropRight +
                      frame.description.cropBottom,
                  0);
        ASSERT_EQ(frame.bytes.size(), 36u * 64u * 4u);
        EXPECT_THAT(std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.begin() + 4), ElementsAre(50, 100, 200, 255));
    }
    EXPECT_EQ(client->i, 3);
    EXPECT_EQ(client->bufferTexture->format(), engine::TextureFormat::BGRA32);

    Status().SetShareId(7);
    for (int i = 0; i < 3; ++i) Step();
    // The first three steps give a frame already in progress time to finish, so a fourth frame is
    // allowed. After that the count must stay still.
    const size_t stopped = fake->pushed().size();
    EXPECT_LE(stopped, 4u);  // the frame under way when it stopped may still go
    Step();
    EXPECT_EQ(fake->pushed().size(), stopped);
}

TEST_F(AgoraClientTest, TheBufferFollowsTheTargetsSizeAndGrabsWithoutATargetAreSkipped) {
    engine::Camera* camera = MainCamera(0, 0);  // no target yet
    Join();
    Status().SetChannelMode(0);
    Status().SetShareId(kMe);
    // Capturing runs during these steps, but there is no target to read, so nothing is pushed even
    // though the buffer already exists.
    Step();
    Step();
    EXPECT_TRUE(fake->pushed().empty());
    ASSERT_NE(client->bufferTexture, nullptr);
    EXPECT_EQ(client->bufferTexture->width(), 36);  // the screen's size to start with

    // The 20 × 30 target differs from the screen in both dimensions, so the expected stride and
    // height can come only from the target.
    camera->SetTargetTexture(engine::RenderTexture::Create(20, 30, 16));
    Step();
    Step();
    ASSERT_FALSE(fake->pushed().empty());
    EXPECT_EQ(fake->pushed().back().description.stride, 20);
    EXPECT_EQ(fake->pushed().back().description.height, 30);
    EXPECT_EQ(client->bufferTexture->width(), 20);
    const auto buffer = client->bufferTexture;
    Step();
    EXPECT_EQ(client->bufferTexture, buffer);  // reused while the size holds
}

TEST_F(AgoraClientTest, TurningTheDeviceReappliesTheEncoderOncePerChange) {
    MainCamera(36, 64);
    Join();
    Status().SetChannelMode(0);
    Status().SetShareId(kMe);
    Step();
    // The count is taken after a first step, so configurations applied by the join or the first
    // frame are left out of the comparison.
    const size_t applied = fake->configurations().size();
    // 64 × 36 is landscape. Three steps pass with the screen turned, yet only one configuration
    // may be added: the change of orientation triggers it, not the orientation itself.
    engine::Screen::SetResolution(64, 36);
    Step();
    Step();
    Step();
    EXPECT_EQ(fake->configurations().size(), applied + 1);
    EXPECT_FALSE(client->portrait);
    EXPECT_EQ(fake->configurations().back().width, 720);  // the same configuration, in portrait form
    engine::Screen::SetResolution(36, 64);
    Step();
    Step();
    EXPECT_EQ(fake->configurations().size(), applied + 2);
    EXPECT_TRUE(client->portrait);
}

TEST_F(AgoraClientTest, AFrameWithoutBytesIsDropped) {
    Join();
    // The routine is started directly because the normal capture path skips grabs without a
    // target. A null texture and an empty one must both log the error, push nothing and leave the
    // timestamp counter at 0.
    m_meeting->StartCoroutine(client->PushRoutine(nullptr, 36, 64));
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "Zero bytes found!!!!"));
    // Without this the second expectation could be met by the message from the first call.
    logs().Clear();
    m_meeting->StartCoroutine(client->PushRoutine(engine::Texture2D::Create(0, 0), 0, 0));
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "Zero bytes found!!!!"));
    EXPECT_TRUE(fake->pushed().empty());
    EXPECT_EQ(client->i, 0);
}

// Follows one session in order, so each block relies on the state left by the one before. The
// status values seen are 2 after joining or rejoining, 1 after a lost connection or going offline,
// and 0 after leaving the channel.
TEST_F(AgoraClientTest, MemberStateFollowsTheEnginesEvents) {
    Join();
    PushStatus({{7, "bob"}});
    UserStatus* me = m_meeting->MyStatus();
    UserStatus* bob = m_meeting->FindUser(7);
    ASSERT_NE(bob, nullptr);
    const size_t statusRequests = ChannelStatusRequests();

    Raise([](const rtc::RtcEventHandler& h) { h.onJoinChannelSuccess("A1", 42, 12); });
    EXPECT_EQ(me->Status(), 2);
    EXPECT_THAT(logs(), HasLog("JoinChannelSuccessHandler: uid = 42"));
    // Joining and rejoining each ask the server for the channel status once, hence + 1 here and +
    // 2 after the rejoin.
    EXPECT_EQ(ChannelStatusRequests(), statusRequests + 1);

    Raise([](const rtc::RtcEventHandler& h) {
        h.onConnectionStateChanged(rtc::ConnectionState::Reconnecting, rtc::ConnectionChangedReason::Interrupted);
    });
    EXPECT_EQ(me->Status(), 1);
    EXPECT_THAT(logs(), HasLog("网络连接状态改变：Reconnecting， Interrupted"));
    Raise([](const rtc::RtcEventHandler& h) { h.onReJoinChannelSuccess("A1", 42, 900); });
    EXPECT_EQ(me->Status(), 2);
    EXPECT_EQ(ChannelStatusRequests(), statusRequests + 2);
    Raise([](const rtc::RtcEventHandler& h) {
        h.onConnectionStateChanged(rtc::ConnectionState::Connected, rtc::ConnectionChangedReason::JoinSuccess);
    });
    EXPECT_EQ(me->Status(), 2);

    Raise([](const rtc::RtcEventHandler& h) { h.onUserJoined(7, 30); });
    EXPECT_EQ(bob->Status(), 2);
    EXPECT_THAT(logs(), HasLog("用户上线：id - 7"));
    Raise([](const rtc::RtcEventHandler& h) { h.onUserOffline(7, rtc::UserOfflineReason::Dropped); });
    EXPECT_EQ(bob->Status(), 1);
    EXPECT_THAT(logs(), HasLog("用户离线：id - 7, Dropped"));

    Raise([](const rtc::RtcEventHandler& h) {
        h.onLocalAudioStateChanged(rtc::LocalAudioState::Recording, rtc::LocalAudioError::Ok);
    });
    EXPECT_TRUE(me->AudioEnable());
    EXPECT_THAT(logs(), HasLog("本地音频状态：Recording, Ok"));
    Raise([](const rtc::RtcEventHandler& h) {
        h.onLocalAudioStateChanged(rtc::LocalAudioState::Stopped, rtc::LocalAudioError::Ok);
    });
    EXPECT_FALSE(me->AudioEnable());

    Raise([](const rtc::RtcEventHandler& h) {
        h.onRemoteAudioStateChanged(7, rtc::RemoteAudioState::Decoding, rtc::RemoteAudioReason::RemoteUnmuted, 40);
    });
    EXPECT_TRUE(bob->AudioEnable());
    EXPECT_THAT(logs(), HasLog("远程音频状态：id - 7, Decoding, RemoteUnmuted"));
    Raise([](const rtc::RtcEventHandler& h) {
        h.onRemoteAudioStateChanged(7, rtc::RemoteAudioState::Stopped, rtc::RemoteAudioReason::RemoteMuted, 50);
    });
    EXPECT_FALSE(bob->AudioEnable());

    // Someone the meeting does not know changes nothing.
    Raise([](const rtc::RtcEventHandler& h) {
        h.onRemoteAudioStateChanged(99, rtc::RemoteAudioState::Decoding, rtc::RemoteAudioReason::RemoteUnmuted, 1);
        h.onUserJoined(99, 1);
    });
    EXPECT_FALSE(bob->AudioEnable());
    EXPECT_FALSE(me->AudioEnable());
    // User 99 is not added to the list either: it still holds the local user and bob.
    EXPECT_EQ(m_meeting->UserStatuses().size(), 2u);

    Raise([](const rtc::RtcEventHandler& h) {
        h.onLocalVideoStateChanged(rtc::LocalVideoState::Encoding, rtc::LocalVideoError::Ok);
        h.onRemoteVideoStateChanged(7, rtc::RemoteVideoState::Decoding, rtc::RemoteVideoReason::Internal, 60);
    });
    EXPECT_THAT(logs(), HasLog("本地视频状态：Encoding, Ok"));
    EXPECT_THAT(logs(), HasLog("远程视频状态：id - 7, Decoding, Internal"));

    Raise([](const rtc::RtcEventHandler& h) { h.onLeaveChannel(rtc::RtcStats{}); });
    EXPECT_EQ(me->Status(), 0);
    EXPECT_THAT(logs(), HasLogContaining("离开频道："));
}

TEST_F(AgoraClientTest, LeavingTheMeetingLeavesTheChannelAndDestroysTheEngine) {
    Join();
    Status().SetChannelMode(0);
    Status().SetShareId(kMe);
    Calls();
    // A weak pointer lets the test see the engine being destroyed without keeping it alive, which
    // a shared pointer would do.
    std::weak_ptr<rtc::RtcEngine> engine = rtc::RtcEngine::Query();
    fake->Raise([](const rtc::RtcEventHandler& h) { h.onUserJoined(7, 0); });  // still queued
    m_meeting->Exit();
    EXPECT_TRUE(engine.expired());
    EXPECT_EQ(m_meeting->agoraClient(), nullptr);
    Step();  // the capture routine and the queued event are gone with the client
    Status().SetShareId(7);  // nobody listens any more
}

TEST_F(AgoraClientTest, TheSwitchesMuteTheStreamsThatGoWithThem) {
    Join();
    Calls();
    client->EnableLocalAudio(false);
    client->EnableLocalAudio(true);
    // The mute flag is the inverse of the enable flag, and the device is switched before its
    // stream.
    EXPECT_THAT(Calls(), ElementsAre("EnableLocalAudio 0", "MuteLocalAudioStream 1", "EnableLocalAudio 1",
                                     "MuteLocalAudioStream 0"));
    // Leaving does not destroy the client, so its push flag can still be read below.
    client->Leave();
    EXPECT_THAT(Calls(), ElementsAre("LeaveChannel", "DisableVideoObserver"));
    Status().SetShareId(kMe);  // no longer subscribed
    EXPECT_FALSE(client->push);
}

}  // namespace
