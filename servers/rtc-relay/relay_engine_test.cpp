// The relay executable with relay engines as its members: what crosses from
// one member to another, what is refused, and a relay that goes away and
// comes back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/rtc/channel_token.h"
#include "platform/rtc/event_recorder.h"
#include "platform/rtc/relay_rtc_engine.h"
#include "platform/rtc/test_pictures.h"
#include "platform/rtc/video_surface.h"
#include "testing/child_process.h"
#include "testing/engine_fixture.h"

namespace {

using namespace platform::rtc;
using namespace platform::rtc::testing_pictures;
using namespace std::chrono_literals;

constexpr const char* kSecret = "end-to-end-secret";

class RelayEngineTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The relay and the token tool read the secret from this file. It ends in a newline while
        // the tests sign with the bare kSecret, so joins succeed only if the reader drops that
        // newline.
        m_secretFile = (tempDir() / "secret").string();
        std::ofstream(m_secretFile) << kSecret << "\n";
        // Port 0 lets the system pick a free port, which StartRelay then learns from the relay's
        // own output.
        StartRelay(0);
    }

    // Starts a relay process and returns once it has printed the port it listens on, which goes
    // into m_port. Replacing m_relay lets go of the earlier process, so a restart test ends that
    // one first.
    void StartRelay(int port) {
        m_relay = std::make_unique<testing_support::ChildProcess>();
        // Each start logs to a new file, relay1.log, then relay2.log, so the search below cannot
        // find the listening line of an earlier run.
        const std::string log = (tempDir() / ("relay" + std::to_string(++m_starts) + ".log")).string();
        ASSERT_TRUE(m_relay->Start({RTC_RELAY_EXECUTABLE, "--port", std::to_string(port), "--app-id", "app",
                                    "--token-secret-file", m_secretFile},
                                   log))
            << m_relay->error();
        const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::smatch match;
        // The match holds iterators into this string, so it has to outlive the loop for match[1]
        // to be readable afterwards.
        std::string output;
        while (std::chrono::steady_clock::now() < deadline) {
            output = m_relay->Output();
            if (std::regex_search(output, match, listening)) break;
            std::this_thread::sleep_for(10ms);
        }
        // Two entries mean the whole match and the captured port. After a timeout the match is
        // empty, and the relay's output is shown as the reason.
        ASSERT_TRUE(match.size() == 2) << output;
        m_port = std::stoi(match[1]);
    }

    std::shared_ptr<RelayRtcEngine> Member(EventRecorder& events) {
        RelayEngineSettings settings;
        settings.port = m_port;
        // Short retry delays let a member try the relay many times within the ten seconds the
        // tests wait for a rejoin.
        settings.minRetrySeconds = 0.05;
        settings.maxRetrySeconds = 0.2;
        auto engine = std::make_shared<RelayRtcEngine>("app", settings);
        engine->SetEventHandler(events.Handler());
        engine->EnableVideo();
        return engine;
    }

    // Signs the token for the same channel and uid it joins with, so the relay accepts it. The
    // return value only covers the call itself; the relay's answer comes later as an event.
    int JoinAs(RelayRtcEngine& engine, uint32_t uid) {
        return engine.JoinChannel(MakeChannelToken(kSecret, "A1", uid), "A1", "", uid);
    }

    // Waits in real time, since the answers come from another process. A line recorded before the
    // call counts too, so clear the recorder before waiting for the same line a second time.
    bool Until(const EventRecorder& events, const std::string& line) {
        return RunUntilReal([&] { return events.Has(line); }, 10s);
    }

    // The sharer: sends video at the meeting's standard quality, receives none.
    void MakeSharer(RelayRtcEngine& engine) {
        engine.SetExternalVideoSource(true);
        VideoEncoderConfiguration config;
        config.width = 720;
        config.height = 1280;
        config.frameRate = 30;
        config.bitrate = 1710;
        ASSERT_EQ(engine.SetVideoEncoderConfiguration(config), kOk);
        engine.MuteAllRemoteVideoStreams(true);
    }

    // The frame only points at the picture's pixels, so the picture has to stay alive during the
    // call.
    int PushPattern(RelayRtcEngine& engine, const SourcePicture& picture, int64_t timestamp) {
        ExternalVideoFrame frame;
        frame.buffer = picture.pixels.data();
        frame.bufferSize = picture.pixels.size();
        frame.stride = picture.width;
        frame.height = picture.height;
        frame.timestamp = timestamp;
        return engine.PushVideoFrame(frame);
    }

    std::string m_secretFile;
    std::unique_ptr<testing_support::ChildProcess> m_relay;
    int m_port = 0;
    int m_starts = 0;
};

