/*
 * Plays members against a relay over real loopback sockets and checks what each one receives, what
 * the relay logs and what its counters show. The fixture starts a relay for each of its tests and
 * collects the log under a lock, while RawClient writes encoded frames and reads the answers in
 * the order they come. Since one connection delivers in order, several tests show that nothing was
 * sent by provoking a later message and expecting it next; others wait a short time for silence.
 * The flood test runs the relay as a child process, so that its memory can be measured apart from
 * the test's. The last test covers the secret file alone.
 */
#include "servers/rtc-relay/relay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "platform/rtc/channel_token.h"
#include "platform/rtc/relay_protocol.h"
#include "platform/rtc/rtc_types.h"
#include "servers/rtc-relay/secret_file.h"
#include "testing/child_process.h"

namespace servers::rtc_relay {
namespace {

namespace relay = platform::rtc::relay;
using namespace std::chrono_literals;
using nlohmann::json;

// The relays under test and the tokens made by RawClient::Join share this secret; the two must
// agree, or every ordinary join here would be refused.
constexpr const char* kSecret = "relay-test-secret";
constexpr const char* kApp = "app";

// A member's connection as the test plays it, speaking the wire protocol.
class RawClient {
public:
    // The kernel completes the handshake from the listen queue, so connect() succeeds even for a
    // connection the relay goes on to refuse. A refusal therefore shows in a later read, not in
    // connected().
    explicit RawClient(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }

