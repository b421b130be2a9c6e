/*
 * Drives a RelayRtcEngine over a real loopback socket, with the test itself playing the relay at
 * the other end. A test makes the engine, starts a join, accepts the connection, reads what the
 * engine sent and answers by hand; the engine's events are recorded as lines of text and compared
 * in order. Socket calls on the relay side block the main thread, while events reach the record
 * only when engine frames run, so a test waits with Until() before it looks at the record. The
 * relay has to exist before MakeEngine(), which copies its port into the settings.
 */
#include "platform/rtc/relay_rtc_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/engine/render/image_codec.h"
#include "platform/rtc/event_recorder.h"
#include "platform/rtc/frame_decoder.h"
#include "platform/rtc/relay_protocol.h"
#include "platform/rtc/test_pictures.h"
#include "testing/engine_fixture.h"

using namespace platform::rtc;
using namespace platform::rtc::testing_pictures;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ElementsAre;

namespace {

// The relay's side of one client connection, played by the test.
class ScriptedRelay {
public:
    // Port 0 lets the system pick a free port, which port() then reports; a fixed one brings a
    // relay back where an engine already looks for it.
    explicit ScriptedRelay(int port = 0) { Listen(port); }
    ~ScriptedRelay() {
        CloseConnection();
        if (m_listen >= 0) ::close(m_listen);
    }

    int port() const { return m_port; }

    // Waits for a client and makes it the current connection. On a timeout it returns false and
    // leaves the previous connection as it was.
    bool Accept(std::chrono::milliseconds timeout = 5s) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        CloseConnection();
        m_fd = ::accept(m_listen, nullptr, nullptr);
        // A partial message left from the old connection would otherwise be taken as the start of
        // the new stream.
        m_reader = relay::MessageReader();
        return m_fd >= 0;
    }

