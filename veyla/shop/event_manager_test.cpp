/*
 * Exercises EventManager's rules for storing, matching, dispatching and removing callbacks under
 * an event name. The Listener objects append to one vector in the fixture, so an expectation on
 * that vector checks both the number and the order of calls. Registrations go through static
 * functions and several tests leave entries under "E" that point at their own locals, so the tests
 * depend on the registrations being cleared between them.
 */
#include "veyla/shop/event_manager.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/shop/event_manager_type.h"

namespace veyla {
namespace {

using ::testing::ElementsAre;

// The vector is borrowed, not owned. Each method writes a different form of the id, so the log
// shows which listener ran and through which method.
struct Listener {
    std::vector<std::string>* calls;
    std::string id;
    void OnEvent() { calls->push_back(id); }
    void OnOther() { calls->push_back(id + "-other"); }
    void OnText(const std::string& text) { calls->push_back(id + ":" + text); }
};

class Receiver : public engine::Component {
public:
    int count = 0;
    void OnEvent() { ++count; }
};

class EventManagerTest : public testing_support::EngineFixture {
protected:
    std::vector<std::string> calls;
};

TEST_F(EventManagerTest, DispatchesInOrderAndTwiceRegisteredRunsTwice) {
    Listener a{&calls, "a"}, b{&calls, "b"};
    EventManager::AddEvent("E", EventCallback(&a, &Listener::OnEvent));
    EventManager::AddEvent("E", EventCallback(&b, &Listener::OnEvent));
    EventManager::AddEvent("E", EventCallback(&a, &Listener::OnEvent));
    EventManager::DispatchEvent("E");
    EXPECT_THAT(calls, ElementsAre("a", "b", "a"));
}

TEST_F(EventManagerTest, RemovingWithAFreshCallbackRemovesTheFirstMatchOnly) {
    Listener a{&calls, "a"}, b{&calls, "b"};
    EventManager::AddEvent("E", EventCallback(&a, &Listener::OnEvent));
    EventManager::AddEvent("E", EventCallback(&a, &Listener::OnOther));
    EventManager::AddEvent("E", EventCallback(&b, &Listener::OnEvent));
    EventManager::AddEvent("E", EventCallback(&a, &Listener::OnEvent));
    // This callback is a new object, so the match has to come from target and method together. Of
    // a, a-other, b, a only the first entry goes; a-other has the same target but another method
    // and stays.
    EventManager::RemoveEvent("E", EventCallback(&a, &Listener::OnEvent));
    EventManager::DispatchEvent("E");
    EXPECT_THAT(calls, ElementsAre("a-other", "b", "a"));
}

TEST_F(EventManagerTest, RemovingTheLastCallbackRemovesTheName) {
    Listener a{&calls, "a"};
    EventManager::AddEvent(EventManagerType::LoadAssetComplete, EventCallback(&a, &Listener::OnEvent));
    EventManager::RemoveEvent(EventManagerType::LoadAssetComplete, EventCallback(&a, &Listener::OnEvent));
    EXPECT_FALSE(EventManager::HasEvent(EventManagerType::LoadAssetComplete));
    // Removing or dispatching a name that was never added must do nothing.
    EventManager::RemoveEvent("unknown", EventCallback(&a, &Listener::OnEvent));
    EventManager::DispatchEvent("unknown");
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventManagerTest, OneArgumentCallbacksGetTheArgument) {
    Listener a{&calls, "a"};
    EventManager::AddEvent<std::string>(EventManagerType::ShopChangeEvent,
                                        EventCallbackOf<std::string>(&a, &Listener::OnText));
    EventManager::DispatchEvent<std::string>(EventManagerType::ShopChangeEvent, std::string("Shop A;0"));
    EXPECT_THAT(calls, ElementsAre("a:Shop A;0"));
    // A dispatch without argument does not reach it.
    EventManager::DispatchEvent(EventManagerType::ShopChangeEvent);
    EXPECT_EQ(calls.size(), 1u);
    // The mismatched dispatch is not silent: it skips the callback and leaves a log entry.
    EXPECT_THAT(logs(), testing_support::HasLogContaining("takes another argument"));
}

TEST_F(EventManagerTest, TaggedCallbacksAndDestroyedOwners) {
    int tagged = 0;
    int owner = 0;
    // A lambda cannot be compared with another, so the owner's address and the tag "count"
    // identify this callback. The removal below therefore works with a different, empty lambda.
    EventManager::AddEvent("E", EventCallback(&owner, "count", [&] { ++tagged; }));
    auto* go = engine::GameObject::Create("R");
    auto* receiver = go->AddComponent<Receiver>();
    EventManager::AddEvent("E", EventCallback(receiver, &Receiver::OnEvent));
    EventManager::DispatchEvent("E");
    EXPECT_EQ(tagged, 1);
    EXPECT_EQ(receiver->count, 1);
    engine::DestroyImmediate(go);
    EventManager::DispatchEvent("E");  // must not touch the destroyed receiver
    EXPECT_EQ(tagged, 2);
    EventManager::RemoveEvent("E", EventCallback(&owner, "count", [] {}));
    // The one entry left is the destroyed receiver's: dispatch skips it but does not take it out
    // of the count.
    EXPECT_EQ(EventManager::CallbackCount("E"), 1u);
}

}  // namespace
}  // namespace veyla
