/*
 * Drives the recognizer with simulated touches and compares the gestures it raises with exact
 * lists of types. The fixture records the events of all nine signals in one vector, so an
 * unexpected extra event fails a test just as a missing one does. Queued events of one finger take
 * successive frames, while those of different fingers can share a frame, so the placing of Step
 * and Flush between injections decides what the recognizer sees together. A derived fixture adds a
 * UI picker for the tests about gestures over UI.
 */
#include "platform/engine/input/gesture_recognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "testing/engine_fixture.h"

using engine::Gesture;
using engine::GestureEvents;
using engine::GestureRecognizer;
using engine::GestureType;
using engine::InputSimulator;
using engine::Vector2;

namespace {

class GestureTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        for (auto* s : {&GestureEvents::OnSimpleTap, &GestureEvents::OnDragStart,
                        &GestureEvents::OnDrag, &GestureEvents::OnDragEnd,
                        &GestureEvents::OnTouchStart2Fingers, &GestureEvents::OnDrag2Fingers,
                        &GestureEvents::OnTouchUp2Fingers, &GestureEvents::OnPinch,
                        &GestureEvents::OnTwist}) {
            // The handler captures this fixture, so the subscription must not be used after the
            // fixture is gone.
            s->Subscribe([this](const Gesture& g) { events.push_back(g); });
        }
    }
    // The picker survives Engine::Reset, so it is removed here; otherwise the next test would
    // inherit it.
    void TearDown() override {
        GestureRecognizer::SetUIPicker(nullptr);
        EngineFixture::TearDown();
    }

    std::vector<GestureType> Types() const {
        std::vector<GestureType> out;
        for (const auto& g : events) out.push_back(g.type);
        return out;
    }
    // Runs frames until every injected event has been applied, plus one.
    void Flush() {
        while (InputSimulator::pending() > 0) Step();
        // The extra frame shows up events raised late, and after a two-finger release it gives the
        // recognizer the empty frame it needs before a new touch counts.
        Step();
    }

    // Events in the order raised, across all signals; tests clear it between phases to look at one
    // step at a time.
    std::vector<Gesture> events;
};

TEST_F(GestureTest, QuickTouchWithinThresholdIsATap) {
    InputSimulator::TouchDown(0, {100, 100});
    InputSimulator::TouchMove(0, {104, 103});  // 5 px: still a tap
    InputSimulator::TouchUp(0);
    Flush();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::Tap));
    const Gesture& g = events[0];
    EXPECT_EQ(static_cast<int>(g.type), 4);
    EXPECT_EQ(g.fingerIndex, 0);
    // The lifting finger still counts as a touch in its last frame.
    EXPECT_EQ(g.touchCount, 1);
    EXPECT_EQ(g.position, Vector2(104, 103));
    EXPECT_EQ(g.startPosition, Vector2(100, 100));
    EXPECT_FALSE(g.isOverGui);
    // Down, move and up take one frame each, so the lift comes two frames of 1/60 second after the
    // touch, about 0.033 s and well below the 0.3 s limit.
    EXPECT_NEAR(g.actionTime, 2.0 / 60.0, 1e-4);
}

TEST_F(GestureTest, LongPressIsNoTap) {
    InputSimulator::TouchDown(0, {100, 100});
    Step();
    // The finger never moves, so time alone rules out the tap: 0.4 s is more than the default 0.3
    // s.
    RunFor(0.4);
    InputSimulator::TouchUp(0);
    Flush();
    EXPECT_TRUE(events.empty());
}