    // Returns the next whole message, or nothing on a timeout, a closed connection or a stream the
    // reader rejects. Buffered bytes are tried first, so two messages that arrived in one recv()
    // are returned by two calls without touching the socket again.
    std::optional<relay::Message> Read(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto next = m_reader.Next();
            // There are two layers here: an empty outer result ends the read, while an empty inner
            // one means that more bytes are needed.
            if (!next) return std::nullopt;
            if (next->has_value()) return std::move(**next);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            uint8_t buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            m_reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        }
    }

    // The next control message, skipping pictures.
    std::optional<json> ReadControl(std::chrono::milliseconds timeout = 5s) {
        // The timeout starts afresh for each message read, so a steady flow of pictures can make
        // the whole wait longer than `timeout`.
        while (auto m = Read(timeout)) {
            if (m->type != relay::MessageType::Control) continue;
            auto parsed = relay::ParseControl(m->body);
            if (parsed) return *parsed;
        }
        return std::nullopt;
    }

    // True when the client closed its side.
    bool ClientClosed(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            uint8_t buffer[4096];
            // Unread data is taken and thrown away, because the end of the stream shows up only
            // behind it. Zero is an orderly close and a negative result a broken connection; both
            // count as closed.
            if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0) return true;
        }
        return false;
    }

    void Send(const std::vector<uint8_t>& frame) {
        size_t done = 0;
        while (done < frame.size()) {
            // One call may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a write
            // to a closed connection into an error; without it SIGPIPE would end the test process.
            const ssize_t n = ::send(m_fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void SendControl(const json& message) { Send(relay::EncodeControl(message)); }

    void CloseConnection() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // Takes the relay off the network until another one listens on the port. port() keeps its
    // value.
    void StopListening() {
        CloseConnection();
        ::close(m_listen);
        // Keeps the destructor from closing the same descriptor number twice.
        m_listen = -1;
    }

private:
    void Listen(int port) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Address reuse lets a second relay bind a port whose earlier connections are still
        // winding down.
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        // When port 0 was asked for, the number really bound has to be read back.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }

    int m_listen = -1;
    int m_fd = -1;
    int m_port = 0;
    relay::MessageReader m_reader;
};

json Member(uint32_t uid, bool audio, bool video) { return {{"uid", uid}, {"audio", audio}, {"video", video}}; }

class RelayRtcEngineTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        m_relay = std::make_unique<ScriptedRelay>();
    }

    // Separate from SetUp() so that a test can choose the fallback token or take the relay down
    // first.
    void MakeEngine(std::string fallbackToken = {}) {
        RelayEngineSettings settings;
        settings.port = m_relay->port();
        settings.fallbackToken = std::move(fallbackToken);
        // The pauses are short so that retries happen within fractions of a second.
        settings.minRetrySeconds = 0.05;
        settings.maxRetrySeconds = 0.2;
        m_engine = std::make_shared<RelayRtcEngine>("app", settings);
        m_engine->SetEventHandler(m_events.Handler());
    }

    // Joins channel A1 as 42 and answers with `members`.
    json Join(const json& members = json::array(), const std::string& token = "tok") {
        EXPECT_EQ(m_engine->JoinChannel(token, "A1", "", 42), kOk);
        EXPECT_TRUE(m_relay->Accept());
        // Neither Accept() nor ReadControl() runs engine frames, so the engine has to connect and
        // send its join without them.
        auto join = m_relay->ReadControl();
        EXPECT_TRUE(join);
        m_relay->SendControl({{"type", "joined"}, {"channel", "A1"}, {"uid", 42}, {"members", members}});
        EXPECT_TRUE(Until("join A1 42"));
        return join.value_or(json());
    }

    // Runs frames until the line is in the record. A line recorded earlier satisfies it at once,
    // so a test that waits for a repeat has to clear the record first.
    bool Until(const std::string& line) {
        return RunUntilReal([&] { return m_events.Has(line); }, 5s);
    }

    // Declared before m_engine and so destroyed after it: the relay's socket is still there when
    // the fixture lets go of the engine.
    std::unique_ptr<ScriptedRelay> m_relay;
    std::shared_ptr<RelayRtcEngine> m_engine;
    EventRecorder m_events;
};

TEST_F(RelayRtcEngineTest, AJoinIsReportedAsTheRelayAnswersIt) {
    MakeEngine();
    const json join = Join(json::array({Member(7, true, false)}));
    EXPECT_EQ(join["type"], "join");
    EXPECT_EQ(join["appId"], "app");
    EXPECT_EQ(join["channel"], "A1");
    EXPECT_EQ(join["uid"], 42);
    EXPECT_EQ(join["token"], "tok");
    EXPECT_EQ(join["audio"], true);   // the microphone is on by default
    EXPECT_EQ(join["video"], false);  // no video module, no source
    EXPECT_EQ(join["receiveVideo"], false);
    ASSERT_TRUE(Until("remoteAudio 7 Decoding RemoteUnmuted"));
    EXPECT_THAT(m_events.lines(),
                ElementsAre("state Connecting Connecting", "state Connected JoinSuccess", "join A1 42",
                            "localAudio Recording Ok", "userJoined 7", "remoteAudio 7 Decoding RemoteUnmuted"));

    m_events.Clear();
    m_relay->SendControl({{"type", "userJoined"}, {"uid", 8}, {"audio", false}, {"video", false}});
    m_relay->SendControl({{"type", "state"}, {"uid", 7}, {"audio", false}, {"video", false}});
    m_relay->SendControl({{"type", "state"}, {"uid", 99}, {"audio", true}, {"video", false}});  // not a member
    m_relay->SendControl({{"type", "userOffline"}, {"uid", 7}, {"reason", 0}});
    // Messages arrive in the order sent, so once the last one is reported the earlier ones have
    // been handled too, and a line for 99 would already be in the record.
    ASSERT_TRUE(Until("offline 7 Quit"));
    // 7 was muted before it left, so its departure brings no second audio line. In the rejoin test
    // 7 drops out with audio on and does get one.
    EXPECT_THAT(m_events.lines(), ElementsAre("userJoined 8", "remoteAudio 7 Stopped RemoteMuted", "offline 7 Quit"));
    EXPECT_EQ(m_engine->connectionState(), ConnectionState::Connected);
}