    bool connected() const { return m_connected; }
    // Closes without sending "leave", which the relay reports to the others as a drop. Resetting
    // the descriptor keeps the destructor from closing the same number again after another socket
    // has been given it.
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // False once the relay has closed the connection.
    bool SendBytes(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // The socket blocks, so this waits while the relay is not reading. MSG_NOSIGNAL turns
            // a write to a closed connection into an error return; without it SIGPIPE would end
            // the whole test process. A send may take part of the bytes, hence the loop.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The result is ignored: a test that cares whether the relay has closed the connection finds
    // out from its next read.
    void Send(const json& m) { SendBytes(relay::EncodeControl(m)); }

    // An empty token means "make the right one for this channel and uid", so a join with a truly
    // empty token has to be built by hand. The answer is not awaited; the caller reads it.
    void Join(const std::string& channel, uint32_t uid, bool audio, bool video, bool receive,
              std::string token = {}) {
        if (token.empty()) token = platform::rtc::MakeChannelToken(kSecret, channel, uid);
        Send({{"type", "join"},
              {"appId", kApp},
              {"channel", channel},
              {"uid", uid},
              {"token", token},
              {"audio", audio},
              {"video", video},
              {"receiveVideo", receive}});
    }

    // Returns nothing in three cases: the time is up, the connection has ended, or the stream
    // cannot be framed. Only an ended connection sets m_closed, which is how ClosedByRelay tells
    // it from the others. The deadline covers the whole message, however many pieces it arrives
    // in.
    std::optional<relay::Message> Read(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Buffered messages come first: one recv can bring several, say "joined" and
            // "userJoined" together, and polling before looking here would wait for bytes that
            // have already been taken from the socket.
            auto next = m_reader.Next();
            if (!next) return std::nullopt;
            if (next->has_value()) return std::move(**next);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            uint8_t buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly end and a negative value an error such as a reset; both count as
            // closed, since the relay resets the connections it refuses for flooding.
            if (n <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            m_reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        }
    }

    // The next message, which must be a control message.
    json Control(std::chrono::milliseconds timeout = 5s) {
        // A null value stands for no message or one that does not parse. A picture becomes the
        // type "<picture>" instead of being skipped, so a picture out of place fails the caller's
        // comparison visibly.
        auto m = Read(timeout);
        if (!m) return json();
        if (m->type != relay::MessageType::Control) return json{{"type", "<picture>"}};
        auto parsed = relay::ParseControl(m->body);
        return parsed ? *parsed : json();
    }

    // Throws away whatever still arrives before the end, so answers must be checked before this is
    // called. The timeout starts anew for each message; false means the relay fell silent with the
    // connection still open.
    bool ClosedByRelay(std::chrono::milliseconds timeout = 5s) {
        while (!m_closed && Read(timeout)) {
        }
        return m_closed;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    // Set by Read alone, so the end of the connection is known only after everything the relay
    // sent before it has been read.
    bool m_closed = false;
    // Holds the bytes of an incomplete message, and any whole messages after the one returned,
    // from one Read to the next.
    relay::MessageReader m_reader;
};

class RelayServerTest : public ::testing::Test {
protected:
    // A zero duration leaves the default join timeout of ten seconds in place.
    void SetUp() override { StartWith({}); }

    // A test may call this again to replace the relay from SetUp with one that has other settings;
    // the log is kept across the change. The port stays 0, so the system picks a free one and
    // tests can run side by side. `adjust` runs last and can override anything set before it.
    void StartWith(std::chrono::milliseconds joinTimeout, std::function<void(RelaySettings&)> adjust = {}) {
        if (m_server) m_server->Stop();
        RelaySettings settings;
        settings.appId = kApp;
        settings.secret = kSecret;
        if (joinTimeout.count() > 0) settings.joinTimeout = joinTimeout;
        if (adjust) adjust(settings);
        m_server = std::make_unique<RelayServer>(settings, [this](const std::string& line) {
            // The relay calls this from its accepting and its serving thread, while the test may
            // be reading the log.
            std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        });
        auto started = m_server->Start();
        ASSERT_TRUE(started) << started.error();
        ASSERT_GT(m_server->port(), 0);
    }

    // The relay logs from its thread: it stops before the log goes.
    void TearDown() override { m_server->Stop(); }

    std::unique_ptr<RawClient> Client() { return std::make_unique<RawClient>(m_server->port()); }
    // Returns a copy, so a test can walk through the lines while the relay goes on adding to the
    // original.
    std::vector<std::string> Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    // Members are destroyed in reverse order, so the log and its mutex go before the server. That
    // is why TearDown has to stop it: a relay still running would log into destroyed objects.
    std::unique_ptr<RelayServer> m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST_F(RelayServerTest, JoinsWithoutTheRightTokenOrAppAreRefused) {
    // This token is right for channel A1 and uid 7 and nothing else. Each case below departs from
    // the matching join in one respect, so the code in the answer can be traced to that respect.
    const std::string stolen = platform::rtc::MakeChannelToken(kSecret, "A1", 7);
    struct Case {
        json join;
        int code;
    };
    const Case cases[] = {
        {{{"type", "join"}, {"appId", kApp}, {"channel", "A1"}, {"uid", 8}, {"token", stolen}},
         platform::rtc::kErrInvalidToken},  // another uid's token
        {{{"type", "join"}, {"appId", kApp}, {"channel", "B2"}, {"uid", 7}, {"token", stolen}},
         platform::rtc::kErrInvalidToken},  // another channel's token
        {{{"type", "join"}, {"appId", kApp}, {"channel", "A1"}, {"uid", 7}, {"token", ""}},
         platform::rtc::kErrInvalidToken},
        {{{"type", "join"}, {"appId", "other"}, {"channel", "A1"}, {"uid", 7}, {"token", stolen}},
         platform::rtc::kErrInvalidAppId},
        {{{"type", "join"}, {"appId", kApp}, {"channel", "A1"}, {"token", stolen}},
         platform::rtc::kErrInvalidArgument},  // no uid
    };
    for (const Case& c : cases) {
        auto client = Client();
        client->Send(c.join);
        const json answer = client->Control();
        EXPECT_EQ(answer["type"], "refused") << c.join.dump();
        EXPECT_EQ(answer["code"], c.code) << c.join.dump();
        EXPECT_TRUE(client->ClosedByRelay()) << c.join.dump();
    }
    for (const std::string& line : Log()) {
        // Every line must speak of a refusal, so a join that was logged as accepted would fail
        // here as well.
        EXPECT_THAT(line, testing::HasSubstr("refused"));
        EXPECT_THAT(line, testing::Not(testing::HasSubstr(stolen)));  // tokens never reach the log
        EXPECT_THAT(line, testing::Not(testing::HasSubstr(kSecret)));
    }
}

TEST_F(RelayServerTest, MembersHearOfEachOthersComingsGoingsAndState) {
    auto a = Client();
    a->Join("A1", 1, true, false, true);
    json joined = a->Control();
    EXPECT_EQ(joined["type"], "joined");
    EXPECT_EQ(joined["members"], json::array());

    auto b = Client();
    b->Join("A1", 2, false, true, true);
    joined = b->Control();
    EXPECT_EQ(joined["members"], json::array({{{"uid", 1}, {"audio", true}, {"video", false}}}));
    EXPECT_EQ(a->Control(), json({{"type", "userJoined"}, {"uid", 2}, {"audio", false}, {"video", true}}));

    auto other = Client();  // another channel hears nothing of A1
    // Uid 1 is also in A1: a uid counts within its channel, so this join neither replaces that
    // member nor lists it.
    other->Join("B2", 1, true, true, true);
    EXPECT_EQ(other->Control()["members"], json::array());

    a->Send({{"type", "state"}, {"audio", false}, {"video", false}, {"receiveVideo", true}});
    EXPECT_EQ(b->Control(), json({{"type", "state"}, {"uid", 1}, {"audio", false}, {"video", false}}));
    a->Send({{"type", "state"}, {"audio", false}, {"video", false}, {"receiveVideo", false}});  // nothing to tell

    b->Send({{"type", "leave"}});
    // Reason 0 is a member that said "leave"; the connection closed without a word further down
    // gives reason 1.
    EXPECT_EQ(a->Control(), json({{"type", "userOffline"}, {"uid", 2}, {"reason", 0}}));

    auto c = Client();
    c->Join("A1", 3, false, false, false);
    EXPECT_EQ(c->Control()["type"], "joined");
    // Read here so that the next message `a` sees is the one about the drop.
    EXPECT_EQ(a->Control()["type"], "userJoined");
    c->Close();
    EXPECT_EQ(a->Control(), json({{"type", "userOffline"}, {"uid", 3}, {"reason", 1}}));
    EXPECT_FALSE(other->Read(100ms));
}

TEST_F(RelayServerTest, PicturesGoToTheMembersThatWantThemUnderTheSendersUid) {
    auto sender = Client();
    sender->Join("A1", 1, false, true, false);
    ASSERT_EQ(sender->Control()["type"], "joined");
    auto watcher = Client();
    watcher->Join("A1", 2, false, false, true);
    ASSERT_EQ(watcher->Control()["type"], "joined");
    auto blind = Client();
    blind->Join("A1", 3, false, false, false);
    ASSERT_EQ(blind->Control()["type"], "joined");
    auto silent = Client();  // joined with video off
    silent->Join("A1", 4, false, false, true);
    ASSERT_EQ(silent->Control()["type"], "joined");
    // Each member has been told of those who joined after it: the sender of 2, 3 and 4, the
    // watcher of 3 and 4, the blind one of 4. These reads clear those messages so that the checks
    // below start with what follows.
    sender->Control();
    sender->Control();
    sender->Control();
    watcher->Control();
    watcher->Control();
    blind->Control();

    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 1, 2, 3};
    sender->SendBytes(relay::EncodeVideo({999, 16, 16, 77, 1}, jpeg));  // claims another uid
    silent->SendBytes(relay::EncodeVideo({4, 16, 16, 1, 1}, jpeg));     // not sending: dropped
    // Turning audio on is a change the others are told of. It follows the picture on the same
    // connection, so it marks the point by which the picture must have arrived if it was coming.
    sender->Send({{"type", "state"}, {"audio", true}, {"video", true}, {"receiveVideo", false}});

    auto picture = watcher->Read();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->type, relay::MessageType::Video);
    auto view = relay::ParseVideo(picture->body);
    ASSERT_TRUE(view);
    // The relay puts the uid the sender joined with in place of the claimed 999, so no member can
    // send pictures in another's name; the timestamp passes through unchanged.
    EXPECT_EQ(view->header.uid, 1u);
    EXPECT_EQ(view->header.timestamp, 77);
    EXPECT_EQ(watcher->Control()["type"], "state");  // and nothing from the silent member before it
    EXPECT_EQ(blind->Control()["type"], "state");    // no picture before the state
    EXPECT_EQ(m_server->picturesForwarded(), 2u);  // the watcher and the silent member
}

TEST_F(RelayServerTest, ASlowReceiverGetsTheNewestPicturesNotABacklog) {
    auto sender = Client();
    sender->Join("A1", 1, false, true, false);
    ASSERT_EQ(sender->Control()["type"], "joined");
    auto slow = Client();
    slow->Join("A1", 2, false, false, true);
    ASSERT_EQ(slow->Control()["type"], "joined");

    const std::vector<uint8_t> big(512 * 1024, 0x55);
    constexpr int kPictures = 80;  // 40 MiB: far more than the socket buffers hold
    // All pictures are sent before the receiver reads any. The blocking sends can finish only
    // because the relay keeps reading the sender and replaces the waiting picture instead of
    // queueing. The timestamps run from 1 to 80, so order and gaps show at the receiver.
    for (int s = 1; s <= kPictures; ++s) sender->SendBytes(relay::EncodeVideo({1, 16, 16, s, uint64_t(s)}, big));
    sender->Send({{"type", "state"}, {"audio", true}, {"video", true}, {"receiveVideo", false}});

    int received = 0;
    int64_t last = 0;
    while (auto m = slow->Read(5s)) {
        if (m->type == relay::MessageType::Control) break;  // the state comes after every picture
        auto view = relay::ParseVideo(m->body);
        ASSERT_TRUE(view);
        EXPECT_GT(view->header.timestamp, last);  // never an older one
        last = view->header.timestamp;
        ++received;
    }
    // The newest picture is the one that must survive. If, say, 1 to 6 went out into the socket
    // buffers and 80 was left waiting, the receiver would count 7 pictures and still end on 80.
    EXPECT_EQ(last, kPictures);
    EXPECT_LT(received, kPictures);
    EXPECT_GT(m_server->picturesReplaced(), 0u);
}

TEST_F(RelayServerTest, ASecondJoinOfAUidTakesItsPlace) {
    auto first = Client();
    first->Join("A1", 5, true, false, false);
    ASSERT_EQ(first->Control()["type"], "joined");
    auto peer = Client();
    peer->Join("A1", 6, false, false, false);
    ASSERT_EQ(peer->Control()["type"], "joined");
    ASSERT_EQ(first->Control()["type"], "userJoined");

    auto second = Client();
    second->Join("A1", 5, false, false, false);
    const json joined = second->Control();
    // The list names uid 6 alone: the older connection of uid 5 is no longer counted as a member
    // when the new one is answered.
    EXPECT_EQ(joined["members"], json::array({{{"uid", 6}, {"audio", false}, {"video", false}}}));
    const json kicked = first->Control();
    EXPECT_EQ(kicked["type"], "kicked");
    EXPECT_EQ(kicked["code"], platform::rtc::kErrUidReplaced);
    EXPECT_TRUE(first->ClosedByRelay());
    // The peer sees the uid's new state, not a leave and a join.
    EXPECT_EQ(peer->Control(), json({{"type", "state"}, {"uid", 5}, {"audio", false}, {"video", false}}));
    // The older connection has closed by now. Its end must not be taken for the uid's departure,
    // or the peer would get a "userOffline" for a member that is still there.
    EXPECT_FALSE(peer->Read(200ms));
}

TEST_F(RelayServerTest, MessagesThatCannotBeUsedAreAnsweredOrEndTheConnection) {
    auto client = Client();
    // The errors up to the second join leave the connection open, so one client can go through
    // them all and still join.
    client->Send({{"type", "state"}, {"audio", true}});
    EXPECT_EQ(client->Control()["type"], "error");  // before a join
    client->Send({{"type", "dance"}});
    EXPECT_EQ(client->Control()["type"], "error");
    // The length 3 counts the type byte 1 and the two bytes of the empty object. The frame is well
    // formed and the JSON parses; what it lacks is the type.
    client->SendBytes({0, 0, 0, 3, 1, '{', '}'});  // JSON without a type
    EXPECT_EQ(client->Control()["type"], "error");
    client->Join("A1", 1, false, false, false);
    EXPECT_EQ(client->Control()["type"], "joined");
    // A repeated join on the same connection is an error, unlike the same uid joining from another
    // connection, which takes the place over.
    client->Join("A1", 1, false, false, false);
    EXPECT_EQ(client->Control()["type"], "error");  // already in

    client->SendBytes({0x7F, 0xFF, 0xFF, 0xFF, 1});  // a length no stream of ours has
    EXPECT_TRUE(client->ClosedByRelay());
    auto next = Client();  // the relay goes on serving
    next->Join("A1", 2, false, false, false);
    // An empty list also shows that uid 1 was taken out of the channel when its connection was
    // closed.
    EXPECT_EQ(next->Control()["members"], json::array());
}

// The head of a frame of `bodyBytes` bytes of `type`.
std::vector<uint8_t> Head(uint32_t bodyBytes, uint8_t type) {
    // The length counts the type byte as well as the body, most significant byte first. Head(4097,
    // 1) has length 4098, or 0x1002, and gives 0, 0, 0x10, 0x02, 1.
    const uint32_t length = bodyBytes + 1;
    return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length), type};
}

TEST_F(RelayServerTest, ALargeFrameFromOnePeerDoesNotHoldUpAJoin) {
    auto sender = Client();  // a member allowed to send the largest pictures
    sender->Join("A1", 1, false, true, false);
    ASSERT_EQ(sender->Control()["type"], "joined");

    struct Case {
        const char* name;
        RawClient* from;
        std::vector<uint8_t> frame;
        bool refused;
    };
    auto stranger = Client();
    std::vector<uint8_t> control = Head(16u << 20, 1);  // 16 MiB of control message, before any join
    control.resize(control.size() + (16u << 20), '[');
    // The picture's own header takes 28 bytes of the body, so this body is exactly the longest
    // allowed. The 5 in the check below is the length prefix and the type byte.
    std::vector<uint8_t> picture = relay::EncodeVideo({1, 4096, 4096, 1, 1}, std::vector<uint8_t>(kMaxVideoBytes - 28));
    ASSERT_EQ(picture.size(), 5 + kMaxVideoBytes);
    Case cases[] = {
        {"unjoined control", stranger.get(), std::move(control), true},
        {"largest picture", sender.get(), std::move(picture), false},
    };
    uint32_t uid = 10;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> sent{false};
        // Sent from another thread because the send blocks until the relay has taken or refused
        // the frame, and the join has to arrive while that is going on.
        std::thread attack([&] { sent = c.from->SendBytes(c.frame); });
        auto member = Client();
        const auto start = std::chrono::steady_clock::now();
        member->Join("A1", ++uid, false, false, false);
        // Far below the seconds a relay that reads the frame whole needs.
        json joined = member->Control(4s);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(joined["type"], "joined") << "after " << std::chrono::duration<double>(took).count() << " s";
        // Waits for the sending to end, so that `sent` is final and this client is used by one
        // thread again when its answers are read.
        attack.join();
        if (c.refused) {
            json error = c.from->Control();
            EXPECT_EQ(error["type"], "error");
            EXPECT_THAT(error["message"].get<std::string>(), testing::HasSubstr("control message of 16777216 bytes"));
            EXPECT_TRUE(c.from->ClosedByRelay());
        } else {
            EXPECT_TRUE(sent);
            EXPECT_EQ(sender->Control()["type"], "userJoined");  // still a member
        }
    }
}

