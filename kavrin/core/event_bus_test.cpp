/*
 * Exercises the bus through its public static methods: id format, payload delivery and order,
 * rejected unsubscriptions, changes made during a publish, and the reset through Statics.
 * Callbacks record into locals captured by reference, and the expectations then compare those
 * records with the bus's return values.
 */
#include "kavrin/core/event_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/statics.h"
#include "testing/engine_fixture.h"

namespace {

using kavrin::EventBus;
using testing::ElementsAre;

class EventBusTest : public testing_support::EngineFixture {};

TEST_F(EventBusTest, IdsAreFreshVersionFourGuidsInTextForm) {
    // The fixed 4 opens the third group, and the fourth group starts with 8, 9, a or b.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    // Odd rounds subscribe to UserJoin and even ones to UserQuit, so the final count also proves
    // that ids do not repeat across events.
    for (int i = 0; i < 200; ++i) {
        std::string id =
            EventBus::subscribe(i % 2 ? "UserJoin" : "UserQuit", [](const std::any&) {});
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200u);
}

TEST_F(EventBusTest, PublishDeliversThePayloadToSubscribersInOrder) {
    std::vector<std::string> seen;
    EventBus::subscribe("ShareingChanged", [&](const std::any& payload) {
        // any_cast throws unless the payload holds exactly a bool, so this also checks the type
        // that arrives.
        seen.push_back(std::any_cast<bool>(payload) ? "a:true" : "a:false");
    });
    EventBus::subscribe("ShareingChanged", [&](const std::any& payload) {
        seen.push_back(payload.has_value() ? "b:value" : "b:none");
    });
    EventBus::subscribe("MasterChanged", [&](const std::any& payload) {
        seen.push_back(payload.has_value() ? "master:value" : "master:none");
    });

    EXPECT_TRUE(EventBus::publish("ShareingChanged", true));
    EXPECT_TRUE(EventBus::publish("MasterChanged"));
    EXPECT_FALSE(EventBus::publish("ChannelModeChanged"));  // nobody ever subscribed
    EXPECT_THAT(seen, ElementsAre("a:true", "b:value", "master:none"));
}

TEST_F(EventBusTest, UnsubscribeRejectsEmptyAndUnknownIdsAndChangesNothing) {
    int calls = 0;
    std::string id = EventBus::subscribe("UserJoin", [&](const std::any&) { ++calls; });

    EXPECT_FALSE(EventBus::unSubscribe("UserJoin", ""));
    EXPECT_FALSE(EventBus::unSubscribe("UserQuit", id));  // no such event
    // A well-formed id that was never issued, so the refusal comes from the lookup and not from
    // the format.
    EXPECT_FALSE(EventBus::unSubscribe("UserJoin", "00000000-0000-4000-8000-000000000000"));
    EXPECT_TRUE(EventBus::publish("UserJoin"));
    EXPECT_EQ(calls, 1);

    EXPECT_TRUE(EventBus::unSubscribe("UserJoin", id));
    EXPECT_FALSE(EventBus::unSubscribe("UserJoin", id));
    // The event is still known after its last subscriber left: true, nobody called.
    EXPECT_TRUE(EventBus::publish("UserJoin"));
    EXPECT_EQ(calls, 1);
}

TEST_F(EventBusTest, SubscribersChangingTheBusDuringPublishSeeTheSnapshot) {
    std::vector<std::string> seen;
    // Still empty when the first callback captures it by reference; it is read only once
    // publishing starts, after the assignment below.
    std::string second;
    EventBus::subscribe("CameraChanged", [&](const std::any&) {
        seen.push_back("first");
        EventBus::unSubscribe("CameraChanged", second);
        EventBus::subscribe("CameraChanged", [&](const std::any&) { seen.push_back("late"); });
    });
    second =
        EventBus::subscribe("CameraChanged", [&](const std::any&) { seen.push_back("second"); });

    EXPECT_TRUE(EventBus::publish("CameraChanged"));
    // The removed subscriber still had this call; the new one waits for the next.
    EXPECT_THAT(seen, ElementsAre("first", "second"));
    seen.clear();
    // This round adds another "late" subscriber, but the snapshot holds only the one from the
    // first round, so "late" appears once.
    EXPECT_TRUE(EventBus::publish("CameraChanged"));
    EXPECT_THAT(seen, ElementsAre("first", "late"));
}

TEST_F(EventBusTest, StaticsResetForgetsEveryEvent) {
    int calls = 0;
    EventBus::subscribe("FloatWindow", [&](const std::any&) { ++calls; });
    engine::Statics::ResetAll();
    // False, where an event that merely lost its subscribers would give true: the entry itself is
    // gone.
    EXPECT_FALSE(EventBus::publish("FloatWindow"));
    EXPECT_EQ(calls, 0);
}

}  // namespace