TEST_F(RelayRtcEngineTest, JoinChecksItsArgumentsAndTakesTheFallbackToken) {
    MakeEngine("configured");
    EXPECT_EQ(m_engine->JoinChannel("t", "", "", 1), kErrInvalidArgument);
    EXPECT_EQ(m_engine->JoinChannel("t", "has space", "", 1), kErrInvalidArgument);
    EXPECT_EQ(m_engine->JoinChannel("t", std::string(65, 'a'), "", 1), kErrInvalidArgument);
    // The rejected calls left no session behind, so this join goes through. Its empty token is
    // what brings in the configured one.
    const json join = Join(json::array(), "");
    EXPECT_EQ(join["token"], "configured");
    EXPECT_EQ(m_engine->JoinChannel("t", "A2", "", 1), kErrRefused);  // already in a channel
}

TEST_F(RelayRtcEngineTest, ARefusedTokenFailsAndIsNotRetried) {
    MakeEngine();
    ASSERT_EQ(m_engine->JoinChannel("bad", "A1", "", 42), kOk);
    ASSERT_TRUE(m_relay->Accept());
    ASSERT_TRUE(m_relay->ReadControl());
    m_relay->SendControl({{"type", "refused"}, {"code", kErrInvalidToken}, {"reason", "invalid token"}});
    ASSERT_TRUE(Until("state Failed InvalidToken"));
    EXPECT_THAT(m_events.lines(),
                ElementsAre("state Connecting Connecting", "error -10 invalid token", "state Failed InvalidToken"));
    EXPECT_FALSE(m_relay->Accept(600ms));  // well past the retry pauses
    EXPECT_EQ(m_engine->connectionState(), ConnectionState::Failed);
    // A new join is a new attempt.
    EXPECT_EQ(m_engine->LeaveChannel(), kOk);
    EXPECT_EQ(m_engine->JoinChannel("good", "A1", "", 42), kOk);
    EXPECT_TRUE(m_relay->Accept());
}

TEST_F(RelayRtcEngineTest, ADroppedConnectionIsRetriedAndReportedAsARejoin) {
    MakeEngine();
    Join(json::array({Member(7, true, false), Member(8, false, false)}));
    ASSERT_TRUE(Until("userJoined 8"));  // the members may come a frame after the join
    m_events.Clear();
    m_relay->CloseConnection();
    ASSERT_TRUE(Until("state Reconnecting Interrupted"));
    ASSERT_TRUE(m_relay->Accept());
    auto again = m_relay->ReadControl();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["type"], "join");
    // The new list is held against the old one, 7 and 8: 7 is missing and goes offline, 8 is in
    // both and causes no event, 9 is new and joins.
    m_relay->SendControl({{"type", "joined"},
                          {"channel", "A1"},
                          {"uid", 42},
                          {"members", json::array({Member(8, false, false), Member(9, false, false)})}});
    ASSERT_TRUE(Until("userJoined 9"));
    EXPECT_THAT(m_events.lines(),
                ElementsAre("state Reconnecting Interrupted", "state Connected JoinSuccess", "rejoin A1 42",
                            "offline 7 Dropped", "remoteAudio 7 Stopped RemoteOffline", "userJoined 9"));
}