TEST_F(RelayServerTest, FramesAreJudgedByTheirHeadBeforeTheirBody) {
    struct Case {
        const char* name;
        bool joinFirst;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // These are bare heads, and where a body is announced it never follows. An answer thus proves
    // that the relay judged the frame without waiting for the body. The four zero bytes have not
    // even a type: a length must be at least 1 to cover it.
    const Case cases[] = {
        {"long control", false, Head(kMaxControlBytes + 1, 1), "control message of 4097 bytes, at most 4096"},
        {"picture before join", false, Head(100, 2), "picture before join"},
        {"empty picture before join", false, Head(0, 2), "picture before join"},
        {"long picture", true, Head(kMaxVideoBytes + 1, 2), "picture of 16777216 bytes, at most 16777215"},
        {"unknown type", true, Head(4, 3), "unknown message type 3"},
        {"zero length", false, {0, 0, 0, 0}, "message length 0 out of range"},
    };
    uint32_t uid = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Client();
        if (c.joinFirst) {
            // A new uid each time, so that a join cannot take the place of an earlier case's
            // member.
            client->Join("A1", ++uid, false, true, false);
            ASSERT_EQ(client->Control()["type"], "joined");
        }
        client->SendBytes(c.bytes);
        const json error = client->Control();
        EXPECT_EQ(error["type"], "error");
        EXPECT_EQ(error["message"], c.message);
        EXPECT_TRUE(client->ClosedByRelay());
    }
    EXPECT_THAT(Log(), testing::Contains(testing::HasSubstr("picture before join")));
}

