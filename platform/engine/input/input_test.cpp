/*
 * These tests drive Input through InputSimulator: they queue events, advance frames with Step and
 * check what the getters report. They cover the one-event-per-source rule, dropped events,
 * one-frame edges, injection from another thread, listener order and reset. Two further tests
 * exercise Signal on its own, without stepping frames, for faulty handlers and for removal during
 * an emission.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/input/input.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/input/signal.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using engine::Input;
using engine::InputSimulator;
using engine::KeyCode;
using engine::TouchPhase;
using engine::Vector2;

namespace {

class InputTest : public testing_support::EngineFixture {};

TEST_F(InputTest, TouchGoesThroughItsPhasesOneFramePerEvent) {
    InputSimulator::TouchDown(0, {100, 200});
    InputSimulator::TouchMove(0, {110, 205});
    InputSimulator::TouchUp(0);
    EXPECT_EQ(Input::touchCount(), 0);  // nothing before the next frame

    struct Seen {
        TouchPhase phase;
        Vector2 position, delta;
    };
    std::vector<Seen> seen;
    for (int i = 0; i < 5; ++i) {
        Step();
        if (Input::touchCount() == 0) {
            // A frame without touches is recorded with position (-1, -1), which tells it apart
            // from a real canceled touch.
            seen.push_back({TouchPhase::Canceled, {-1, -1}, {}});
            continue;
        }
        auto t = Input::GetTouch(0);
        EXPECT_EQ(t.fingerId, 0);
        seen.push_back({t.phase, t.position, t.deltaPosition});
    }
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].phase, TouchPhase::Began);
    EXPECT_EQ(seen[0].delta, Vector2::zero);
    EXPECT_EQ(seen[1].phase, TouchPhase::Moved);
    EXPECT_EQ(seen[1].position, Vector2(110, 205));
    EXPECT_EQ(seen[1].delta, Vector2(10, 5));
    EXPECT_EQ(seen[2].phase, TouchPhase::Ended);
    // The up carried no position, so the touch ended at (110, 205) without moving.
    EXPECT_EQ(seen[2].delta, Vector2::zero);
    EXPECT_EQ(seen[3].position, Vector2(-1, -1));  // gone
    EXPECT_EQ(InputSimulator::pending(), 0u);
}

TEST_F(InputTest, UntouchedFingerIsStationaryAndFingersKeepTheirOrder) {
    InputSimulator::TouchDown(3, {10, 10});
    Step();
    InputSimulator::TouchDown(1, {50, 50});
    // Different fingers are separate sources, so this move and the down of finger 1 apply in the
    // same frame. Finger 3 stays at index 0 because it went down first, not because of its id.
    InputSimulator::TouchMove(3, {20, 10});
    Step();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
    Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2::zero);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    InputSimulator::TouchCancel(3);
    Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
}

TEST_F(InputTest, MeaninglessTouchEventsAreDroppedWithAWarning) {
    InputSimulator::TouchMove(7, {1, 1});
    InputSimulator::TouchDown(2, {1, 1});
    Step();
    // The second down is dropped whole, which is why the position checked below is still (1, 1)
    // and not (5, 5).
    InputSimulator::TouchDown(2, {5, 5});
    Step();
    EXPECT_THAT(logs(), testing_support::HasLogContaining("finger 7 is not down"));
    EXPECT_THAT(logs(), testing_support::HasLogContaining("finger 2 went down while already down"));
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(1, 1));
}

TEST_F(InputTest, MouseButtonsReportDownAndUpForOneFrame) {
    InputSimulator::MouseDown(0, Vector2(30, 40));
    // Queued together with the press but sharing the mouse's slot, so the release shows up only
    // after the second Step.
    InputSimulator::MouseUp(0);
    Step();
    EXPECT_TRUE(Input::mousePresent());
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::mousePosition(), engine::Vector3(30, 40, 0));
    Step();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    Step();
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    InputSimulator::Scroll({0, 2});
    Step();
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 2));
    // Scroll is a per-frame delta and falls back to zero without a new event.
    Step();
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2::zero);
}

TEST_F(InputTest, BackKeyIsDownForExactlyOneFrame) {
    InputSimulator::PressBackKey();
    // The second press has to wait for the first release: down in frame 0, up in 1, down in 2, up
    // in 3, and nothing in frames 4 and 5.
    InputSimulator::PressBackKey();
    int downs = 0, frames = 0;
    for (; frames < 6; ++frames) {
        Step();
        if (Input::GetKeyDown(KeyCode::Escape)) ++downs;
        if (frames == 0) {
            EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
        }
        if (frames == 1) {
            EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
        }
    }
    // Two presses are two separate key-downs, each followed by its release.
    EXPECT_EQ(downs, 2);
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
}

TEST_F(InputTest, EventsInjectedFromAnotherThreadArrive) {
    std::thread t([] { InputSimulator::TouchDown(0, {5, 6}); });
    // Joining first guarantees that the event is in the queue before any frame is stepped.
    t.join();
    Step();  // the hook is ensured through the main-thread queue at the latest here
    if (Input::touchCount() == 0) Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(5, 6));
}

TEST_F(InputTest, FrameListenersRunInOrderAfterInputIsApplied) {
    std::vector<std::string> order;
    // Registered in the reverse of the expected order. The digit is the touch count each listener
    // sees, so "a1", "b1" shows both the sorting and that the touch was applied beforehand.
    auto a = Input::AddFrameListener(50, [&] { order.push_back("b" + std::to_string(Input::touchCount())); });
    auto b = Input::AddFrameListener(-5, [&] { order.push_back("a" + std::to_string(Input::touchCount())); });
    InputSimulator::TouchDown(0, {1, 1});
    Step();
    // Listeners outlive a reset and these capture a local by reference, so they must be removed
    // before the test returns. The second Step shows that they no longer run.
    Input::RemoveFrameListener(a);
    Input::RemoveFrameListener(b);
    Step();
    EXPECT_THAT(order, testing::ElementsAre("a1", "b1"));
}

TEST_F(InputTest, ResetDropsStateAndQueuedEvents) {
    InputSimulator::TouchDown(0, {1, 1});
    Step();
    // Left in the queue without a Step, so the reset must discard a waiting event as well as the
    // touch already applied.
    InputSimulator::KeyDown(KeyCode::A);
    engine::Engine::Get().Reset();
    Step();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_FALSE(Input::anyKey());
    // The hook was installed again by the reset: new events still arrive.
    InputSimulator::TouchDown(0, {2, 2});
    Step();
    EXPECT_EQ(Input::touchCount(), 1);
}

TEST(SignalTest, HandlersRunInOrderAndSurviveEachOthersFaults) {
    engine::Signal<int> signal;
    std::vector<int> calls;
    auto t1 = signal.Subscribe([&](int v) { calls.push_back(v); });
    // Declared before subscribing so that the handler can capture it by reference; it holds the
    // real token by the time the handler runs.
    engine::SubscriptionToken t2 = 0;
    t2 = signal.Subscribe([&](int v) {
        calls.push_back(v * 10);
        // The emission's snapshot shares ownership of the entry, so the running handler is not
        // destroyed by its own removal.
        signal.Unsubscribe(t2);  // removing itself while being called
        throw std::runtime_error("faulty handler");
    });
    signal.Subscribe([&](int v) { calls.push_back(v * 100); });
    EXPECT_EQ(signal.Subscribe(nullptr), 0u);
    signal.Emit(1);
    signal.Emit(2);
    // The first emission reaches all three handlers despite the throw, giving 1, 10, 100. The
    // second skips the removed one, giving 2, 200.
    EXPECT_THAT(calls, testing::ElementsAre(1, 10, 100, 2, 200));
    EXPECT_TRUE(signal.Unsubscribe(t1));
    EXPECT_FALSE(signal.Unsubscribe(t1));
    EXPECT_FALSE(signal.Unsubscribe(t2));
    // Only the third handler is left: the other two were removed and the null one was not stored.
    EXPECT_EQ(signal.size(), 1u);
}

TEST(SignalTest, HandlerRemovedDuringEmissionIsNotCalledLaterInIt) {
    engine::Signal<> signal;
    int second = 0;
    engine::SubscriptionToken t2 = 0;
    // Runs first and removes the second handler before its turn. That entry is still in the
    // snapshot, but Emit skips it because it is no longer alive.
    signal.Subscribe([&] { signal.Unsubscribe(t2); });
    t2 = signal.Subscribe([&] { ++second; });
    signal.Emit();
    EXPECT_EQ(second, 0);
}

}  // namespace
