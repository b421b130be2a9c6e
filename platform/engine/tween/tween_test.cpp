/*
 * Drives tweens frame by frame with Step and RunFor and checks the animated property, the
 * callbacks and the number of running tweens. Most tests pick a linear ease or a round step so
 * that the expected value can be worked out by hand. Time passes only when a test steps it, so
 * anything checked between creation and the first step shows the state before any write. Several
 * tests run well past the end to show that nothing happens twice.
 */
#include "platform/engine/tween/tween.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using engine::Ease;
using engine::RectTransform;
using engine::Tween;
using engine::Vector2;
using engine::Vector3;

namespace {

class TweenTest : public testing_support::EngineFixture {
protected:
    // Twelve of these make the 0.2 s used by the slide test.
    static constexpr double kFrame = 1.0 / 60.0;
};

TEST_F(TweenTest, LinearSlideReachesItsTargetAfterItsDurationAndCompletesOnce) {
    RectTransform* menu = RectTransform::Create("menu");
    menu->SetAnchoredPosition({300, -40});
    int completions = 0, starts = 0;
    auto h = Tween::AnchorPosX(menu, 0, 0.2f)
                 .SetEase(Ease::Linear)
                 .OnStart([&] {
                     ++starts;
                     // OnStart has to run before the first write, so the property must still hold
                     // its start value.
                     EXPECT_FLOAT_EQ(menu->anchoredPosition().x, 300);
                 })
                 .OnComplete([&] { ++completions; });
    EXPECT_FLOAT_EQ(menu->anchoredPosition().x, 300);  // nothing before a frame
    EXPECT_EQ(starts, 0);
    // Six of twelve frames is a progress of 0.5, and halfway from 300 to 0 is 150.
    for (int i = 0; i < 6; ++i) Step(kFrame);
    EXPECT_NEAR(menu->anchoredPosition().x, 150, 1e-3);
    EXPECT_FLOAT_EQ(menu->anchoredPosition().y, -40);  // the other axis is left alone
    // Eleven frames are about 0.183 s, one short of the end.
    for (int i = 0; i < 5; ++i) Step(kFrame);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(h.isActive());
    Step(kFrame);  // 12 frames = 0.2 s
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(h.isActive());
    // Exact equality is intended: the last write uses a progress of exactly 1, not the accumulated
    // time.
    EXPECT_EQ(menu->anchoredPosition(), Vector2(0, -40));
    RunFor(0.5);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(Tween::activeCount(), 0u);
}

TEST_F(TweenTest, EasingShapesTheProgress) {
    struct Case {
        Ease ease;
        float atHalf;
    };
    // By hand at 0.5: InQuad 0.5 * 0.5 = 0.25, OutQuad 0.5 * 1.5 = 0.75, OutCubic 1 - 0.5 cubed =
    // 0.875.
    for (const Case c : {Case{Ease::Linear, 0.5f}, Case{Ease::OutQuad, 0.75f}, Case{Ease::InQuad, 0.25f},
                         Case{Ease::InOutQuad, 0.5f}, Case{Ease::OutCubic, 0.875f}}) {
        EXPECT_FLOAT_EQ(engine::Evaluate(c.ease, 0.5f), c.atHalf) << static_cast<int>(c.ease);
        EXPECT_FLOAT_EQ(engine::Evaluate(c.ease, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(engine::Evaluate(c.ease, 1.0f), 1.0f);
    }
    // The default is ease-out.
    RectTransform* panel = RectTransform::Create("panel");
    Tween::AnchorPosY(panel, 100, 1.0f);
    // Ten steps of 0.05 reach half the duration, where OutQuad gives 0.75, hence 75 of 100.
    RunFor(0.5, 0.05);
    EXPECT_NEAR(panel->anchoredPosition().y, 75, 1e-3);
}

// Starts a tween from its Update in the first frame.
class StartsTween : public engine::Component {
public:
    void Update() override {
        // Without the guard each frame would add another Move that starts from the current
        // position.
        if (started) return;
        started = true;
        engine::Tween::Move(transform(), Vector3(10, 0, 0), 0.1f).SetEase(Ease::Linear);
    }
    bool started = false;
};

TEST_F(TweenTest, TweenStartedInAFrameCountsFromTheNextOne) {
    auto* go = engine::GameObject::Create("mover");
    go->AddComponent<StartsTween>();
    // Update creates the tween inside this frame, so the Tween phase of the same frame passes it
    // over and the position stays at zero.
    Step(0.05);
    EXPECT_EQ(go->transform()->position(), Vector3::zero);
    // The first counted frame: 0.05 of 0.1 s is half of the way to 10. The next one completes it.
    Step(0.05);
    EXPECT_NEAR(go->transform()->position().x, 5, 1e-4);
    Step(0.05);
    EXPECT_EQ(go->transform()->position(), Vector3(10, 0, 0));
}

TEST_F(TweenTest, MoveScaleAndFadeTogetherAsTheCaptureEffectUsesThem) {
    auto* shot = engine::GameObject::Create("ScreenShot");
    auto* group = shot->AddComponent<engine::CanvasGroup>();
    bool moved = false;
    Tween::Scale(shot->transform(), 0.01f, 0.5f);
    Tween::Fade(group, 0.0f, 0.5f).SetEase(Ease::Linear);
    // Created last, so in the final frame its callback runs after the scale and fade have made
    // their last writes. Destroying the object there cuts neither short.
    Tween::Move(shot->transform(), Vector3(100, 200, 0), 0.5f).OnComplete([&] {
        moved = true;
        engine::Destroy(shot);
    });
    RunFor(0.25);
    EXPECT_NEAR(group->alpha(), 0.5f, 1e-3);
    RunFor(0.25);
    EXPECT_TRUE(moved);
    // Gives the requested destruction a frame to take effect before the lookup by name.
    Step();
    EXPECT_EQ(engine::GameObject::Find("ScreenShot"), nullptr);
    EXPECT_EQ(Tween::activeCount(), 0u);
}

TEST_F(TweenTest, DestroyedTargetStopsSilently) {
    RectTransform* rt = RectTransform::Create("gone");
    bool completed = false;
    auto h = Tween::AnchorPos(rt, {50, 50}, 0.3f).OnComplete([&] { completed = true; });
    // Lets the tween begin, so that the target disappears in the middle of the motion and not
    // before it.
    Step();
    engine::DestroyImmediate(rt->gameObject());
    RunFor(0.5);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(h.isActive());
    EXPECT_EQ(Tween::activeCount(), 0u);
    // An empty log shows that the tween ended without reporting an error.
    EXPECT_THAT(logs().Entries(), testing::IsEmpty());
}

TEST_F(TweenTest, KillStopsWhereItIsOrJumpsToTheEnd) {
    RectTransform* a = RectTransform::Create("a");
    RectTransform* b = RectTransform::Create("b");
    int completedA = 0, completedB = 0;
    auto ha = Tween::AnchorPosX(a, 100, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++completedA; });
    Tween::AnchorPosX(b, 100, 1.0f).OnComplete([&] { ++completedB; });
    Tween::Scale(b, 2.0f, 1.0f);
    RunFor(0.5, 0.05);
    ha.Kill();
    EXPECT_NEAR(a->anchoredPosition().x, 50, 1e-3);
    // Both tweens on `b` count, the slide and the scale, though only the slide has a callback.
    EXPECT_EQ(Tween::KillAll(b, /*complete=*/true), 2u);
    EXPECT_EQ(b->anchoredPosition().x, 100);
    EXPECT_EQ(b->localScale(), Vector3(2, 2, 2));
    // More than the time both had left, so a tween that was still running would have moved `a` on
    // to 100.
    RunFor(1.0);
    EXPECT_NEAR(a->anchoredPosition().x, 50, 1e-3);
    EXPECT_EQ(completedA, 0);
    EXPECT_EQ(completedB, 1);
    // The handle still refers to its ended record; completing it now must neither move `a` nor run
    // the callback.
    ha.Kill(true);  // already ended: nothing
    EXPECT_EQ(completedA, 0);
}

TEST_F(TweenTest, CallbackMayChainTheNextSlideOnTheSameProperty) {
    RectTransform* menu = RectTransform::Create("menu");
    // Records y at each completion, so a single comparison at the end checks the order, the number
    // and the exact end values.
    std::vector<float> ends;
    Tween::AnchorPosY(menu, -300, 0.2f).OnComplete([&] {
        ends.push_back(menu->anchoredPosition().y);
        // Reads its start value inside the callback, after the final write, so the second slide
        // begins at exactly -300.
        Tween::AnchorPosY(menu, 0, 0.2f).OnComplete([&] { ends.push_back(menu->anchoredPosition().y); });
    });
    RunFor(0.2);
    ASSERT_EQ(ends.size(), 1u);
    Step();  // the chained slide starts counting in the next frame
    // One frame into the way back the value has barely left -300; a slide that had skipped its
    // start would be near 0.
    EXPECT_LT(menu->anchoredPosition().y, -200);
    RunFor(0.2);
    EXPECT_THAT(ends, testing::ElementsAre(-300.0f, 0.0f));
}

TEST_F(TweenTest, TimeScaleAndZeroDurations) {
    RectTransform* scaled = RectTransform::Create("scaled");
    RectTransform* unscaled = RectTransform::Create("unscaled");
    RectTransform* instant = RectTransform::Create("instant");
    // Stops scaled time for the whole test, leaving only unscaled time to advance.
    engine::Time::SetTimeScale(0.0);
    Tween::AnchorPosX(scaled, 10, 0.1f);
    Tween::AnchorPosX(unscaled, 10, 0.1f).SetIgnoreTimeScale(true);
    bool done = false;
    // Completes although the scaled delta is zero, because a duration of zero counts as done
    // whatever time has passed.
    Tween::AnchorPosX(instant, 10, 0.0f).OnComplete([&] { done = true; });
    // Even a zero duration waits for a Tween phase; creating the tween must not run the callback
    // on the spot.
    EXPECT_FALSE(done);
    Step();
    EXPECT_TRUE(done);
    EXPECT_EQ(instant->anchoredPosition().x, 10);
    RunFor(0.2);
    EXPECT_EQ(scaled->anchoredPosition().x, 0);
    EXPECT_EQ(unscaled->anchoredPosition().x, 10);
    // The scale is shared engine state, so it is put back to normal before the test ends.
    engine::Time::SetTimeScale(1.0);
}

TEST_F(TweenTest, NullTargetIsAnErrorAndResetDropsTweens) {
    // The returned handle is empty, which is why it reports inactive at once.
    auto h = Tween::Move(nullptr, Vector3::one, 1.0f);
    EXPECT_FALSE(h.isActive());
    EXPECT_THAT(logs(), testing_support::HasLogOfType(engine::LogType::Error,
                                                      "Tween::Move: no target; nothing is animated"));
    RectTransform* rt = RectTransform::Create("rt");
    bool completed = false;
    Tween::AnchorPosX(rt, 5, 0.1f).OnComplete([&] { completed = true; });
    // Drops the tween together with the phase hook; the slide on `again` below works only if the
    // hook has been installed anew.
    engine::Engine::Get().Reset();
    EXPECT_EQ(Tween::activeCount(), 0u);
    RunFor(0.2);
    EXPECT_FALSE(completed);
    // Tweens keep working after a reset.
    RectTransform* again = RectTransform::Create("again");
    Tween::AnchorPosX(again, 5, 0.1f);
    RunFor(0.2);
    EXPECT_EQ(again->anchoredPosition().x, 5);
}

}  // namespace