TEST_F(GestureTest, MovingBeyondThresholdDragsAndNeverTaps) {
    // A finger id other than 0 shows that the id is carried through to each event.
    InputSimulator::TouchDown(2, {100, 100});
    InputSimulator::TouchMove(2, {108, 100});  // within the threshold: nothing yet
    InputSimulator::TouchMove(2, {120, 100});  // beyond it: the drag starts
    InputSimulator::TouchMove(2, {130, 110});
    InputSimulator::TouchUp(2);
    Flush();
    // The moves lie 8, 20 and about 32 pixels from the start. The second passes the limit of 10
    // and gives DragStart alone, the third gives DragMove, and the lift adds no movement, so
    // DragEnd follows directly.
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::DragStart, GestureType::DragMove,
                                              GestureType::DragEnd));
    EXPECT_EQ(events[0].position, Vector2(120, 100));
    EXPECT_EQ(events[1].deltaPosition, Vector2(10, 10));
    EXPECT_EQ(static_cast<int>(events[1].type), 13);
    EXPECT_EQ(events[2].position, Vector2(130, 110));
    EXPECT_EQ(static_cast<int>(events[2].type), 14);
    for (const auto& g : events) {
        EXPECT_EQ(g.fingerIndex, 2);
        EXPECT_EQ(g.startPosition, Vector2(100, 100));
    }
}

TEST_F(GestureTest, RestingDuringADragRaisesNoMoveAndCancelEndsIt) {
    InputSimulator::TouchDown(0, {0, 0});
    // A single jump of 50 pixels starts the drag, and no further move is injected, so no DragMove
    // is due in the frames that follow.
    InputSimulator::TouchMove(0, {50, 0});
    Flush();
    Step();
    Step();
    // A cancelled touch takes the same path as a lifted one when it is dragging, so the drag is
    // closed for its handlers.
    InputSimulator::TouchCancel(0);
    Flush();
    EXPECT_THAT(Types(), testing::ElementsAre(GestureType::DragStart, GestureType::DragEnd));
}

TEST_F(GestureTest, TwoFingersPinchTwistAndRelease) {
    InputSimulator::TouchDown(0, {100, 100});
    // Both fingers land in the same frame, so the pair starts at once and no single finger is
    // tracked before it.
    InputSimulator::TouchDown(1, {200, 100});
    Step();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerStart));
    EXPECT_EQ(events[0].position, Vector2(150, 100));
    EXPECT_EQ(events[0].touchCount, 2);
    EXPECT_EQ(static_cast<int>(events[0].type), 15);

    // Spread apart by 20 px along the line: pinch +20, no twist.
    events.clear();
    InputSimulator::TouchMove(0, {90, 100});
    InputSimulator::TouchMove(1, {210, 100});
    Step();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerDrag, GestureType::Pinch));
    // The line grows from 100 to 120 pixels. Both ends move by 10 in opposite directions, so the
    // centre stays at (150, 100) and the drag delta is zero.
    EXPECT_NEAR(events[1].deltaPinch, 20.0f, 1e-4);
    EXPECT_EQ(static_cast<int>(events[1].type), 25);
    EXPECT_EQ(events[0].deltaPosition, Vector2::zero);

    // Turn the line by 90 degrees counter-clockwise around the centre (150, 100):
    // same length, so twist +90 and no pinch.
    events.clear();
    // The line turns from (120, 0) to (0, 120). Lengths along the axes come out exact, which
    // matters because a pinch is raised for any difference other than zero.
    InputSimulator::TouchMove(0, {150, 40});
    InputSimulator::TouchMove(1, {150, 160});
    Step();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerDrag, GestureType::Twist));
    EXPECT_NEAR(events[1].twistAngle, 90.0f, 1e-3);
    EXPECT_EQ(static_cast<int>(events[1].type), 23);

    // Both move by (10, -4): a two-finger drag of that delta.
    events.clear();
    // The centre goes from (150, 100) to (160, 96) and the line stays (0, 120), so neither pinch
    // nor twist accompanies the drag.
    InputSimulator::TouchMove(0, {160, 36});
    InputSimulator::TouchMove(1, {160, 156});
    Step();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerDrag));
    EXPECT_EQ(events[0].deltaPosition, Vector2(10, -4));
    EXPECT_EQ(static_cast<int>(events[0].type), 16);
    EXPECT_EQ(events[0].fingerIndex, -1);

    // Resting fingers still report the two-finger drag (with no movement).
    events.clear();
    Step();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerDrag));
    EXPECT_EQ(events[0].deltaPosition, Vector2::zero);

    // Lifting one finger releases; the remaining one taps nothing when it lifts.
    events.clear();
    InputSimulator::TouchUp(1);
    Step();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerRelease));
    EXPECT_EQ(static_cast<int>(events[0].type), 17);
    events.clear();
    // The release left the recognizer waiting for an empty screen, so this finger was never taken
    // up as a single touch and its quick lift is no tap.
    InputSimulator::TouchUp(0);
    Flush();
    EXPECT_TRUE(events.empty());
}

