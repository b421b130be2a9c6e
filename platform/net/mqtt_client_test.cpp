/*
 * Runs MqttClient against a broker that each test starts for itself, or, for the time-out and
 * cancel paths, against a SilentListener. Handlers run on the client's network thread, so a
 * Recorder collects their events under a mutex and lets the test thread wait for a given number of
 * them. OptionsFor gives the common connection settings, which tests then adjust, and
 * ExpectRoundTrip shows that a session really carries messages. The leak test compares descriptor
 * and thread counts of the whole process.
 */
#include "platform/net/mqtt_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/net/free_port.h"
#include "testing/net/mosquitto_broker.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// Waits end as soon as their condition holds, so this length is spent only when something is
// broken.
constexpr auto kBound = 10s;

// Collects what the client's handlers report, for the test thread to wait on.
class Recorder {
public:
    void Attach(MqttClient& client) {
        client.SetMessageHandler([this](const MqttMessage& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
            m_cv.notify_all();
        });
        client.SetDisconnectHandler([this](const MqttDisconnect& event) {
            std::lock_guard lock(m_mutex);
            m_disconnects.push_back(event);
            m_cv.notify_all();
        });
    }

    // The count is the total since the recorder was made, not the number of new messages. Returns
    // false when kBound passes first.
    bool WaitMessages(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kBound, [&] { return m_messages.size() >= count; });
    }
    bool WaitDisconnects(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kBound, [&] { return m_disconnects.size() >= count; });
    }
    // Returns a copy, which the test can read while the network thread goes on adding.
    std::vector<MqttMessage> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<MqttDisconnect> Disconnects() {
        std::lock_guard lock(m_mutex);
        return m_disconnects;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<MqttMessage> m_messages;        // guarded by m_mutex
    std::vector<MqttDisconnect> m_disconnects;  // guarded by m_mutex
};

// Protocol stays at its default, 3.1, with no credentials and no TLS.
MqttConnectOptions OptionsFor(const fixtures::MosquittoBroker& broker, std::string clientId) {
    MqttConnectOptions options;
    options.host = broker.host();
    options.port = broker.port();
    options.clientId = std::move(clientId);
    options.keepAliveSeconds = 60;
    options.connectTimeout = 5s;
    return options;
}

// A round trip through the broker: subscribe, publish, receive.
void ExpectRoundTrip(MqttClient& client, Recorder& recorder, const std::string& topic) {
    // Gives both the total to wait for and the index to read: with 1 message recorded, it waits
    // for 2 and checks index 1. This holds only while nothing else is being delivered to the
    // client.
    const std::size_t before = recorder.Messages().size();
    files::Result<int> sub = client.Subscribe(topic, 0);
    ASSERT_TRUE(sub) << sub.error();
    // Sent without waiting for the subscription to be confirmed: both requests go over one
    // connection in order, so the broker handles the subscription first.
    files::Result<int> mid = client.Publish(topic, std::string_view("{\"method\": 1}"), 0, false);
    ASSERT_TRUE(mid) << mid.error();
    // Publish starts from 0, so a positive id shows that the library filled it in.
    EXPECT_GT(*mid, 0);
    ASSERT_TRUE(recorder.WaitMessages(before + 1));
    MqttMessage got = recorder.Messages().at(before);
    EXPECT_EQ(got.topic, topic);
    EXPECT_EQ(got.Text(), "{\"method\": 1}");
    EXPECT_EQ(got.qos, 0);
    EXPECT_FALSE(got.retain);
}