TEST_F(RelayRtcEngineTest, AnUnreachableRelayIsRetriedUntilItAnswers) {
    const int port = m_relay->port();
    m_relay->StopListening();
    // The settings take the port number even though nobody listens there now.
    MakeEngine();
    ASSERT_EQ(m_engine->JoinChannel("tok", "A1", "", 42), kOk);
    RunUntilReal([] { return false; }, 300ms);  // a few failed attempts
    // Failed attempts are not reported one by one: the state stays Connecting and the event is not
    // repeated.
    EXPECT_THAT(m_events.lines(), ElementsAre("state Connecting Connecting"));
    // It must be the same port, because the engine was given the number once and goes on trying
    // there.
    m_relay = std::make_unique<ScriptedRelay>(port);
    ASSERT_TRUE(m_relay->Accept());
    ASSERT_TRUE(m_relay->ReadControl());
    m_relay->SendControl({{"type", "joined"}, {"channel", "A1"}, {"uid", 42}, {"members", json::array()}});
    EXPECT_TRUE(Until("join A1 42"));
}

TEST_F(RelayRtcEngineTest, SwitchesReachTheRelayAsState) {
    MakeEngine();
    m_engine->EnableVideo();
    m_engine->SetExternalVideoSource(true);
    const json join = Join();
    EXPECT_EQ(join["video"], true);
    EXPECT_EQ(join["receiveVideo"], true);

    m_engine->MuteAllRemoteVideoStreams(true);
    auto state = m_relay->ReadControl();
    ASSERT_TRUE(state);
    // The message carries the full set of switches, not just the one that changed.
    EXPECT_EQ(*state, json({{"type", "state"}, {"audio", true}, {"video", true}, {"receiveVideo", false}}));
    m_engine->MuteAllRemoteVideoStreams(true);  // no change: nothing sent
    m_engine->EnableLocalAudio(false);
    // This also proves the repeated mute silent: its message would be read here first, still with
    // audio true.
    state = m_relay->ReadControl();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["audio"], false);
    m_engine->MuteLocalVideoStream(true);
    state = m_relay->ReadControl();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["video"], false);
    ASSERT_TRUE(Until("localAudio Stopped Ok"));

    // Audience members of a broadcast publish nothing.
    m_engine->MuteLocalVideoStream(false);
    m_engine->EnableLocalAudio(true);
    m_engine->SetChannelProfile(ChannelProfile::LiveBroadcasting);
    m_engine->SetClientRole(ClientRole::Audience);
    // The calls above may send more than one state, so read until 300 ms pass without any and
    // check the last. If none came, `last` stays null and both checks fail.
    json last;
    while (auto s = m_relay->ReadControl(300ms)) last = *s;
    EXPECT_EQ(last["audio"], false);
    EXPECT_EQ(last["video"], false);
}

