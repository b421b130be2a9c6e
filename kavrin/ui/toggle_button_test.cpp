/*
 * Checks the look of a ToggleButton through three states of one toggle: off, on, and on but
 * disabled. The objects are wired by hand, and after each change a Step lets the component react
 * before the colours and active flags are read.
 */
#include <gtest/gtest.h>

#include "kavrin/ui/toggle_button.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/engine_fixture.h"

using namespace kavrin;

namespace {

class ToggleButtonTest : public testing_support::EngineFixture {};

TEST_F(ToggleButtonTest, TheLookFollowsTheToggleAndGreysWhileDisabled) {
    auto* rect = engine::RectTransform::Create("Toggle");
    auto* image = rect->gameObject()->AddComponent<engine::Image>();
    auto* toggle = rect->gameObject()->AddComponent<engine::Toggle>();
    auto* text = engine::RectTransform::Create("Label", rect)->gameObject()->AddComponent<engine::Text>();
    auto* whenOn = engine::GameObject::Create("WhenOn");
    auto* whenOff = engine::GameObject::Create("WhenOff");
    // `toggle` is left unset, so Start has to find the one on the same object.
    auto* look = rect->gameObject()->AddComponent<ToggleButton>();
    look->colorChangeable = engine::Ref<engine::Image>(image);
    look->colorChangeableText = engine::Ref<engine::Text>(text);
    look->onSelectedEnable.emplace_back(whenOn);
    look->onSelectedDisable.emplace_back(whenOff);
    Step();
    EXPECT_EQ(image->color(), engine::Color::white);
    EXPECT_FALSE(whenOn->activeSelf());
    EXPECT_TRUE(whenOff->activeSelf());

    toggle->SetIsOn(true);
    Step();
    // Compared as bytes, which ties the float colour to its 0-255 values.
    EXPECT_EQ(engine::Color32(image->color()), engine::Color32(15, 186, 119, 255));
    EXPECT_EQ(text->color(), look->selectedColor);
    EXPECT_TRUE(whenOn->activeSelf());
    EXPECT_FALSE(whenOff->activeSelf());

    // Changes no value, so the listener stays silent and only the per-frame Update can produce the
    // grey.
    toggle->SetEnabled(false);
    Step();
    EXPECT_EQ(image->color(), engine::Color::grey);
    EXPECT_EQ(text->color(), engine::Color::grey);
}

}  // namespace
