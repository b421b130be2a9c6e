// The MQTT transport against a real broker on loopback: credentials, the
// keep-alive, echoes of our own publications, and a broker restart.

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/mosquitto_broker.h"

namespace kavrin {
namespace {

using testing_support::HasLogContaining;
using ::testing::Not;

constexpr const char* kUser = "meeting";
constexpr const char* kPassword = "Br0ker-Secret!";

// For /proc/self/fd the descriptor that the iterator itself opens is counted as well, equally in
// each reading, so differences stay right.
size_t Entries(const char* folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

class MqttBrokerTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The broker starts first because its host and port go into Config, which the transport
        // uses to connect.
        auto started = m_broker.Start();
        ASSERT_TRUE(started) << started.error();
        ChannelManager::Me.id = 42;
        ChannelManager::Channel.code = "A1";
        Config::mqttIP = m_broker.host();
        Config::port = m_broker.port();
        Config::userName = kUser;
        Config::password = kPassword;
    }

    MqttManager* AddManager() {
        MqttManager* manager = engine::GameObject::Create("MqttManager")->AddComponent<MqttManager>();
        // Needs no lock, unlike m_received: connection changes are reported on the main thread,
        // received texts on the receive thread.
        manager->ConnectStatusChanged.Add([this](bool connected) { m_states.push_back(connected); });
        return manager;
    }

    // Texts received on `topic`, collected on the receive thread.
    void Collect(MqttManager* manager, const std::string& topic) {
        manager->AddMsgReceivedCallback(topic, [this](const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_received.push_back(text);
        });
        manager->Subscribe(topic, 0);
    }
    // Searches the whole history, so a test that needs a fresh message has to send a new text, as
    // "again" does after "hello".
    bool Received(const std::string& text) {
        std::lock_guard lock(m_mutex);
        return std::find(m_received.begin(), m_received.end(), text) != m_received.end();
    }

    fixtures::MosquittoBroker m_broker{fixtures::BrokerOptions{.users = {{kUser, kPassword}}}};
    std::vector<bool> m_states;
    std::mutex m_mutex;
    std::vector<std::string> m_received;
};

// Runs against real time, so each step waits for a condition with a time limit instead of stepping
// a fixed number of frames.
TEST_F(MqttBrokerTest, ConnectsSendsAndReconnectsAfterABrokerRestart) {
    MqttManager* manager = AddManager();
    // Waits for the event as well as the flag, since the checks on m_states below need the first
    // entry in place.
    ASSERT_TRUE(RunUntilReal([&] { return manager->connectStatus() && !m_states.empty(); })) << m_broker.Log();
    Collect(manager, Config::alive_topic());
    Collect(manager, "kavrin/test/A1");

    // The client is subscribed to the topic it publishes on, so the broker's echo proves both
    // directions.
    manager->Send("kavrin/test/A1", "hello");
    EXPECT_TRUE(RunUntilReal([&] { return Received("hello"); }));
    // The next keep-alive reaches the broker as the indented identity.
    EXPECT_TRUE(RunUntilReal([&] { return Received(manager->keepAliveMessage()); }, std::chrono::seconds(20), 0.25));

    ASSERT_TRUE(m_broker.Restart());
    // Three entries mean up, down, up: the first connection, the loss and the reconnect.
    ASSERT_TRUE(RunUntilReal([&] { return m_states.size() >= 3; }, std::chrono::seconds(20))) << m_broker.Log();
    EXPECT_EQ(m_states[1], false);
    EXPECT_EQ(m_states[2], true);
    EXPECT_TRUE(manager->ConnectStatus());

    // A clean session keeps no subscription: subscribe again, as handlers do.
    Collect(manager, "kavrin/test/A1");
    manager->Send("kavrin/test/A1", "again");
    EXPECT_TRUE(RunUntilReal([&] { return Received("again"); }));
    // Checked after a login and a restart, so both connections had the chance to log the password.
    EXPECT_THAT(logs(), Not(HasLogContaining(kPassword)));

    manager->Stop();
    EXPECT_FALSE(manager->ConnectStatus());
}

TEST_F(MqttBrokerTest, AWrongPasswordIsRetriedWithoutShowingIt) {
    // Replaces the value from SetUp before AddManager, so the first attempt already uses it.
    Config::password = "wrong-Secret-77";
    MqttManager* manager = AddManager();
    // Counts failed attempts by their log lines; rfind with position 0 matches at the start of the
    // text alone.
    auto attempts = [&] {
        auto texts = logs().Texts();
        return std::count_if(texts.begin(), texts.end(),
                             [](const std::string& t) { return t.rfind("mqtt connect error: ", 0) == 0; });
    };
    // Two attempts pass before the baseline is taken, so that whatever the first ones set up once
    // is already included.
    ASSERT_TRUE(RunUntilReal([&] { return attempts() >= 2; }, std::chrono::seconds(20))) << m_broker.Log();
    // Retrying forever must not pile up sockets or threads.
    const size_t fds = Entries("/proc/self/fd");
    const size_t threads = Entries("/proc/self/task");
    // Going from 2 to 8 gives about six more attempts. A descriptor or thread left behind by each
    // would add about 6, well over the 1 allowed for an attempt in progress.
    ASSERT_TRUE(RunUntilReal([&] { return attempts() >= 8; }, std::chrono::seconds(20)));
    EXPECT_LE(Entries("/proc/self/fd"), fds + 1);
    EXPECT_LE(Entries("/proc/self/task"), threads + 1);
    EXPECT_FALSE(manager->ConnectStatus());
    // A connection that was not up before reports no change when an attempt fails, so listeners
    // hear nothing.
    EXPECT_TRUE(m_states.empty());
    EXPECT_THAT(logs(), Not(HasLogContaining("wrong-Secret-77")));
    EXPECT_THAT(logs(), Not(HasLogContaining(kPassword)));
    manager->Stop();
}

}  // namespace
}  // namespace kavrin