TEST_F(RelayRtcEngineTest, PushedFramesAreRateLimitedScaledAndSent) {
    MakeEngine();
    m_engine->EnableVideo();
    m_engine->SetExternalVideoSource(true);
    VideoEncoderConfiguration config;
    config.width = 180;
    config.height = 320;
    config.frameRate = 15;
    config.bitrate = 400;
    ASSERT_EQ(m_engine->SetVideoEncoderConfiguration(config), kOk);
    // The refused configuration must not replace the one before it: the pictures checked below are
    // still 180 by 320 at 15 frames a second.
    config.frameRate = 0;
    EXPECT_EQ(m_engine->SetVideoEncoderConfiguration(config), kErrInvalidArgument);

    const SourcePicture picture = Quadrants(360, 640);
    ExternalVideoFrame frame;
    frame.buffer = picture.pixels.data();
    frame.bufferSize = picture.pixels.size();
    frame.stride = 360;
    frame.height = 640;
    EXPECT_EQ(m_engine->PushVideoFrame(frame), kErrNotReady);  // not in a channel
    Join();

    // Each bad frame starts as a copy of the good one and differs in one field. The stride counts
    // pixels, so the buffer needs 360 * 640 * 4 = 921600 bytes, and one byte less is refused.
    ExternalVideoFrame bad = frame;
    bad.bufferSize -= 1;
    EXPECT_EQ(m_engine->PushVideoFrame(bad), kErrInvalidArgument);
    bad = frame;
    bad.rotation = 90;
    EXPECT_EQ(m_engine->PushVideoFrame(bad), kErrInvalidArgument);
    bad = frame;
    // A left crop as wide as the row leaves no pixels.
    bad.cropLeft = 360;
    EXPECT_EQ(m_engine->PushVideoFrame(bad), kErrInvalidArgument);

    for (int i = 0; i < 60; ++i) {  // one second at 60 frames
        frame.timestamp = i;
        EXPECT_EQ(m_engine->PushVideoFrame(frame), kOk);
        Step();
    }
    const VideoSendCounters counters = m_engine->sendCounters();
    // Timestamps 0, 4, 8 and so on up to 56 are admitted, which makes 15, and 60 - 15 = 45 are
    // skipped. The frames refused earlier count in neither number.
    EXPECT_EQ(counters.pushed, 15u);
    EXPECT_EQ(counters.rateSkipped, 45u);

    std::optional<relay::Message> video;
    // Keeps the newest picture and stops at 56 or after a second without a message. Whichever
    // picture is left, its timestamp must be a multiple of 4.
    while (auto m = m_relay->Read(1s)) {
        if (m->type == relay::MessageType::Video) video = std::move(m);
        if (video && relay::ParseVideo(video->body)->header.timestamp == 56) break;  // the last admitted
    }
    ASSERT_TRUE(video);
    auto view = relay::ParseVideo(video->body);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->header.uid, 42u);
    EXPECT_EQ(view->header.width, 180u);
    EXPECT_EQ(view->header.height, 320u);
    EXPECT_EQ(view->header.timestamp % 4, 0);  // every fourth frame of 60 at 15 fps
    FrameDecoder decoder;
    auto decoded = decoder.Decode(view->jpeg.data(), view->jpeg.size(), VideoPixelFormat::RGBA);
    ASSERT_TRUE(decoded);
    // JPEG is lossy, so the test looks for the quadrants and not for equal bytes.
    EXPECT_TRUE(HasQuadrants(decoded->pixels, 180, 320, VideoPixelFormat::RGBA));
    EXPECT_TRUE(Until("localVideo Encoding Ok"));
    EXPECT_TRUE(m_events.Has("localVideo Capturing Ok"));

    m_engine->MuteLocalVideoStream(true);
    // A muted stream gives the same answer as a push before the join.
    EXPECT_EQ(m_engine->PushVideoFrame(frame), kErrNotReady);
}

TEST_F(RelayRtcEngineTest, ACroppedFrameSendsTheCropOnly) {
    MakeEngine();
    m_engine->EnableVideo();
    m_engine->SetExternalVideoSource(true);
    Join();
    // The quadrant picture inside a 20-pixel grey border.
    const SourcePicture inner = Quadrants(100, 200);
    std::vector<uint8_t> buffer(static_cast<size_t>(140) * 240 * 4, 128);
    for (int y = 0; y < 200; ++y) {
        // Row y of the picture goes to row y + 20, column 20 of the buffer, which is 140 pixels
        // wide. Row 0 therefore starts at byte (20 * 140 + 20) * 4 = 11280.
        std::memcpy(buffer.data() + (static_cast<size_t>(y + 20) * 140 + 20) * 4,
                    inner.pixels.data() + static_cast<size_t>(y) * 100 * 4, 100 * 4);
    }
    ExternalVideoFrame frame;
    frame.buffer = buffer.data();
    frame.bufferSize = buffer.size();
    frame.stride = 140;
    frame.height = 240;
    frame.cropLeft = frame.cropRight = frame.cropTop = frame.cropBottom = 20;
    ASSERT_EQ(m_engine->PushVideoFrame(frame), kOk);
    std::optional<relay::Message> video;
    // Control messages may come before the picture and are passed over.
    while (!video) {
        auto m = m_relay->Read(2s);
        ASSERT_TRUE(m);
        if (m->type == relay::MessageType::Video) video = std::move(m);
    }
    auto view = relay::ParseVideo(video->body);
    // The crop leaves 140 - 20 - 20 = 100 pixels across and 240 - 20 - 20 = 200 down.
    EXPECT_EQ(view->header.width, 100u);
    EXPECT_EQ(view->header.height, 200u);
    FrameDecoder decoder;
    auto decoded = decoder.Decode(view->jpeg.data(), view->jpeg.size(), VideoPixelFormat::RGBA);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(HasQuadrants(decoded->pixels, 100, 200, VideoPixelFormat::RGBA));
}