// Skips names that start with a dot, which covers "." and "..". For /proc/self/fd the count
// includes the descriptor opendir holds itself; it is in every reading, so comparisons stay exact.
std::size_t CountEntries(const char* folder) {
    std::size_t count = 0;
    DIR* dir = opendir(folder);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// A loopback port whose connections the kernel completes but nobody answers.
class SilentListener {
public:
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which makes bind pick a free one; getsockname then tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Connections are never accepted, so each attempt stays in this queue; 16 leaves room for
        // the few that the test makes.
        listen(m_fd, 16);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(MqttClient, Protocol31WithA23CharacterClientId) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttClient client;
    Recorder recorder;
    recorder.Attach(client);
    // 18 letters and digits, an underscore and 4 digits make 23, the longest id that protocol 3.1
    // allows, so this is the edge that must still be accepted.
    const std::string clientId = "ROOM0123456789ABCD_4242";
    ASSERT_EQ(clientId.size(), 23u);
    files::Status connected = client.Connect(OptionsFor(broker, clientId));
    ASSERT_TRUE(connected) << connected.error() << "\n" << broker.Log();
    EXPECT_TRUE(client.IsConnected());
    // The broker names the protocol it accepted: p1 is 3.1 ("MQIsdp").
    EXPECT_NE(broker.Log().find("as " + clientId + " (p1,"), std::string::npos) << broker.Log();

    ExpectRoundTrip(client, recorder, "kavrin/rpc/response/A1");

    // After unsubscribing, nothing more arrives on that topic; a later
    // message on another topic proves the first one would have come by now.
    ASSERT_TRUE(client.Unsubscribe("kavrin/rpc/response/A1"));
    ASSERT_TRUE(client.Subscribe("kavrin/marker", 0));
    ASSERT_TRUE(client.Publish("kavrin/rpc/response/A1", std::string_view("dropped"), 0, false));
    ASSERT_TRUE(client.Publish("kavrin/marker", std::string_view("marker"), 0, false));
    // The round trip brought the first message, so the marker makes two. Had "dropped" been
    // delivered, it would sit at index 1 in the marker's place.
    ASSERT_TRUE(recorder.WaitMessages(2));
    std::vector<MqttMessage> messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].Text(), "marker");

    EXPECT_FALSE(client.Connect(OptionsFor(broker, clientId))) << "already connected";
    // A plus sign is a wildcard, valid in a subscription filter but not in a topic to publish to,
    // so the call fails although the client is connected.
    EXPECT_FALSE(client.Publish("bad/+/topic", std::string_view("x"), 0, false));
}

TEST(MqttClient, Protocol311IsSelectable) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttConnectOptions options = OptionsFor(broker, "A1_311");
    options.protocol = MqttProtocol::V311;
    MqttClient client;
    Recorder recorder;
    recorder.Attach(client);
    files::Status connected = client.Connect(options);
    ASSERT_TRUE(connected) << connected.error();
    // The broker logs p2 for 3.1.1, which shows that the chosen protocol reached the wire.
    EXPECT_NE(broker.Log().find("as A1_311 (p2,"), std::string::npos) << broker.Log();
    ExpectRoundTrip(client, recorder, "kavrin/v311");
}

TEST(MqttClient, WrongPasswordIsRefusedAndNeverShown) {
    fixtures::MosquittoBroker broker(fixtures::BrokerOptions{{{"meeting", "r1ght-pass"}}});
    ASSERT_TRUE(broker.Start());

    // In order: a known user with a wrong password, no credentials at all, and an unknown user
    // with a password that is valid for someone else.
    const std::pair<std::string, std::string> refusedCredentials[] = {
        {"meeting", "wr0ng-secret-value"}, {"", ""}, {"stranger", "r1ght-pass"}};
    for (const auto& [user, password] : refusedCredentials) {
        MqttClient client;
        MqttConnectOptions options = OptionsFor(broker, "A1_42");
        options.userName = user;
        options.password = password;
        files::Status status = client.Connect(options);
        ASSERT_FALSE(status) << user;
        // OnConnect puts this word in the error when the broker answers no; a time-out would read
        // differently.
        EXPECT_NE(status.error().find("refused"), std::string::npos) << status.error();
        // Searching for an empty string succeeds at position 0, so the check would fail for the
        // row without a password.
        if (!password.empty()) {
            EXPECT_EQ(status.error().find(password), std::string::npos) << status.error();
        }
        EXPECT_FALSE(client.IsConnected());
    }

    MqttClient client;
    MqttConnectOptions options = OptionsFor(broker, "A1_42");
    options.userName = "meeting";
    options.password = "r1ght-pass";
    files::Status status = client.Connect(options);
    EXPECT_TRUE(status) << status.error();

    MqttClient noUser;
    MqttConnectOptions passwordOnly = OptionsFor(broker, "A1_43");
    passwordOnly.password = "r1ght-pass";
    // Connect turns this down before it creates a handle; that error text must not contain the
    // password either.
    files::Status invalid = noUser.Connect(passwordOnly);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().find("r1ght-pass"), std::string::npos);
}

