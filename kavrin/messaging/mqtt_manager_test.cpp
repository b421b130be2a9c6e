/*
 * Runs the manager against a fake transport on a stepped engine clock, so that retries,
 * keep-alives and drops can be counted exactly. The fixture sets the identity, Config and the
 * factory first, because adding the component connects at once. Step lets queued main-thread
 * actions run and RunFor moves time on; state changes land in m_states and sends in the fake's
 * records.
 */
#include "kavrin/messaging/mqtt_manager.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/messaging/fake_mqtt_transport.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace kavrin {
namespace {

using fakes::FakeMqttTransport;
using testing_support::HasLog;
using testing_support::HasLogContaining;
using testing_support::HasLogOfType;
using testing_support::LogCount;
using ::testing::ElementsAre;
using ::testing::Not;

// A distinctive string, so a search of the logs shows whether the password got out.
constexpr const char* kPassword = "pw-Secret-123";

class MqttManagerTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ChannelManager::Me.id = 42;
        ChannelManager::Channel.code = "A1";
        Config::mqttIP = "broker.test";
        Config::port = 1884;
        Config::userName = "meeting";
        Config::password = kPassword;
        // Each call hands out the same fake and is counted, so m_made shows how often the manager
        // asked for a transport.
        MqttManager::transportFactory = [this] {
            ++m_made;
            return m_fake;
        };
    }

    MqttManager* AddManager() {
        engine::GameObject* go = engine::GameObject::Create("MqttManager");
        MqttManager* manager = go->AddComponent<MqttManager>();
        // Added after the first attempt has already run; the change to true is still heard because
        // it waits in the queue.
        manager->ConnectStatusChanged.Add([this](bool connected) {
            EXPECT_TRUE(engine::MainThread::IsCurrent());
            m_states.push_back(connected);
        });
        return manager;
    }

    size_t AliveCount() const { return m_fake->publicationsOn(Config::alive_topic()).size(); }

    std::shared_ptr<FakeMqttTransport> m_fake = std::make_shared<FakeMqttTransport>();
    int m_made = 0;
    std::vector<bool> m_states;
};

TEST_F(MqttManagerTest, ConnectsWithTheRoomAndUserIdentity) {
    MqttManager* manager = AddManager();

    EXPECT_EQ(manager->mqttClientID(), "A1_42");
    EXPECT_EQ(manager->keepAliveMessage(), "{\n  \"id\": 42,\n  \"roomCode\": \"A1\"\n}");
    ASSERT_EQ(m_fake->connectCount(), 1u);
    const auto options = m_fake->connects()[0];
    EXPECT_EQ(options.host, "broker.test");
    EXPECT_EQ(options.port, 1884);
    EXPECT_EQ(options.clientId, "A1_42");
    EXPECT_EQ(options.userName, "meeting");
    EXPECT_EQ(options.password, kPassword);
    EXPECT_TRUE(options.cleanSession);
    EXPECT_EQ(options.keepAliveSeconds, 60);
    EXPECT_EQ(options.protocol, platform::net::MqttProtocol::V31);
    EXPECT_FALSE(options.tls.has_value());
    EXPECT_THAT(logs(), HasLog("mqtt连接成功"));
    EXPECT_EQ(MqttManager::Instance(), manager);

    // Listeners hear of the change on the main thread, through the queue.
    EXPECT_TRUE(m_states.empty());
    Step();
    EXPECT_THAT(m_states, ElementsAre(true));
    EXPECT_TRUE(manager->ConnectStatus());

    // The keep-alive goes out at once, as the indented identity.
    auto alive = m_fake->publicationsOn(Config::alive_topic());
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0].text, manager->keepAliveMessage());
    EXPECT_THAT(logs(), HasLog("mqtt发送： " + Config::alive_topic() + ":  1"));
    EXPECT_THAT(logs(), Not(HasLogContaining(kPassword)));
}

TEST_F(MqttManagerTest, RetriesEveryTwoSecondsWhileTheBrokerRefuses) {
    m_fake->Refuse("no route to broker");
    AddManager();
    EXPECT_EQ(m_fake->connectCount(), 1u);
    EXPECT_THAT(logs(), HasLog("mqtt connect error: broker.test:1884: no route to broker"));

    // Just short of the 2 second rest, then just past it: the second attempt comes between the two
    // checks.
    RunFor(1.9);
    EXPECT_EQ(m_fake->connectCount(), 1u);
    RunFor(0.2);
    EXPECT_EQ(m_fake->connectCount(), 2u);
    // At 12.1 seconds the attempts have fallen at about 0, 2, 4, 6, 8, 10 and 12, which makes 7.
    RunFor(10.0);
    EXPECT_EQ(m_fake->connectCount(), 7u);
    EXPECT_EQ(LogCount(logs(), "mqtt connect error: broker.test:1884: no route to broker"), 7u);
    // One transport serves every attempt, so retrying leaks nothing.
    EXPECT_EQ(m_made, 1);
    // The state was false from the start: no listener call at all.
    EXPECT_TRUE(m_states.empty());
    EXPECT_EQ(AliveCount(), 0u);
    EXPECT_THAT(logs(), Not(HasLogContaining(kPassword)));

    m_fake->Accept();
    // The next attempt is due at about 14 seconds, within this run; the loop then ends, so the
    // count stays at 8.
    RunFor(2.1);
    EXPECT_EQ(m_fake->connectCount(), 8u);
    EXPECT_THAT(m_states, ElementsAre(true));
    RunFor(10.0);
    EXPECT_EQ(m_fake->connectCount(), 8u);
}

