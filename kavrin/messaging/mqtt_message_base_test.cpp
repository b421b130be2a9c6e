/*
 * Checks how a handler keeps its topics in step with the connection, against a fake transport that
 * MqttManager gets through transportFactory. The fixture sets that factory before any manager
 * exists. Apart from the case without a manager, tests create the manager, add a handler to the
 * same object and compare what the fake saw with what manager and handler recorded. Received texts
 * reach the handler on the main thread, so a test must step the engine before it looks for them.
 */
#include "kavrin/messaging/mqtt_message_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/messaging/fake_mqtt_transport.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"

namespace kavrin {
namespace {

using fakes::FakeMqttTransport;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Listens on two topics; a third Add of the first one must change nothing.
class TwoTopicHandler : public MqttMessageBase {
public:
    void Subscribe() override {
        // The callback holds the gate, not the handler itself, because the handler may be
        // destroyed while the transport still delivers.
        auto g = gate();
        Add("room/a", [g](const std::string& text) {
            // The text is copied into the queued work, since the work runs later, when the
            // delivered reference may have ended.
            PostToMain<TwoTopicHandler>(g, [text](TwoTopicHandler& self) { self.received.push_back(text); });
        });
        Add("room/b", [](const std::string&) {});
        Add("room/a", [](const std::string&) { ADD_FAILURE() << "a second callback for room/a"; });
    }
    void OnConnectChanged(bool connected) override {
        changes.push_back(connected);
        MqttMessageBase::OnConnectChanged(connected);
    }

    std::vector<std::string> received;
    std::vector<bool> changes;
};

class MqttMessageBaseTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ChannelManager::Me.id = 42;
        ChannelManager::Channel.code = "A1";
        MqttManager::transportFactory = [this] { return m_fake; };
    }

    MqttManager* AddManager() {
        m_object = engine::GameObject::Create("MqttManager");
        MqttManager* manager = m_object->AddComponent<MqttManager>();
        // This step brings the connection up; handlers added afterwards are expected to subscribe
        // at once, without another step.
        Step();
        return manager;
    }

    std::shared_ptr<FakeMqttTransport> m_fake = std::make_shared<FakeMqttTransport>();
    engine::GameObject* m_object = nullptr;
};

TEST_F(MqttMessageBaseTest, AHandlerWithoutTransportDisablesItself) {
    auto* handler = engine::GameObject::Create("Handler")->AddComponent<TwoTopicHandler>();
    // No step is needed: adding the component enables it, and that already runs Init.
    EXPECT_FALSE(handler->enabled());
    EXPECT_EQ(handler->mqtt(), nullptr);
    EXPECT_THAT(handler->messages(), IsEmpty());
}

TEST_F(MqttMessageBaseTest, SubscribesOnceWhenEnabledWhileConnected) {
    MqttManager* manager = AddManager();
    auto* handler = m_object->AddComponent<TwoTopicHandler>();

    EXPECT_THAT(m_fake->subscriptions(), UnorderedElementsAre("room/a", "room/b"));
    EXPECT_EQ(m_fake->subscribeCalls("room/a"), 1u);
    EXPECT_EQ(manager->CallbackCount("room/a"), 1u);
    EXPECT_EQ(handler->messages().size(), 2u);

    m_fake->Deliver("room/a", "hi");
    EXPECT_THAT(handler->received, IsEmpty());  // queued for the main thread
    Step();
    EXPECT_THAT(handler->received, ElementsAre("hi"));
}

TEST_F(MqttMessageBaseTest, FollowsTheConnectionDownAndUpAgain) {
    MqttManager* manager = AddManager();
    auto* handler = m_object->AddComponent<TwoTopicHandler>();

    // Refusing before dropping keeps a retry in the next step from succeeding and adding a true to
    // changes.
    m_fake->Refuse();
    m_fake->Drop();
    Step();
    // There is no leading true, because enabling a handler on a live connection subscribes
    // directly and does not pass through OnConnectChanged.
    EXPECT_THAT(handler->changes, ElementsAre(false));
    EXPECT_THAT(handler->messages(), IsEmpty());
    EXPECT_EQ(manager->CallbackCount("room/a"), 0u);

    // While down, a topic is recorded but not subscribed at the broker.
    handler->Subscribe();
    EXPECT_EQ(handler->messages().size(), 2u);
    EXPECT_EQ(m_fake->subscribeCalls("room/a"), 1u);
    // The records must go before the reconnect: Add ignores a recorded topic, so the topics would
    // otherwise stay unsubscribed at the broker.
    handler->UnSubscribe();

    m_fake->Accept();
    RunFor(2.1);
    EXPECT_THAT(handler->changes, ElementsAre(false, true));
    EXPECT_THAT(m_fake->subscriptions(), UnorderedElementsAre("room/a", "room/b"));
    // One call came from enabling and one from the reconnect; the Subscribe made while down added
    // none.
    EXPECT_EQ(m_fake->subscribeCalls("room/a"), 2u);
    EXPECT_EQ(manager->CallbackCount("room/a"), 1u);
}

TEST_F(MqttMessageBaseTest, DisablingDropsTheTopicsAndTheListener) {
    MqttManager* manager = AddManager();
    auto* handler = m_object->AddComponent<TwoTopicHandler>();
    handler->SetEnabled(false);

    EXPECT_THAT(m_fake->subscriptions(), IsEmpty());
    EXPECT_EQ(manager->CallbackCount("room/a"), 0u);
    m_fake->Drop();
    RunFor(0.5);
    EXPECT_THAT(handler->changes, IsEmpty());
}

TEST_F(MqttMessageBaseTest, RemembersTheBackground) {
    AddManager();
    auto* handler = m_object->AddComponent<TwoTopicHandler>();
    engine::Application::SetPaused(true);
    EXPECT_TRUE(handler->isAppPasue());
    engine::Application::SetPaused(false);
    EXPECT_FALSE(handler->isAppPasue());
}

TEST_F(MqttMessageBaseTest, WorkQueuedForADestroyedHandlerIsSkipped) {
    AddManager();
    auto* handler = m_object->AddComponent<TwoTopicHandler>();
    auto g = handler->gate();
    int runs = 0;
    MqttMessageBase::PostToMain<TwoTopicHandler>(g, [&](TwoTopicHandler&) { ++runs; });
    // Destroying before the step leaves the work queued with a gate that is still alive but whose
    // handler reference is empty.
    engine::DestroyImmediate(handler);
    Step();
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace kavrin