TEST(MqttClient, BrokerRestartIsReportedAndReconnectWorks) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttClient client;
    Recorder recorder;
    recorder.Attach(client);
    ASSERT_TRUE(client.Connect(OptionsFor(broker, "A1_7")));
    ExpectRoundTrip(client, recorder, "kavrin/alive");

    ASSERT_TRUE(broker.Stop());
    ASSERT_TRUE(recorder.WaitDisconnects(1));
    MqttDisconnect event = recorder.Disconnects().at(0);
    EXPECT_FALSE(event.requested);
    EXPECT_FALSE(event.reason.empty());
    EXPECT_FALSE(client.IsConnected());
    // The drop left phase at Failed, so the message is refused rather than kept for a later
    // session.
    EXPECT_FALSE(client.Publish("kavrin/alive", std::string_view("lost"), 0, false));
    EXPECT_FALSE(client.Connect(OptionsFor(broker, "A1_7"))) << "broker is down";

    ASSERT_TRUE(broker.Restart());
    files::Status again = client.Connect(OptionsFor(broker, "A1_7"));
    ASSERT_TRUE(again) << again.error();
    // A clean session: subscriptions are made again.
    ExpectRoundTrip(client, recorder, "kavrin/alive");
    // Still one: the failed Connect in between never reached Connected, so OnDisconnect had
    // nothing to report to the handler.
    EXPECT_EQ(recorder.Disconnects().size(), 1u);
}

TEST(MqttClient, ExplicitDisconnectIsReportedAsRequested) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttClient client;
    Recorder recorder;
    recorder.Attach(client);
    ASSERT_TRUE(client.Connect(OptionsFor(broker, "A1_8")));
    files::Status done = client.Disconnect();
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(recorder.WaitDisconnects(1));
    std::vector<MqttDisconnect> events = recorder.Disconnects();
    // Exactly one, because the TearDown at the end of Disconnect adds no second event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].requested);
    EXPECT_TRUE(events[0].reason.empty());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Disconnect()) << "not connected any more";
    EXPECT_TRUE(client.Connect(OptionsFor(broker, "A1_8"))) << "the client can connect again";
}