TEST_F(RelayServerTest, AnEmptyPictureFromAMemberIsAnsweredAndTheMemberStays) {
    auto member = Client();
    member->Join("A1", 1, false, true, false);
    ASSERT_EQ(member->Control()["type"], "joined");
    member->SendBytes(Head(0, 2));  // a length of 1: the type and no body
    // The second answer shows that the first empty picture was consumed whole and the stream is
    // still in step. From a connection that has not joined, the same bytes end the connection.
    member->SendBytes(Head(0, 2));
    EXPECT_EQ(member->Control(), json({{"type", "error"}, {"message", "video message too short"}}));
    EXPECT_EQ(member->Control()["message"], "video message too short");
    auto other = Client();
    other->Join("A1", 2, false, false, false);
    EXPECT_EQ(member->Control()["type"], "userJoined");
}

TEST_F(RelayServerTest, DeepOrLongControlMessagesAreRefusedWithShortAnswers) {
    auto client = Client();
    // About 1020 bytes in all, well under the 4096 allowed, so it is the depth that gets this
    // refused and not the length.
    const std::string deep = R"({"type":"join","x":)" + std::string(500, '[') + std::string(500, ']') + "}";
    client->SendBytes(relay::EncodeControl(json::parse(deep)));
    json error = client->Control();
    EXPECT_EQ(error["type"], "error");
    EXPECT_THAT(error["message"].get<std::string>(), testing::HasSubstr("nested deeper than 4"));

    // With its surrounding JSON this comes to about 4011 bytes, still within the limit, so the
    // message is read and the unknown type is what gets answered. The answer must quote just the
    // start of it.
    client->Send({{"type", std::string(4000, 'x')}});  // the answer does not echo it
    const auto frame = client->Read();
    ASSERT_TRUE(frame);
    EXPECT_LT(frame->body.size(), 200u);
    EXPECT_THAT(std::string(frame->body.begin(), frame->body.end()), testing::HasSubstr("unknown message type xxx"));
}

