/*
 * These tests pin down the engine's lifetime and how its events are delivered.
 * FakeRtcEngine::Install supplies the factory, so it has to run before GetOrCreate can return an
 * engine. Raise stores events and Step runs the frame that hands them to the current handler, so
 * expectations placed before Step see nothing yet.
 */
#include "platform/rtc/rtc_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/rtc/fake_rtc_engine.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using namespace platform::rtc;
using testing::ElementsAre;

namespace {

class RtcEngineTest : public testing_support::EngineFixture {};

TEST_F(RtcEngineTest, TheProcessHasOneEngineMadeByTheInstalledFactory) {
    EXPECT_EQ(RtcEngine::GetOrCreate("app"), nullptr);  // no factory: no engine
    FakeRtcEngine::Install();
    EXPECT_EQ(RtcEngine::GetOrCreate(""), nullptr);
    std::shared_ptr<RtcEngine> engine = RtcEngine::GetOrCreate("app");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->appId(), "app");
    // A second id does not make or rename an engine; the existing one comes back.
    EXPECT_EQ(RtcEngine::GetOrCreate("other"), engine);
    EXPECT_EQ(RtcEngine::Query(), engine);

    std::weak_ptr<RtcEngine> weak = engine;
    // The test drops its own reference first, so the expired weak pointer proves that Destroy
    // released the last owner.
    engine.reset();
    RtcEngine::Destroy();
    EXPECT_EQ(RtcEngine::Query(), nullptr);
    EXPECT_TRUE(weak.expired());
}

TEST_F(RtcEngineTest, EventsArriveOnTheNextFrameInTheOrderTheyHappened) {
    FakeRtcEngine::Install();
    // The returned shared pointer dies with this statement; the raw pointer stays valid because
    // the process-wide owner keeps the engine until Destroy.
    auto* engine = static_cast<FakeRtcEngine*>(RtcEngine::GetOrCreate("app").get());
    std::vector<std::string> seen;
    RtcEventHandler handler;
    handler.onUserJoined = [&](uint32_t uid, int) { seen.push_back("joined " + std::to_string(uid)); };
    handler.onUserOffline = [&](uint32_t uid, UserOfflineReason r) {
        seen.push_back("offline " + std::to_string(uid) + " " + ToString(r));
    };
    engine->SetEventHandler(handler);
    engine->Raise([](const RtcEventHandler& h) { h.onUserJoined(7, 0); });
    engine->Raise([](const RtcEventHandler& h) { h.onUserOffline(7, UserOfflineReason::Dropped); });
    EXPECT_TRUE(seen.empty());
    Step();
    EXPECT_THAT(seen, ElementsAre("joined 7", "offline 7 Dropped"));
    Step();
    EXPECT_EQ(seen.size(), 2u);  // delivered once
}

TEST_F(RtcEngineTest, AHandlerThatGoesAwayMidBatchGetsNoMoreEvents) {
    FakeRtcEngine::Install();
    auto* engine = static_cast<FakeRtcEngine*>(RtcEngine::GetOrCreate("app").get());
    int first = 0, second = 0;
    RtcEventHandler a;
    a.onUserJoined = [&](uint32_t, int) {
        ++first;
        RtcEventHandler b;
        b.onUserJoined = [&](uint32_t, int) { ++second; };
        // The swap happens while event 1 is being delivered, so event 2 of the same batch must
        // reach b: first stays 1 and second becomes 1.
        engine->SetEventHandler(b);
    };
    engine->SetEventHandler(a);
    engine->Raise([](const RtcEventHandler& h) { h.onUserJoined(1, 0); });
    engine->Raise([](const RtcEventHandler& h) { h.onUserJoined(2, 0); });
    Step();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(RtcEngineTest, AnEventMayDestroyTheEngine) {
    FakeRtcEngine::Install();
    auto* engine = static_cast<FakeRtcEngine*>(RtcEngine::GetOrCreate("app").get());
    int calls = 0;
    RtcEventHandler h;
    h.onUserJoined = [&](uint32_t, int) {
        ++calls;
        // Runs once per event, so the second call finds no engine left and must be harmless. The
        // raw engine pointer is dangling from here on.
        RtcEngine::Destroy();
    };
    engine->SetEventHandler(h);
    engine->Raise([](const RtcEventHandler& e) { e.onUserJoined(1, 0); });
    engine->Raise([](const RtcEventHandler& e) { e.onUserJoined(2, 0); });
    Step();
    Step();
    EXPECT_EQ(RtcEngine::Query(), nullptr);
    EXPECT_EQ(calls, 2);  // the batch under way still goes to its handler
}

}  // namespace