TEST_F(RelayRtcEngineTest, RemoteVideoIsKeptPerMemberAndDecodedOnRequest) {
    MakeEngine();
    m_engine->EnableVideo();
    Join(json::array({Member(7, false, true)}));
    EXPECT_EQ(m_engine->RemoteVideoFrame(7), nullptr);

    const SourcePicture picture = Quadrants(64, 128, VideoPixelFormat::RGBA);
    const std::vector<uint8_t> jpeg =
        engine::EncodeJpeg(picture.pixels, 64, 128, engine::PixelLayout::RGBA32, 90, /*bottomUp=*/true);
    // The header holds uid, width, height, timestamp and sequence; the last two come back below as
    // 5 and 1.
    m_relay->Send(relay::EncodeVideo({7, 64, 128, 5, 1}, jpeg));
    m_relay->Send(relay::EncodeVideo({99, 64, 128, 5, 1}, jpeg));  // no such member
    ASSERT_TRUE(Until("remoteVideo 7 Decoding Internal"));
    EXPECT_TRUE(m_events.Has("remoteVideo 7 Starting RemoteUnmuted"));
    std::shared_ptr<const VideoFrame> frame = m_engine->RemoteVideoFrame(7);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->timestamp, 5);
    EXPECT_EQ(frame->sequence, 1u);
    EXPECT_TRUE(HasQuadrants(frame->pixels, 64, 128, VideoPixelFormat::RGBA));
    EXPECT_EQ(m_engine->RemoteVideoFrame(7), frame);  // not decoded again
    EXPECT_EQ(m_engine->RemoteVideoFrame(99), nullptr);

    m_relay->Send(relay::EncodeVideo({7, 64, 128, 6, 2}, jpeg));
    // The Decoding line is already in the record from the first picture, so it cannot announce the
    // second; the test polls the sequence number instead. Until then the first frame is still
    // returned.
    ASSERT_TRUE(RunUntilReal([&] { return m_engine->RemoteVideoFrame(7)->sequence == 2; }, 5s));
    m_relay->SendControl({{"type", "state"}, {"uid", 7}, {"audio", false}, {"video", false}});
    ASSERT_TRUE(Until("remoteVideo 7 Stopped RemoteMuted"));
}

TEST_F(RelayRtcEngineTest, LeavingSaysGoodbyeAndEndsTheSession) {
    MakeEngine();
    Join(json::array({Member(7, true, false)}));
    m_events.Clear();
    ASSERT_EQ(m_engine->LeaveChannel(), kOk);
    // The goodbye has to arrive ahead of the close. It is read first because ClientClosed()
    // discards whatever is still unread.
    auto leave = m_relay->ReadControl();
    ASSERT_TRUE(leave);
    EXPECT_EQ((*leave)["type"], "leave");
    EXPECT_TRUE(m_relay->ClientClosed());
    // News of the left channel that arrives late is not reported.
    Step();
    // News of member 7 may still have been undelivered when the record was cleared; the leave has
    // to drop it for this exact list to hold.
    EXPECT_THAT(m_events.lines(), ElementsAre("leave", "state Disconnected LeaveChannel"));
    EXPECT_EQ(m_engine->connectionState(), ConnectionState::Disconnected);
}

}  // namespace