TEST_F(RelayServerTest, AConnectionMustJoinInTimeAndWithinItsBudget) {
    // Replaces the relay from SetUp. The clients below must be made after this, since they connect
    // to the current relay's port.
    StartWith(300ms);
    auto idle = Client();
    EXPECT_TRUE(idle->ClosedByRelay(5s));
    EXPECT_THAT(Log(), testing::Contains(testing::HasSubstr("no join within 300 ms")));

    // Small messages, each answered, until the budget for strangers is spent.
    auto chatty = Client();
    const auto state = relay::EncodeControl({{"type", "state"}, {"audio", true}});
    // Bounds the loop to just past the budget: it ends there, or earlier if the relay has already
    // closed the connection and a send fails.
    size_t sent = 0;
    while (sent <= kUnjoinedBudgetBytes && chatty->SendBytes(state)) sent += state.size();
    EXPECT_TRUE(chatty->ClosedByRelay(5s));
    EXPECT_THAT(Log(), testing::Contains(testing::HasSubstr("bytes sent without joining")));

    auto member = Client();  // a joined member has no deadline
    member->Join("A1", 1, false, false, false);
    ASSERT_EQ(member->Control()["type"], "joined");
    // Twice the join timeout passes without a message, so a deadline still running after the join
    // would show.
    EXPECT_FALSE(member->ClosedByRelay(600ms));
}