TEST_F(GestureTest, TwistClockwiseIsNegative) {
    InputSimulator::TouchDown(0, {0, 0});
    InputSimulator::TouchDown(1, {100, 0});
    Step();
    events.clear();
    // Finger 1 goes down and round by 30 degrees clockwise about finger 0.
    float rad = -30.0f * engine::Mathf::Deg2Rad;
    // Finger 1 moves to about (86.6, -50). With y pointing up, a lower y means a clockwise turn.
    InputSimulator::TouchMove(1, {100 * std::cos(rad), 100 * std::sin(rad)});
    Step();
    // Contains is used instead of an exact list because rounding in the sine and cosine may change
    // the length slightly and raise a tiny pinch as well.
    ASSERT_THAT(Types(), testing::Contains(GestureType::Twist));
    for (const auto& g : events) {
        if (g.type == GestureType::Twist) {
            EXPECT_NEAR(g.twistAngle, -30.0f, 1e-3);
        }
        if (g.type == GestureType::Pinch) {
            EXPECT_NEAR(g.deltaPinch, 0.0f, 1e-3) << "pure rotation pinched";
        }
    }
}

TEST_F(GestureTest, SecondFingerEndsTheOneFingerDragWithoutTap) {
    InputSimulator::TouchDown(0, {100, 100});
    // The 50 pixel move starts a drag, which the second finger must then close before the pair
    // begins, all within one frame.
    InputSimulator::TouchMove(0, {150, 100});
    Flush();
    InputSimulator::TouchDown(1, {300, 300});
    Step();
    EXPECT_THAT(Types(), testing::ElementsAre(GestureType::DragStart, GestureType::DragEnd,
                                              GestureType::TwoFingerStart));
    // A quick second finger on a resting first one: neither taps.
    events.clear();
    InputSimulator::TouchUp(0);
    InputSimulator::TouchUp(1);
    // The extra frame in Flush matters here: with no finger down it ends the wait after the
    // release. Without it the touch at (10, 10) would be taken for a leftover finger and the next
    // pair would never start.
    Flush();
    InputSimulator::TouchDown(0, {10, 10});
    Step();
    InputSimulator::TouchDown(1, {20, 20});
    Step();
    InputSimulator::TouchUp(0);
    InputSimulator::TouchUp(1);
    Flush();
    // The first release belongs to the earlier pair. Finger 0 had been tracked for a frame without
    // dragging, so the new pair discards it without an event.
    EXPECT_THAT(Types(), testing::ElementsAre(GestureType::TwoFingerRelease,
                                              GestureType::TwoFingerStart,
                                              GestureType::TwoFingerRelease));
}

TEST_F(GestureTest, NewTouchInTheFrameTheOldOneLiftsIsTracked) {
    InputSimulator::TouchDown(0, {10, 10});
    Step();
    InputSimulator::TouchUp(0);
    // The lift and the new touch share a frame. Just one finger counts as down, so no pair starts;
    // finger 0 taps, and the scan for new touches then picks up finger 1.
    InputSimulator::TouchDown(1, {500, 500});
    Step();
    InputSimulator::TouchUp(1);
    Flush();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::Tap, GestureType::Tap));
    EXPECT_EQ(events[0].fingerIndex, 0);
    EXPECT_EQ(events[1].fingerIndex, 1);
}

