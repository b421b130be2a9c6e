#include "servers/rtc-relay/relay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/rtc/channel_token.h"
#include "platform/rtc/relay_protocol.h"
#include "platform/rtc/rtc_types.h"
#include "servers/rtc-relay/secret_file.h"

namespace servers::rtc_relay {
namespace {

namespace relay = platform::rtc::relay;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kSecret = "relay-test-secret";
constexpr const char* kApp = "app";

// A member's connection as the test plays it, speaking the wire protocol.
class RawClient {
public:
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
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    void SendBytes(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void Send(const json& m) { SendBytes(relay::EncodeControl(m)); }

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

    std::optional<relay::Message> Read(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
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
            if (n <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            m_reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        }
    }

    // The next message, which must be a control message.
    json Control(std::chrono::milliseconds timeout = 5s) {
        auto m = Read(timeout);
        if (!m) return json();
        if (m->type != relay::MessageType::Control) return json{{"type", "<picture>"}};
        auto parsed = relay::ParseControl(m->body);
        return parsed ? *parsed : json();
    }

    bool ClosedByRelay(std::chrono::milliseconds timeout = 5s) {
        while (!m_closed && Read(timeout)) {
        }
        return m_closed;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    relay::MessageReader m_reader;
};

class RelayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RelaySettings settings;
        settings.appId = kApp;
        settings.secret = kSecret;
        m_server = std::make_unique<RelayServer>(settings, [this](const std::string& line) {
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
    std::vector<std::string> Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    std::unique_ptr<RelayServer> m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST_F(RelayServerTest, JoinsWithoutTheRightTokenOrAppAreRefused) {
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
    other->Join("B2", 1, true, true, true);
    EXPECT_EQ(other->Control()["members"], json::array());

    a->Send({{"type", "state"}, {"audio", false}, {"video", false}, {"receiveVideo", true}});
    EXPECT_EQ(b->Control(), json({{"type", "state"}, {"uid", 1}, {"audio", false}, {"video", false}}));
    a->Send({{"type", "state"}, {"audio", false}, {"video", false}, {"receiveVideo", false}});  // nothing to tell

    b->Send({{"type", "leave"}});
    EXPECT_EQ(a->Control(), json({{"type", "userOffline"}, {"uid", 2}, {"reason", 0}}));

    auto c = Client();
    c->Join("A1", 3, false, false, false);
    EXPECT_EQ(c->Control()["type"], "joined");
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
    sender->Control();
    sender->Control();
    sender->Control();
    watcher->Control();
    watcher->Control();
    blind->Control();

    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 1, 2, 3};
    sender->SendBytes(relay::EncodeVideo({999, 16, 16, 77, 1}, jpeg));  // claims another uid
    silent->SendBytes(relay::EncodeVideo({4, 16, 16, 1, 1}, jpeg));     // not sending: dropped
    sender->Send({{"type", "state"}, {"audio", true}, {"video", true}, {"receiveVideo", false}});

    auto picture = watcher->Read();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->type, relay::MessageType::Video);
    auto view = relay::ParseVideo(picture->body);
    ASSERT_TRUE(view);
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
    EXPECT_EQ(joined["members"], json::array({{{"uid", 6}, {"audio", false}, {"video", false}}}));
    const json kicked = first->Control();
    EXPECT_EQ(kicked["type"], "kicked");
    EXPECT_EQ(kicked["code"], platform::rtc::kErrUidReplaced);
    EXPECT_TRUE(first->ClosedByRelay());
    // The peer sees the uid's new state, not a leave and a join.
    EXPECT_EQ(peer->Control(), json({{"type", "state"}, {"uid", 5}, {"audio", false}, {"video", false}}));
    EXPECT_FALSE(peer->Read(200ms));
}

TEST_F(RelayServerTest, MessagesThatCannotBeUsedAreAnsweredOrEndTheConnection) {
    auto client = Client();
    client->Send({{"type", "state"}, {"audio", true}});
    EXPECT_EQ(client->Control()["type"], "error");  // before a join
    client->Send({{"type", "dance"}});
    EXPECT_EQ(client->Control()["type"], "error");
    client->SendBytes({0, 0, 0, 3, 1, '{', '}'});  // JSON without a type
    EXPECT_EQ(client->Control()["type"], "error");
    client->Join("A1", 1, false, false, false);
    EXPECT_EQ(client->Control()["type"], "joined");
    client->Join("A1", 1, false, false, false);
    EXPECT_EQ(client->Control()["type"], "error");  // already in

    client->SendBytes({0x7F, 0xFF, 0xFF, 0xFF, 1});  // a length no stream of ours has
    EXPECT_TRUE(client->ClosedByRelay());
    auto next = Client();  // the relay goes on serving
    next->Join("A1", 2, false, false, false);
    EXPECT_EQ(next->Control()["members"], json::array());
}

TEST(SecretFileTest, TheSecretIsTheFileLessItsLineBreak) {
    const auto dir = std::filesystem::temp_directory_path() / ("rtc_secret_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    auto secret = ReadSecretFile(write("ok", "s3cret\r\n"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(*secret, "s3cret");
    auto empty = ReadSecretFile(write("empty", "\n"));
    ASSERT_FALSE(empty);
    EXPECT_THAT(empty.error(), testing::HasSubstr("empty"));
    EXPECT_FALSE(ReadSecretFile((dir / "missing").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace servers::rtc_relay