TEST_F(RelayEngineTest, TheSharersPictureReachesTheViewerAtTheConfiguredSize) {
    EventRecorder sharerEvents, viewerEvents;
    auto sharer = Member(sharerEvents);
    auto viewer = Member(viewerEvents);
    MakeSharer(*sharer);
    // The viewer joins first, so it hears of the sharer as a newcomer, while the sharer finds uid
    // 2 in the member list that answers its own join.
    ASSERT_EQ(JoinAs(*viewer, 2), kOk);
    ASSERT_TRUE(Until(viewerEvents, "join A1 2"));
    ASSERT_EQ(JoinAs(*sharer, 1), kOk);
    ASSERT_TRUE(Until(sharerEvents, "join A1 1"));
    ASSERT_TRUE(Until(viewerEvents, "remoteVideo 1 Starting RemoteUnmuted"));
    EXPECT_TRUE(sharerEvents.Has("userJoined 2"));

    // The viewer's main image shows the sharer through a video surface.
    RtcEngine::SetFactory([viewer](const std::string&) { return viewer; });
    ASSERT_EQ(RtcEngine::GetOrCreate("app"), viewer);
    auto* image = engine::GameObject::Create("mainImage")->AddComponent<engine::RawImage>();
    auto* surface = image->gameObject()->AddComponent<VideoSurface>();
    surface->Bind(1);

    // The source is larger than the configured size but has the same shape: 1080 and 1920 times
    // two thirds give 720 and 1280, so the quadrants keep their proportions.
    const SourcePicture pattern = Quadrants(1080, 1920);  // a screen-sized render target
    int64_t timestamp = 0;
    // A picture is pushed on every pass with a rising timestamp, because a single one need not end
    // up on the surface: the relay replaces a waiting picture with a newer one.
    ASSERT_TRUE(RunUntilReal(
        [&] {
            PushPattern(*sharer, pattern, timestamp++);
            return surface->texture() != nullptr;
        },
        10s));
    EXPECT_EQ(surface->texture()->width(), 720);
    EXPECT_EQ(surface->texture()->height(), 1280);
    EXPECT_EQ(image->texture(), surface->texture());
    EXPECT_TRUE(HasQuadrants(surface->texture()->GetRawTextureData(), 720, 1280, VideoPixelFormat::RGBA));
    EXPECT_TRUE(viewerEvents.Has("remoteVideo 1 Decoding Internal"));
    // The width is already 720 on the sending side, so the scaling happens before the relay, which
    // passes pictures on at the size they arrive.
    EXPECT_EQ(sharer->sendCounters().lastWidth, 720);
}

TEST_F(RelayEngineTest, OneMembersMicrophoneIsSeenByTheOther) {
    EventRecorder aEvents, bEvents;
    auto a = Member(aEvents);
    auto b = Member(bEvents);
    // The two members learn of each other by different routes: the second from the member list in
    // its join answer, the first from the relay's userJoined message.
    ASSERT_EQ(JoinAs(*a, 1), kOk);
    ASSERT_TRUE(Until(aEvents, "join A1 1"));
    ASSERT_EQ(JoinAs(*b, 2), kOk);
    ASSERT_TRUE(Until(bEvents, "remoteAudio 1 Decoding RemoteUnmuted"));
    ASSERT_TRUE(Until(aEvents, "remoteAudio 2 Decoding RemoteUnmuted"));

    a->EnableLocalAudio(false);
    ASSERT_TRUE(Until(bEvents, "remoteAudio 1 Stopped RemoteMuted"));
    EXPECT_TRUE(aEvents.Has("localAudio Stopped Ok"));
    a->EnableLocalAudio(true);
    // The same line was already recorded when the second member joined, so without this the wait
    // would succeed on the old entry.
    bEvents.Clear();
    ASSERT_TRUE(Until(bEvents, "remoteAudio 1 Decoding RemoteUnmuted"));

    // A deliberate leave is reported as Quit; a connection that is merely lost would reach the
    // others with the reason Dropped.
    a->LeaveChannel();
    ASSERT_TRUE(Until(bEvents, "offline 1 Quit"));
    EXPECT_TRUE(bEvents.Has("remoteAudio 1 Stopped RemoteOffline"));
}