TEST_F(MqttManagerTest, KeepAliveEveryFifteenSeconds) {
    // Sends are due at 0, 15, 30 and 45 seconds; the checks at 14.9, 15.1 and 45.1 therefore see
    // 1, 2 and 4.
    AddManager();
    EXPECT_EQ(AliveCount(), 1u);
    RunFor(14.9);
    EXPECT_EQ(AliveCount(), 1u);
    RunFor(0.2);
    EXPECT_EQ(AliveCount(), 2u);
    RunFor(30.0);
    EXPECT_EQ(AliveCount(), 4u);
}

TEST_F(MqttManagerTest, ADroppedConnectionIsReportedAndMadeAgain) {
    MqttManager* manager = AddManager();
    // Longer than the 2 second rest, so the first connect loop has ended when the drop comes.
    RunFor(5.0);
    ASSERT_EQ(AliveCount(), 1u);

    m_fake->Drop();
    EXPECT_THAT(logs(), HasLog("mqtt disconnect"));
    Step();  // the listener call and the reconnect run on the main thread
    Step();
    EXPECT_EQ(m_fake->connectCount(), 2u);
    EXPECT_THAT(m_states, ElementsAre(true, false, true));
    EXPECT_TRUE(manager->ConnectStatus());
    // The keep-alive starts over with the new connection and keeps one cadence.
    EXPECT_EQ(AliveCount(), 2u);
    // Sends at about 20 and 35 seconds follow the one at 5. Had the first loop gone on, its sends
    // at 15 and 30 would make the total 6.
    RunFor(30.1);
    EXPECT_EQ(AliveCount(), 4u);
}

TEST_F(MqttManagerTest, ADropDuringTheRestAfterConnectingRunsOneLoop) {
    AddManager();
    RunFor(0.5);
    // Refusing comes before the drop, so the reconnect fails and further attempts can be counted.
    m_fake->Refuse();
    m_fake->Drop();
    Step();
    EXPECT_EQ(m_fake->connectCount(), 2u);
    // Attempts stay two seconds apart: the loop that had connected is gone.
    RunFor(9.9);
    // After the first connect at 0, the new loop tries at about 0.5, 2.5, 4.5, 6.5 and 8.5
    // seconds, and its next try at 10.5 lies past the end. The replaced loop would have woken at 2
    // and added tries of its own.
    EXPECT_EQ(m_fake->connectCount(), 6u);
}

TEST_F(MqttManagerTest, AConnectionGoneBeforeItWasReportedIsAFailedAttempt) {
    m_fake->DropRightAfterNextConnect();
    AddManager();
    EXPECT_THAT(logs(), HasLog("mqtt connect error: the connection dropped as soon as it was made"));
    EXPECT_THAT(logs(), Not(HasLog("mqtt连接成功")));
    Step();
    // The state was false and stays false, so no listener is called.
    EXPECT_TRUE(m_states.empty());
    RunFor(2.1);
    EXPECT_EQ(m_fake->connectCount(), 2u);
    EXPECT_THAT(m_states, ElementsAre(true));
}

TEST_F(MqttManagerTest, SendingWhileDisconnectedDropsTheTextAndReconnects) {
    MqttManager* manager = AddManager();
    Step();
    m_fake->LoseSilently();
    manager->Send("kavrin/test", "lost");
    EXPECT_TRUE(m_fake->publicationsOn("kavrin/test").empty());
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "mqtt发送失败： 启动重连"));
    // Send was called on the main thread, so the new attempt ran inside it and no Step is needed.
    EXPECT_EQ(m_fake->connectCount(), 2u);
    // Works at once because that attempt has already succeeded; the first text is not sent again.
    manager->Send("kavrin/test", "kept");
    ASSERT_EQ(m_fake->publicationsOn("kavrin/test").size(), 1u);
    EXPECT_EQ(m_fake->publicationsOn("kavrin/test")[0].text, "kept");
}