TEST_F(RelayServerTest, ASourceThatConnectsTooOftenIsCutOffWhileItsMembersStayServed) {
    StartWith({}, [](RelaySettings& s) {
        s.sourceBurst = 3;
        s.sourceConnectsPerSecond = 0.01;  // no refill within the test
    });
    auto first = Client();
    first->Join("A1", 1, true, false, false);
    ASSERT_EQ(first->Control()["type"], "joined");
    auto second = Client();
    second->Join("A1", 2, false, false, false);
    ASSERT_EQ(second->Control()["type"], "joined");
    ASSERT_EQ(first->Control()["type"], "userJoined");
    auto stranger = Client();  // the last of the budget: served as before
    stranger->Send({{"type", "state"}});
    EXPECT_EQ(stranger->Control()["message"], "state before join");

    // Over the budget: closed at once, unread and unanswered.
    for (int i = 0; i < 3; ++i) {
        auto flood = Client();
        flood->Join("A1", 10 + static_cast<uint32_t>(i), false, false, false);
        // Reading nothing could also mean a timeout; the check after it settles that the
        // connection was really closed.
        EXPECT_FALSE(flood->Read(5s)) << "connection " << i;
        EXPECT_TRUE(flood->ClosedByRelay());
    }
    EXPECT_EQ(m_server->connectionsRefused(), 3u);
    // One line a second per source, not one per connection.
    const auto log = Log();
    // The three refusals follow each other well within a second, so they share one line.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("refusing connections from 127.0.0.1: more than 3 at once") !=
                                       std::string::npos;
                            }),
              1);

    // The flood came from the members' own address, yet their open connections must go on working:
    // the limit applies to new connections only.
    first->Send({{"type", "state"}, {"audio", false}});
    EXPECT_EQ(second->Control(), json({{"type", "state"}, {"uid", 1}, {"audio", false}, {"video", false}}));
}