TEST(MqttClient, HandlersMayPublishButNotReconnect) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttClient client;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
    std::string connectFromHandler;
    client.SetMessageHandler([&](const MqttMessage& message) {
        // The reply goes out on a topic this client subscribes to as well, so the handler runs
        // again for it, this time skipping the block.
        if (message.topic == "request") {
            (void)client.Publish("reply", "answer to " + std::string(message.Text()), 0, false);
            // Must be refused at once: waiting here would mean waiting for the very thread the
            // handler runs on.
            files::Status status = client.Connect(OptionsFor(broker, "nested"));
            // This lock ends with the block, before the same mutex is locked again below; one
            // thread cannot hold a std::mutex twice.
            std::lock_guard lock(mutex);
            connectFromHandler = status ? "connected?!" : status.error();
        }
        std::lock_guard lock(mutex);
        seen.emplace_back(message.Text());
        cv.notify_all();
    });
    ASSERT_TRUE(client.Connect(OptionsFor(broker, "A1_9")));
    ASSERT_TRUE(client.Subscribe("request", 0));
    ASSERT_TRUE(client.Subscribe("reply", 0));
    ASSERT_TRUE(client.Publish("request", std::string_view("ping"), 0, false));
    std::unique_lock lock(mutex);
    // The two are "ping" and then its answer. connectFromHandler is written before "ping" is
    // added, so it is set once this wait succeeds.
    ASSERT_TRUE(cv.wait_for(lock, kBound, [&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[1], "answer to ping");
    EXPECT_NE(connectFromHandler.find("handler"), std::string::npos) << connectFromHandler;
}

TEST(MqttClient, FailedConnectsLeakNeitherSocketsNorThreads) {
    fixtures::MosquittoBroker broker(fixtures::BrokerOptions{{{"meeting", "pw"}}});
    ASSERT_TRUE(broker.Start());
    files::Result<int> closedPort = fixtures::FreeLoopbackPort();
    ASSERT_TRUE(closedPort);

    MqttClient client;
    MqttConnectOptions unreachable = OptionsFor(broker, "A1_1");
    unreachable.port = *closedPort;
    MqttConnectOptions refused = OptionsFor(broker, "A1_1");
    refused.userName = "meeting";
    refused.password = "not-it";
    auto attempt = [&] {
        EXPECT_FALSE(client.Connect(unreachable));
        // This one gets as far as the network thread and the broker's answer.
        EXPECT_FALSE(client.Connect(refused));
    };
    attempt();  // first use initialises the library
    const std::size_t fds = CountEntries("/proc/self/fd");
    const std::size_t threads = CountEntries("/proc/self/task");
    // Thirty rounds are sixty failed connects, so one descriptor left behind by each would raise
    // the count by 60.
    for (int i = 0; i < 30; ++i) attempt();
    // No waiting is needed before counting, because a failed Connect joins its network thread and
    // frees its handle before it returns.
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);

    // A fresh client per attempt, as a retry loop might do, leaks nothing either.
    for (int i = 0; i < 10; ++i) {
        // Destroyed at the end of each pass, so this also covers the destructor after a failed
        // Connect.
        MqttClient fresh;
        EXPECT_FALSE(fresh.Connect(refused));
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

TEST(MqttClient, SilentBrokerTimesOutAndDisconnectCutsAConnectShort) {
    SilentListener silent;
    MqttConnectOptions options;
    options.host = "127.0.0.1";
    options.port = silent.port();
    options.clientId = "A1_silent";
    options.connectTimeout = 300ms;
    MqttClient client;
    files::Status timedOut = client.Connect(options);
    ASSERT_FALSE(timedOut);
    // The full text ends in "no answer from the broker within 300 ms".
    EXPECT_NE(timedOut.error().find("no answer"), std::string::npos) << timedOut.error();

    // Far more than the 5 s allowed at the end, so only a cancel can finish this attempt in time.
    options.connectTimeout = 60s;
    auto pending = std::async(std::launch::async, [&] { return client.Connect(options); });
    // Disconnect only cuts a Connect short once it is waiting; until then
    // it finds nothing to end.
    const auto start = std::chrono::steady_clock::now();
    // The wait on the future doubles as a 5 ms pause between tries, and kBound ends the loop if
    // cancelling never works.
    while (pending.wait_for(5ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() - start < kBound) {
        (void)client.Disconnect();
    }
    ASSERT_EQ(pending.wait_for(0s), std::future_status::ready);
    files::Status cancelled = pending.get();
    ASSERT_FALSE(cancelled);
    EXPECT_NE(cancelled.error().find("cancelled"), std::string::npos) << cancelled.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(MqttClient, TlsConnectionWithATrustedBroker) {
    fixtures::BrokerOptions brokerOptions;
    brokerOptions.tls = true;
    fixtures::MosquittoBroker broker(brokerOptions);
    ASSERT_TRUE(broker.Start()) << broker.Log();

    MqttClient client;
    Recorder recorder;
    recorder.Attach(client);
    MqttConnectOptions options = OptionsFor(broker, "A1_tls");
    // Gives only the authority file, with no folder and no client certificate. The last value
    // keeps the host name check on, so the broker's certificate has to match the host the client
    // connects to.
    options.tls = MqttTls{broker.tls().caFile, "", "", "", true};
    files::Status connected = client.Connect(options);
    ASSERT_TRUE(connected) << connected.error() << "\n" << broker.Log();
    ExpectRoundTrip(client, recorder, "secure/topic");

    // Without TLS the broker's listener does not answer as MQTT.
    MqttClient plain;
    MqttConnectOptions plainOptions = OptionsFor(broker, "A1_plain");
    // Either ending passes: the broker drops the connection, or it stays silent and this second
    // runs out.
    plainOptions.connectTimeout = 1s;
    EXPECT_FALSE(plain.Connect(plainOptions));
}

}  // namespace
}  // namespace platform::net
