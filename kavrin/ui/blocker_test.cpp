/*
 * Drives a Blocker with simulated touches on a 1000 × 1000 screen and checks that only the tap
 * missing both popups raises the event and deactivates the listed objects.
 */
#include <gtest/gtest.h>

#include "kavrin/ui/blocker.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/engine_fixture.h"

using namespace kavrin;

namespace {

class BlockerTest : public testing_support::EngineFixture {};

// A popup at the screen's centre that closes itself (and a companion) when
// the user taps outside it and outside its child popup.
TEST_F(BlockerTest, ATapOutsideEveryBlockerClosesWhatItNames) {
    engine::Screen::SetResolution(1000, 1000);
    auto* canvas = engine::RectTransform::Create("Canvas");
    canvas->gameObject()->AddComponent<engine::Canvas>();
    auto* background = engine::RectTransform::Create("Background", canvas);
    // The background gives the last tap a hit that has no Blocker above it, so the case tested is
    // not merely an empty ray-cast.
    background->StretchToParent();
    background->gameObject()->AddComponent<engine::Image>();
    auto* popup = engine::RectTransform::Create("Popup", canvas);
    popup->SetSizeDelta(engine::Vector2(200, 200));
    popup->gameObject()->AddComponent<engine::Image>();
    auto* blocker = popup->gameObject()->AddComponent<Blocker>();
    auto* child = engine::RectTransform::Create("Child", canvas);
    child->SetSizeDelta(engine::Vector2(100, 100));
    // Measured from the centre, 500 + 300 = 800 on both axes; with a size of 100 the child covers
    // 750 to 850, clear of the popup's 400 to 600.
    child->SetAnchoredPosition(engine::Vector2(300, 300));
    child->gameObject()->AddComponent<engine::Image>();
    blocker->blockers.emplace_back(child->gameObject()->AddComponent<Blocker>());
    auto* companion = engine::GameObject::Create("Companion");
    blocker->go.emplace_back(popup->gameObject());
    blocker->go.emplace_back(companion);
    int invoked = 0;
    blocker->onBlockerInvoke().AddListener([&] { ++invoked; });
    Step();

    // The touch is held over one Step so that Update can see it, then released, so each tap starts
    // with no finger down.
    auto tap = [&](float x, float y) {
        engine::InputSimulator::TouchDown(0, engine::Vector2(x, y));
        Step();
        engine::InputSimulator::TouchUp(0);
        Step();
        Step();
    };
    tap(500, 500);  // on the popup
    tap(800, 800);  // on the child popup
    EXPECT_EQ(invoked, 0);
    EXPECT_TRUE(popup->gameObject()->activeSelf());

    tap(100, 100);  // on the background only
    EXPECT_EQ(invoked, 1);
    EXPECT_FALSE(popup->gameObject()->activeSelf());
    EXPECT_FALSE(companion->activeSelf());
}

}  // namespace
