// How the meeting state starts and ends the messaging side: the host's join
// call through to the join request, and leaving through to the last message.

#include "kavrin/messaging/messaging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/meeting_links.h"
#include "kavrin/core/root.h"
#include "kavrin/messaging/fake_mqtt_transport.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "platform/android/method_channel.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "testing/engine_fixture.h"

namespace kavrin {
namespace {

using fakes::FakeMqttTransport;
using ::testing::ElementsAre;

// Starts messaging through the links, as the meeting state does, so it creates neither managers
// nor a handler itself. The transport factory has to be set before a link adds MqttManager.
class MessagingTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        m_host = platform::android::ScriptedHost::Install();
        MqttManager::transportFactory = [this] { return m_fake; };
        Config::mqttIP = "broker.test";
        RegisterMessaging();
    }

    std::vector<nlohmann::json> Requests() const {
        std::vector<nlohmann::json> out;
        // Fixed to room "A1", so a test must use that room code to see its requests.
        for (const auto& p : m_fake->publicationsOn(Config::rpc_request_topic() + "A1")) {
            out.push_back(nlohmann::json::parse(p.text));
        }
        return out;
    }

    std::shared_ptr<FakeMqttTransport> m_fake = std::make_shared<FakeMqttTransport>();
    std::shared_ptr<platform::android::ScriptedHost> m_host;
};

// Follows the host's call through ChannelManager, the transport and the handler to the broker. The
// text userId "42" ends up as the number 42, and isCaller becomes isMaster.
TEST_F(MessagingTest, TheHostsJoinCallEndsInAJoinRequest) {
    engine::GameObject::Create("Root")->AddComponent<Root>();
    ChannelManager* meeting = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
    Step();
    platform::android::MethodChannel::Invoke(
        "OpenOrvel", "JoinChannel",
        {{{"userId", "42"}, {"nickName", "me"}, {"tel", "1"}, {"token", "t"}},
         {{"roomCode", "A1"}, {"roomToken", "rt"}},
         {{"isCaller", true}}});
    // The join request waits for the first connection, hence a wait of up to 3 s that ends as soon
    // as a request is there.
    ASSERT_TRUE(RunUntil([&] { return !Requests().empty(); }, 3.0));

    ASSERT_EQ(m_fake->connectCount(), 1u);
    // The client id joins room code and user id with an underscore.
    EXPECT_EQ(m_fake->connects()[0].clientId, "A1_42");
    ASSERT_NE(GlobalMessage::Instance(), nullptr);
    EXPECT_EQ(Requests()[0], (nlohmann::json{
                                 {"method", 1},
                                 {"data", {{"id", 42}, {"nickName", "me"}, {"platform", 0}, {"isMaster", true}}}}));

    // Leaving sends the quit request, then ends the connection for good.
    meeting->Exit();
    auto events = m_fake->events();
    ASSERT_GE(events.size(), 2u);
    // The order matters: a quit request published after the disconnect would not reach the server.
    EXPECT_EQ(events[events.size() - 2], "publish " + Config::rpc_request_topic() + "A1");
    EXPECT_EQ(events.back(), "disconnect");
    EXPECT_EQ(Requests().back(), (nlohmann::json{{"method", 2}, {"data", {42}}}));
    EXPECT_EQ(MqttManager::Instance(), nullptr);
    RunFor(10.0);
    // 10 s would leave room for several retries, so a count still at 1 shows that leaving ended
    // them.
    EXPECT_EQ(m_fake->connectCount(), 1u);
}

TEST_F(MessagingTest, TheFirstConnectionIsAnnouncedOnceOnTheMainThread) {
    ChannelManager::Me.id = 42;
    ChannelManager::Channel.code = "A1";
    // Refused at first, to show that failed attempts do not count as the first connection.
    m_fake->Refuse();
    std::vector<bool> onMain;
    // Each call adds one entry, so the list's length counts the calls and its value tells the
    // thread.
    MeetingLinks::startSignalling([&] { onMain.push_back(engine::MainThread::IsCurrent()); });
    ASSERT_NE(MqttManager::Instance(), nullptr);
    EXPECT_EQ(MqttManager::Instance()->gameObject()->name(), "MqttManager");

    RunFor(5.0);
    EXPECT_TRUE(onMain.empty());
    m_fake->Accept();
    RunFor(2.1);
    EXPECT_THAT(onMain, ElementsAre(true));

    m_fake->Drop();
    RunFor(3.0);
    // Fits attempts about 2 s apart: those at 0, 2 and 4 s are refused, the one at 6 s is accepted
    // and one more follows the drop, 3 + 1 + 1 = 5. The reconnect leaves the list at one entry.
    EXPECT_EQ(m_fake->connectCount(), 5u);
    EXPECT_THAT(onMain, ElementsAre(true));
}

// The handler is created but stays disabled, so JoinChannel publishes nothing and the quit link
// stays unset.
TEST_F(MessagingTest, ChannelControlWithoutATransportSendsNothing) {
    MeetingLinks::startChannelControl(false);
    ASSERT_NE(GlobalMessage::Instance(), nullptr);
    EXPECT_FALSE(GlobalMessage::Instance()->enabled());
    EXPECT_TRUE(m_fake->publications().empty());
    EXPECT_FALSE(MeetingLinks::quitChannel);
}

}  // namespace
}  // namespace kavrin