// A picker that reports a UI element over the left half of the screen.
class GestureUITest : public GestureTest {
protected:
    void SetUp() override {
        GestureTest::SetUp();
        panel = engine::GameObject::Create("mainImage");
        engine::Ref<engine::GameObject> ref(panel);
        GestureRecognizer::SetUIPicker([ref](const Vector2& p) -> engine::GameObject* {
            // The split at x = 500 lets a test choose by position alone whether a touch is over
            // the element.
            return p.x < 500 ? ref.get() : nullptr;
        });
    }
    // Not owned here; the object is a root of the active scene.
    engine::GameObject* panel = nullptr;
};

// Each event is picked at its own position: x = 100 lies over the panel and x = 700 does not, yet
// both taps are reported.
TEST_F(GestureUITest, WithUICompatibilityGesturesOverUIAreFlagged) {
    EXPECT_TRUE(GestureRecognizer::enableUIMode());
    InputSimulator::TouchDown(0, {100, 100});
    InputSimulator::TouchUp(0);
    Flush();
    InputSimulator::TouchDown(1, {700, 100});
    InputSimulator::TouchUp(1);
    Flush();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::Tap, GestureType::Tap));
    EXPECT_TRUE(events[0].isOverGui);
    EXPECT_EQ(events[0].pickedUIElement, panel);
    EXPECT_FALSE(events[1].isOverGui);
    EXPECT_EQ(events[1].pickedUIElement, nullptr);
}

TEST_F(GestureUITest, WithoutUICompatibilityGesturesBegunOverUIAreDroppedWhole) {
    GestureRecognizer::SetUICompatibility(false);
    // Begins over UI and drags off it: nothing at all.
    InputSimulator::TouchDown(0, {100, 100});
    // The drop was decided at the touch, so leaving the UI does not bring the gesture back, even
    // though 700 pixels would otherwise start a drag.
    InputSimulator::TouchMove(0, {800, 100});
    InputSimulator::TouchMove(0, {900, 100});
    InputSimulator::TouchUp(0);
    Flush();
    EXPECT_TRUE(events.empty());
    // Begins off UI and drags onto it: reported, flagged where it is over UI.
    InputSimulator::TouchDown(0, {900, 100});
    // The touch began at x = 900 with nothing under it, so it is kept. The move ends at x = 400,
    // over the panel, and DragStart carries the flag.
    InputSimulator::TouchMove(0, {400, 100});
    InputSimulator::TouchUp(0);
    Flush();
    ASSERT_THAT(Types(), testing::ElementsAre(GestureType::DragStart, GestureType::DragEnd));
    EXPECT_TRUE(events[0].isOverGui);
    // Two fingers whose centre is over UI: dropped too.
    events.clear();
    InputSimulator::TouchDown(0, {100, 100});
    // The centre is (200, 100), left of the split, so start, drag, pinch and release are all
    // withheld.
    InputSimulator::TouchDown(1, {300, 100});
    InputSimulator::TouchMove(1, {350, 100});
    InputSimulator::TouchUp(1);
    Flush();
    EXPECT_TRUE(events.empty());
}

TEST_F(GestureTest, ResetDropsSubscriptionsAndSettings) {
    GestureRecognizer::SetUICompatibility(false);
    GestureRecognizer::SetTapMaxTime(1.0f);
    engine::Engine::Get().Reset();
    EXPECT_TRUE(GestureRecognizer::enableUIMode());
    EXPECT_FLOAT_EQ(GestureRecognizer::tapMaxTime(), GestureRecognizer::kDefaultTapMaxTime);
    // The handlers added by the fixture are gone as well, so the tap below is counted by the new
    // one alone.
    EXPECT_TRUE(GestureEvents::OnSimpleTap.empty());
    int taps = 0;
    GestureEvents::OnSimpleTap.Subscribe([&](const Gesture&) { ++taps; });
    InputSimulator::TouchDown(0, {1, 1});
    InputSimulator::TouchUp(0);
    Flush();
    // One tap counted once shows that the recognizer still runs after the reset and that
    // subscribing again did not make it process frames twice.
    EXPECT_EQ(taps, 1);
}

}  // namespace
