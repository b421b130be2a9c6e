/*
 * Takes one canvas through a portrait, a landscape and a square screen. The first reference is
 * read without a Step, which covers the match made on creation; the later ones are read after one
 * Step, which covers the match made per frame.
 */
#include <gtest/gtest.h>

#include "kavrin/ui/canvas_scaler_match.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/canvas_scaler.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/engine_fixture.h"

using namespace kavrin;

namespace {

class CanvasScalerMatchTest : public testing_support::EngineFixture {};

TEST_F(CanvasScalerMatchTest, TheReferenceFollowsTheOrientationByTheNextFrame) {
    engine::Screen::SetResolution(1080, 1920);
    engine::GameObject* go = engine::RectTransform::Create("Canvas")->gameObject();
    go->AddComponent<engine::Canvas>();
    auto* scaler = go->AddComponent<engine::CanvasScaler>();
    scaler->SetUiScaleMode(engine::CanvasScaler::ScaleMode::ScaleWithScreenSize);
    // Starts at 1 so that the 0 read below can only come from the match.
    scaler->SetMatchWidthOrHeight(1.0f);
    go->AddComponent<CanvasScalerMatch>();
    EXPECT_EQ(scaler->referenceResolution(), engine::Vector2(750, 1624));  // at once
    EXPECT_EQ(scaler->matchWidthOrHeight(), 0.0f);

    engine::Screen::SetOrientation(engine::ScreenOrientation::LandscapeLeft);
    Step();
    EXPECT_EQ(scaler->referenceResolution(), engine::Vector2(1624, 750));
    // The turned screen is 1920 wide and the width alone counts, so the factor is 1920 / 1624,
    // about 1.18.
    EXPECT_FLOAT_EQ(go->GetComponent<engine::Canvas>()->scaleFactor(), 1920.0f / 1624.0f);

    engine::Screen::SetResolution(1000, 1000);
    Step();
    EXPECT_EQ(scaler->referenceResolution(), engine::Vector2(1624, 750));  // square: unchanged
}

}  // namespace