TEST_F(MqttManagerTest, StopEndsTheConnectionForGood) {
    MqttManager* manager = AddManager();
    manager->AddMsgReceivedCallback("kavrin/x", [](const std::string&) {});
    Step();
    manager->Send("kavrin/last", "bye");
    manager->Stop();

    // What was sent before the stop went out before the disconnect.
    EXPECT_THAT(m_fake->events(), ElementsAre("publish " + Config::alive_topic(), "publish kavrin/last", "disconnect"));
    EXPECT_FALSE(m_fake->hasMessageHandler());
    EXPECT_EQ(MqttManager::Instance(), nullptr);
    EXPECT_EQ(manager->CallbackCount("kavrin/x"), 0u);
    EXPECT_FALSE(manager->canReconnect());
    EXPECT_FALSE(manager->isCheckAlive());
    Step();
    EXPECT_THAT(m_states, ElementsAre(true, false));

    // Finds no transport and asks for a reconnect, which is refused because the manager is
    // stopped.
    manager->Send("kavrin/late", "ignored");
    manager->Connect();
    // Long enough for a 2 second retry and a 15 second keep-alive to show up, had either survived.
    RunFor(20.0);
    EXPECT_EQ(m_fake->connectCount(), 1u);
    EXPECT_TRUE(m_fake->publicationsOn("kavrin/late").empty());
    EXPECT_EQ(AliveCount(), 1u);
}

TEST_F(MqttManagerTest, DisablingStopsAndSaysSo) {
    MqttManager* manager = AddManager();
    Step();
    manager->SetEnabled(false);
    EXPECT_THAT(logs(), HasLog("mqtt断开"));
    EXPECT_FALSE(m_fake->IsConnected());
    RunFor(10.0);
    EXPECT_EQ(m_fake->connectCount(), 1u);
}

TEST_F(MqttManagerTest, ReceivedTextGoesToTheCallbacksOfItsExactTopic) {
    MqttManager* manager = AddManager();
    std::vector<std::string> calls;
    std::mutex mutex;
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMain = true;
    auto record = [&](std::string tag) {
        // tag is captured by value, as the parameter of record is gone by the time the callback
        // runs.
        return [&, tag](const std::string& text) {
            std::lock_guard lock(mutex);
            offMain = offMain && std::this_thread::get_id() != mainThread;
            calls.push_back(tag + ":" + text);
        };
    };
    manager->AddMsgReceivedCallback("room/a", record("first"));
    auto second = manager->AddMsgReceivedCallback("room/a", record("second"));
    manager->AddMsgReceivedCallback("room/b", record("b"));

    m_fake->Deliver("room/a", "hello");
    // Logged like other received text, but the lookup by exact topic finds no callback.
    m_fake->Deliver("room/a/sub", "not an exact match");
    EXPECT_THAT(calls, ElementsAre("first:hello", "second:hello"));
    EXPECT_TRUE(offMain);
    EXPECT_THAT(logs(), HasLog("mqtt接收消息： hello"));
    EXPECT_THAT(logs(), HasLog("mqtt接收消息： not an exact match"));

    calls.clear();
    manager->RemoveMsgReceviedCallback("room/a", second);
    m_fake->Deliver("room/a", "one");
    EXPECT_THAT(calls, ElementsAre("first:one"));

    calls.clear();
    // The default id of 0 removes the whole entry of room/a; room/b keeps its callback.
    manager->RemoveMsgReceviedCallback("room/a");
    EXPECT_EQ(manager->CallbackCount("room/a"), 0u);
    m_fake->Deliver("room/a", "none");
    m_fake->Deliver("room/b", "still");
    EXPECT_THAT(calls, ElementsAre("b:still"));

    calls.clear();
    manager->RemoveALLCallback();
    m_fake->Deliver("room/b", "gone");
    EXPECT_TRUE(calls.empty());
}

TEST_F(MqttManagerTest, NothingIsReceivedWhileTheAppIsInTheBackground) {
    MqttManager* manager = AddManager();
    int calls = 0;
    manager->AddMsgReceivedCallback("room/a", [&](const std::string&) { ++calls; });

    engine::Application::SetPaused(true);
    EXPECT_TRUE(manager->isPause());
    m_fake->Deliver("room/a", "while paused");
    EXPECT_EQ(calls, 0);
    // The pause check comes before the log line, so the text leaves no trace there either.
    EXPECT_THAT(logs(), Not(HasLogContaining("while paused")));
    EXPECT_TRUE(manager->ConnectStatus());  // the connection itself stays

    engine::Application::SetPaused(false);
    m_fake->Deliver("room/a", "back");
    // One and not two: the text from the pause is not delivered later.
    EXPECT_EQ(calls, 1);
}

TEST_F(MqttManagerTest, SubscribingNeedsATopicAndAConnection) {
    m_fake->Refuse();
    MqttManager* manager = AddManager();
    // Ignored because the connection is down, and not made up for later; that is why the topic is
    // subscribed again below.
    manager->Subscribe("room/a");
    EXPECT_EQ(m_fake->subscribeCalls("room/a"), 0u);

    m_fake->Accept();
    RunFor(2.1);
    manager->Subscribe("");
    // Only this call reaches the fake, as the empty topic before it is ignored.
    manager->Subscribe("room/a");
    EXPECT_THAT(m_fake->subscriptions(), ElementsAre("room/a"));
    manager->UnSubscribe("room/a");
    EXPECT_TRUE(m_fake->subscriptions().empty());
}

}  // namespace
}  // namespace kavrin