TEST_F(RelayEngineTest, ATokenForAnotherUidIsRefused) {
    EventRecorder events;
    auto intruder = Member(events);
    // The token is signed for uid 3 but used for uid 4 in the same channel, so only the uid
    // differs. The call still returns kOk, because the relay refuses only once it has read the
    // join.
    ASSERT_EQ(intruder->JoinChannel(MakeChannelToken(kSecret, "A1", 3), "A1", "", 4), kOk);
    ASSERT_TRUE(Until(events, "state Failed InvalidToken"));
    EXPECT_TRUE(events.Has("error -10 invalid token"));
    EXPECT_FALSE(events.Has("join A1 4"));
    EXPECT_THAT(m_relay->Output(), testing::HasSubstr("refused, invalid token"));
}

TEST_F(RelayEngineTest, MembersRejoinWhenTheRelayComesBack) {
    EventRecorder sharerEvents, viewerEvents;
    auto sharer = Member(sharerEvents);
    auto viewer = Member(viewerEvents);
    MakeSharer(*sharer);
    ASSERT_EQ(JoinAs(*sharer, 1), kOk);
    ASSERT_EQ(JoinAs(*viewer, 2), kOk);
    ASSERT_TRUE(Until(viewerEvents, "join A1 2"));
    ASSERT_TRUE(Until(sharerEvents, "join A1 1"));

    m_relay->Terminate();
    // The old process has to be gone before the new one can listen on the same port.
    ASSERT_TRUE(m_relay->Wait(10s).has_value());
    ASSERT_TRUE(Until(sharerEvents, "state Reconnecting Interrupted"));
    ASSERT_TRUE(Until(viewerEvents, "state Reconnecting Interrupted"));

    // The engines keep the port they were created with, so the relay must come back on that one
    // and not on a fresh port.
    StartRelay(m_port);
    ASSERT_TRUE(Until(sharerEvents, "rejoin A1 1"));
    ASSERT_TRUE(Until(viewerEvents, "rejoin A1 2"));
    const SourcePicture pattern = Quadrants(720, 1280);
    // No picture was pushed before the restart, so the first one the viewer holds must have come
    // through the new relay.
    ASSERT_TRUE(RunUntilReal(
        [&, t = int64_t{0}]() mutable {
            PushPattern(*sharer, pattern, t++);
            return viewer->RemoteVideoFrame(1) != nullptr;
        },
        10s));
    EXPECT_TRUE(HasQuadrants(viewer->RemoteVideoFrame(1)->pixels, 720, 1280, VideoPixelFormat::RGBA));
}

TEST_F(RelayEngineTest, TheTokenToolPrintsTheChannelToken) {
    testing_support::ChildProcess tool;
    const std::string out = (tempDir() / "token.out").string();
    // 4294967295 is the largest 32-bit unsigned uid; a tool that read it as a signed 32-bit number
    // would print another token.
    ASSERT_TRUE(tool.Start({RTC_TOKEN_EXECUTABLE, "--token-secret-file", m_secretFile, "--channel", "A1", "--uid",
                            "4294967295"},
                           out));
    ASSERT_EQ(tool.Wait(10s), 0);
    EXPECT_EQ(tool.Output(), MakeChannelToken(kSecret, "A1", 4294967295u) + "\n");
}

}  // namespace