// Resident bytes of a process, read from outside it ("VmHWM": the peak).
std::optional<size_t> PeakResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches at the start of the line only. The number follows after blanks, which stoull
        // skips, and it stops at the unit: "VmHWM: 5120 kB" gives 5120 × 1024 = 5242880 bytes.
        // Being a peak, it also counts memory the relay has since given back.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return std::nullopt;
}

TEST(RelayProcessTest, AMemberThatFloodsAndNeverReadsIsDroppedAndTheRelayStaysSmall) {
    const auto dir = std::filesystem::temp_directory_path() / ("rtc_flood_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "secret") << kSecret << "\n";
    testing_support::ChildProcess relayProcess;
    ASSERT_TRUE(relayProcess.Start({RTC_RELAY_EXECUTABLE, "--port", "0", "--app-id", kApp, "--token-secret-file",
                                    (dir / "secret").string()},
                                   (dir / "relay.log").string()));
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    std::string output;
    // The relay picks its own port, so its output is polled until it names one. The match points
    // into `output`, which must stay unchanged until the port has been taken from it; leaving the
    // loop at the first match ensures that.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        output = relayProcess.Output();
        if (std::regex_search(output, match, listening)) break;
        std::this_thread::sleep_for(10ms);
    }
    // A match holds the whole text and the port, hence 2. After a search that found nothing it is
    // empty, so a relay that never came up fails here with its output shown.
    ASSERT_EQ(match.size(), 2u) << output;
    const int port = std::stoi(match[1]);

    auto watcher = std::make_unique<RawClient>(port);
    watcher->Join("A1", 1, false, false, false);
    ASSERT_EQ(watcher->Control()["type"], "joined");
    // Taken with one member already joined, so the start-up cost is not charged to the flood. If
    // it cannot be read, 0 counts the relay's whole size against the bound.
    const size_t before = PeakResidentBytes(relayProcess.pid()).value_or(0);

    // Messages with a bad type, each answered with a longer "error", and the
    // answers never read: 128 MiB of them unless the relay gives up (which
    // would then hold some 450 MB of answers).
    RawClient flood(port);
    flood.Join("A1", 2, false, false, false);
    const auto bad = relay::EncodeControl({{"type", std::string(32, 'x')}});
    std::vector<uint8_t> batch;
    // A thousand messages go into each send, so the flood is limited by the relay and not by one
    // system call per small message.
    for (int i = 0; i < 1000; ++i) batch.insert(batch.end(), bad.begin(), bad.end());
    constexpr size_t kFlood = 128u << 20;
    size_t sent = 0;
    while (sent < kFlood && flood.SendBytes(batch)) sent += batch.size();
    // Stopping short of the full amount means a send failed, which happens once the relay has
    // closed the connection.
    EXPECT_LT(sent, kFlood) << "the relay kept a member that does not read";
    EXPECT_EQ(watcher->Control(), json({{"type", "userJoined"}, {"uid", 2}, {"audio", false}, {"video", false}}));
    // Reason 1 marks a drop, not a leave. Coming directly after the join, it also shows that none
    // of the bad messages reached the other member.
    EXPECT_EQ(watcher->Control(), json({{"type", "userOffline"}, {"uid", 2}, {"reason", 1}}));

    // If the relay has died its status cannot be read, and SIZE_MAX then puts the difference far
    // above the bound instead of passing unnoticed.
    const size_t after = PeakResidentBytes(relayProcess.pid()).value_or(SIZE_MAX);
    // The queue bound (1 MiB) and what the sanitizers add to it, not the flood.
    EXPECT_LT(after - before, size_t{112} << 20) << "peak resident " << before << " -> " << after;
    relayProcess.Terminate();
    // Waits for the exit before the output is searched and the directory is removed, so that the
    // relay has finished with both.
    EXPECT_EQ(relayProcess.Wait(10s), 0);
    EXPECT_THAT(relayProcess.Output(), testing::HasSubstr("it does not read what it is sent"));
    std::filesystem::remove_all(dir);
}

TEST(SecretFileTest, TheSecretIsTheFileLessItsLineBreak) {
    const auto dir = std::filesystem::temp_directory_path() / ("rtc_secret_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the path is returned. Binary mode keeps "\r\n" exactly as given.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    auto secret = ReadSecretFile(write("ok", "s3cret\r\n"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(*secret, "s3cret");
    // A lone line break leaves nothing once it is removed, and that is an error, not an empty
    // secret.
    auto empty = ReadSecretFile(write("empty", "\n"));
    ASSERT_FALSE(empty);
    EXPECT_THAT(empty.error(), testing::HasSubstr("empty"));
    EXPECT_FALSE(ReadSecretFile((dir / "missing").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace servers::rtc_relay
