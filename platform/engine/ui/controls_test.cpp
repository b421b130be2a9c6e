// Controls driven through pointer events (injected touches and mouse) and
// through their own API.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/input/input_simulator.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/rect_mask_2d.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"
#include "platform/engine/ui/toggle_group.h"
#include "platform/engine/ui/ui_test_util.h"
#include "testing/engine_fixture.h"

using engine::Button;
using engine::Color;
using engine::GameObject;
using engine::Image;
using engine::InputField;
using engine::InputSimulator;
using engine::RectTransform;
using engine::Toggle;
using engine::Vector2;
using engine::ui_test::Element;
using engine::ui_test::MakeOverlay;
using testing::ElementsAre;

namespace {

// Gives each test an overlay canvas with a full-size background image, made first so that later
// siblings lie above it. The helpers queue simulated input and then run frames, so a test can
// check results as soon as a helper returns.
class ControlsTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        canvas = MakeOverlay();
        background = Element<Image>(canvas->transform(), "Background", {0, 0}, {1, 1});
    }

    // Runs frames until no injected input is pending. The extra Step guarantees at least one frame
    // even when nothing was queued.
    void Flush() {
        while (InputSimulator::pending() > 0) Step();
        Step();
    }
    // Queues press and release together. The release names no position, unlike the one in the
    // button test that lifts the finger somewhere else.
    void Tap(const Vector2& p) {
        InputSimulator::TouchDown(0, p);
        InputSimulator::TouchUp(0);
        Flush();
    }
    // The first point is the press and the rest are moves, so the list must not be empty: front()
    // on an empty vector is undefined.
    void Drag(const std::vector<Vector2>& points) {
        InputSimulator::TouchDown(0, points.front());
        for (size_t i = 1; i < points.size(); ++i) InputSimulator::TouchMove(0, points[i]);
        InputSimulator::TouchUp(0);
        Flush();
    }
    // A 200 × 100 control centred at `centre` (screen pixels) with an image.
    template <typename T>
    T* Control(const std::string& name, const Vector2& centre, const Vector2& size = {200, 100}) {
        // Both anchors sit at the canvas's bottom-left corner, so the anchored position can be
        // given in screen pixels. The image is added before the control, on the same object; the
        // button test reads targetGraphic() without ever setting one.
        auto* image = Element<Image>(canvas->transform(), name, {0, 0}, {0, 0}, size, centre);
        return image->gameObject()->template AddComponent<T>();
    }

    engine::Canvas* canvas = nullptr;
    Image* background = nullptr;
};

// Runs one button through touch, mouse and disabled states with a single running click count, so
// each check depends on the steps before it.
TEST_F(ControlsTest, ButtonClicksOnlyWhenPressedAndReleasedOverIt) {
    auto* button = Control<Button>("OK", {300, 300});
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });
    Tap({300, 300});
    EXPECT_EQ(clicks, 1);

    // Down on the button, up elsewhere: no click. Held down it is tinted.
    InputSimulator::TouchDown(0, {300, 300});
    // Only the press is queued, so after this frame the finger is still down and the pressed state
    // can be read.
    Step();
    EXPECT_TRUE(button->isPressed());
    EXPECT_EQ(button->targetGraphic()->transitionTint(), button->colors().pressedColor);
    // The button spans x 200 … 400 and y 250 … 350, so this release falls well outside it.
    InputSimulator::TouchUp(0, Vector2(900, 900));
    Flush();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isPressed());

    // The mouse clicks too.
    InputSimulator::MouseDown(0, Vector2(310, 290));
    InputSimulator::MouseUp(0);
    Flush();
    EXPECT_EQ(clicks, 2);

    // Not interactable: neither taps nor Press() do anything, and it shows.
    button->SetInteractable(false);
    Tap({300, 300});
    EXPECT_FALSE(button->Press());
    EXPECT_EQ(button->targetGraphic()->transitionTint(), button->colors().disabledColor);
    // The button's own flag goes back on first, so the refusal that follows can come only from the
    // group, which counts although it sits on the button's own object.
    button->SetInteractable(true);
    button->gameObject()->AddComponent<engine::CanvasGroup>()->SetInteractable(false);
    EXPECT_FALSE(button->Press());
    EXPECT_EQ(clicks, 2);
}

// Follows two toggles from standalone use into a group, recording each notification as a letter
// and the new state, so that both the order and the absence of events can be checked.
TEST_F(ControlsTest, TogglesFlipAndGroupsKeepOneOn) {
    auto* group = GameObject::Create("Group")->AddComponent<engine::ToggleGroup>();
    auto* a = Control<Toggle>("A", {200, 200});
    auto* b = Control<Toggle>("B", {500, 200});
    auto* check = Element<Image>(a->transform(), "Checkmark", {0, 0}, {1, 1});
    // The checkmark covers the whole toggle, so it is left out of ray casts and taps meet the
    // toggle's own image.
    check->SetRaycastTarget(false);
    a->SetGraphic(check);
    std::vector<std::string> changes;
    a->onValueChanged().AddListener([&](bool on) { changes.push_back(std::string("A") + (on ? "1" : "0")); });
    b->onValueChanged().AddListener([&](bool on) { changes.push_back(std::string("B") + (on ? "1" : "0")); });
    // Setting the graphic applies the off state at once, with no frame in between.
    EXPECT_FALSE(check->enabled());

    Tap({200, 200});
    EXPECT_TRUE(a->isOn());
    EXPECT_TRUE(check->enabled());
    // A is already on when it joins and B is off, so the group starts with exactly one on and
    // joining changes nothing.
    a->SetGroup(group);
    b->SetGroup(group);
    Tap({500, 200});
    EXPECT_TRUE(b->isOn());
    EXPECT_FALSE(a->isOn());
    EXPECT_FALSE(check->enabled());
    // The last toggle on stays on.
    Tap({500, 200});
    // Refused just like the tap before it: neither adds an entry to the list of changes. That list
    // also shows A0 ahead of B1, so the toggle being switched off reports first.
    b->SetIsOn(false);
    EXPECT_TRUE(b->isOn());
    EXPECT_THAT(changes, ElementsAre("A1", "A0", "B1"));
    group->SetAllowSwitchOff(true);
    b->SetIsOn(false);
    EXPECT_FALSE(group->AnyTogglesOn());
    // The state changes and the group sees it, but the list of changes keeps its four entries.
    a->SetIsOnWithoutNotify(true);
    EXPECT_THAT(changes, ElementsAre("A1", "A0", "B1", "B0"));
    EXPECT_THAT(group->ActiveToggles(), ElementsAre(a));
}

// Neither toggle is on when it joins; the choice is checked after one frame. A is both the first
// to join and the earlier sibling, so the test does not show which of the two decides.
TEST_F(ControlsTest, GroupStartingWithNoneOnTurnsOnItsFirst) {
    auto* group = GameObject::Create("Group")->AddComponent<engine::ToggleGroup>();
    auto* a = Control<Toggle>("A", {200, 200});
    auto* b = Control<Toggle>("B", {500, 200});
    a->SetGroup(group);
    b->SetGroup(group);
    Step();
    EXPECT_TRUE(a->isOn());
    EXPECT_FALSE(b->isOn());
}

// Covers values set by code first, then by pointer, then a slider that only code may move. The
// fill's right anchor is checked as the visible sign of the normalized value.
TEST_F(ControlsTest, SliderClampsRoundsAndFollowsThePointer) {
    // 400 wide, from x 100 to 500.
    auto* slider = Control<engine::Slider>("ZoomSlider", {300, 500}, {400, 40});
    auto* fill = RectTransform::Create("Fill", slider->transform());
    slider->SetFillRect(fill);
    std::vector<float> values;
    slider->onValueChanged().AddListener([&](float v) { values.push_back(v); });
    // Raising the minimum lifts the value to 1 and notifies, which is the first entry expected in
    // values.
    slider->SetMinValue(1);
    slider->SetMaxValue(5);
    EXPECT_EQ(slider->value(), 1);  // clamped into the new range
    slider->SetValue(3);
    // The repeated 3 adds no entry, as the value does not change. The 9 that follows is clamped to
    // 5 and reported as 5.
    slider->SetValue(3);
    slider->SetValue(9);
    EXPECT_EQ(slider->value(), 5);
    EXPECT_FLOAT_EQ(slider->normalizedValue(), 1.0f);
    slider->SetWholeNumbers(true);
    // Rounds to 2, and (2 − 1) / (5 − 1) = 0.25 is where the fill ends.
    slider->SetValue(2.4f);
    EXPECT_THAT(values, ElementsAre(1, 3, 5, 2));
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.25f);

    // Press at the middle, drag to three quarters.
    values.clear();
    // x 300 is halfway along 100 … 500, so 1 + 0.5 × 4 = 3. x 310 would give 3.1, which rounds to
    // 3 again and reports nothing; x 400 gives 4.
    Drag({{300, 500}, {310, 500}, {400, 500}});
    EXPECT_THAT(values, ElementsAre(3, 4));
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.75f);
    // A progress bar: not interactable, set by code.
    slider->SetInteractable(false);
    // Whole numbers must be off before 0.375 can be held. Lowering the minimum before the maximum
    // keeps the range from shrinking to 1 … 1 on the way.
    slider->SetWholeNumbers(false);
    slider->SetMinValue(0);
    slider->SetMaxValue(1);
    slider->SetValue(0.375f);
    // Crosses nearly the whole width, so a slider that still listened would end far from 0.375.
    Drag({{120, 500}, {480, 500}});
    EXPECT_FLOAT_EQ(slider->value(), 0.375f);
}

// Opens the list with real taps, chooses a row, dismisses the list and then changes the options,
// with one record of all notifications.
TEST_F(ControlsTest, DropdownOpensAListAndChoosesByTap) {
    auto* dropdown = Control<engine::Dropdown>("Resolution", {540, 1500}, {400, 100});
    auto* caption = Element<engine::Text>(dropdown->transform(), "Label", {0, 0}, {1, 1});
    caption->SetRaycastTarget(false);
    dropdown->SetCaptionText(caption);
    dropdown->AddOptions(std::vector<std::string>{"640x480", "1280x720", "1920x1080"});
    // Adding options fills the caption although the index stays 0.
    EXPECT_EQ(caption->text(), "640x480");
    std::vector<int> chosen;
    dropdown->onValueChanged().AddListener([&](int v) { chosen.push_back(v); });

    Tap({540, 1500});
    ASSERT_TRUE(dropdown->isExpanded());
    auto* list = dropdown->transform()->Find("Dropdown List");
    ASSERT_NE(list, nullptr);
    // Only the rows are children of the list; the blocker hangs under the root canvas.
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->GetChild(2)->gameObject()->name(), "Item 2: 1920x1080");
    EXPECT_TRUE(list->GetChild(0)->gameObject()->GetComponent<Toggle>()->isOn());
    // The rows hang below the dropdown, 100 high each: the third spans y
    // 1150 … 1250.
    Tap({540, 1200});
    // The dropdown spans y 1450 … 1550, so the rows cover 1350 … 1450, 1250 … 1350 and 1150 …
    // 1250. The tap at 1200 flips the toggle of index 2, whose listener sets the value and hides
    // the list.
    EXPECT_FALSE(dropdown->isExpanded());
    EXPECT_EQ(dropdown->value(), 2);
    EXPECT_EQ(caption->text(), "1920x1080");
    EXPECT_EQ(dropdown->transform()->Find("Dropdown List"), nullptr);  // gone at the frame's end

    // A tap outside the open list closes it and changes nothing.
    Tap({540, 1500});
    ASSERT_TRUE(dropdown->isExpanded());
    // Lands on the blocker, which covers the whole canvas while the list is open.
    Tap({100, 100});
    EXPECT_FALSE(dropdown->isExpanded());
    EXPECT_THAT(chosen, ElementsAre(2));

    // The value stays within the options.
    dropdown->SetValue(7);
    // 7 is clamped to the last index, 2, which is already the value, so no listener is called.
    EXPECT_EQ(dropdown->value(), 2);
    // With one option left the value moves from 2 to 0 and listeners are told. ClearOptions below
    // resets without telling them.
    dropdown->SetOptions({{"only", nullptr}});
    EXPECT_EQ(dropdown->value(), 0);
    EXPECT_EQ(caption->text(), "only");
    EXPECT_THAT(chosen, ElementsAre(2, 0));
    dropdown->ClearOptions();
    EXPECT_EQ(caption->text(), "");

    // Destroying the canvas with the list open is clean.
    dropdown->Show();
    // The options are empty by now, so the open list has no rows. The Step afterwards runs a
    // frame's end, when deferred destruction takes place.
    engine::DestroyImmediate(canvas->gameObject());
    Step();
}

TEST_F(ControlsTest, InputFieldChecksWhatReachesIt) {
    struct Case {
        InputField::ContentType type;
        int limit;
        const char* in;
        const char* out;
    };
    using T = InputField::ContentType;
    // A minus survives only in front ("-12-3x4" gives "-1234") and only the first decimal point is
    // kept. The limit counts characters, not bytes: three of these Chinese characters take nine
    // bytes in UTF-8.
    for (const Case c : {Case{T::Standard, 0, "会议 ok\n", "会议 ok"},
                         Case{T::IntegerNumber, 0, "abc", ""},
                         Case{T::IntegerNumber, 0, "-12-3x4", "-1234"},
                         Case{T::DecimalNumber, 0, "-1.2.5", "-1.25"},
                         Case{T::Alphanumeric, 0, "a_b-c 9é", "abc9"},
                         Case{T::Pin, 0, "-12", "12"},
                         Case{T::EmailAddress, 0, "me@x.cn 好", "me@x.cn"},
                         Case{T::Standard, 3, "成员列表", "成员列"}}) {
        // A bare field with no object, canvas or text component. Limit and type are set before the
        // text, so they are in force when it arrives.
        InputField field;
        field.SetCharacterLimit(c.limit);
        field.SetContentType(c.type);
        field.SetText(c.in);
        EXPECT_EQ(field.text(), c.out) << c.in;
    }
    InputField multi;
    // Keeps the newline that the first case of the table loses.
    multi.SetLineType(InputField::LineType::MultiLine);
    multi.SetText("a\nb");
    EXPECT_EQ(multi.text(), "a\nb");
}

// Follows one field through two edits, ended by Return and by a tap elsewhere, and compares the
// change events with the end events.
TEST_F(ControlsTest, InputFieldEditsWhileFocusedAndEndsTheEdit) {
    auto* field = Control<InputField>("DetailLevel", {540, 900}, {400, 80});
    auto* text = Element<engine::Text>(field->transform(), "Text", {0, 0}, {1, 1});
    auto* placeholder = Element<engine::Text>(field->transform(), "Placeholder", {0, 0}, {1, 1});
    field->SetTextComponent(text);
    field->SetPlaceholder(placeholder);
    field->SetContentType(InputField::ContentType::IntegerNumber);
    std::vector<std::string> changed, ended;
    field->onValueChanged().AddListener([&](const std::string& t) { changed.push_back(t); });
    field->onEndEdit().AddListener([&](const std::string& t) { ended.push_back(t); });
    EXPECT_TRUE(placeholder->enabled());

    field->Type("12");  // no focus: ignored
    EXPECT_EQ(field->text(), "");
    Tap({540, 900});
    ASSERT_TRUE(field->isFocused());
    // The letter is dropped inside the call, and the whole call makes one change event, "1024",
    // not one for each character.
    field->Type("10a24");
    EXPECT_EQ(field->text(), "1024");
    EXPECT_EQ(text->text(), "1024");
    EXPECT_FALSE(placeholder->enabled());
    // Simulated keys need frames to arrive, whereas Type acts before it returns.
    InputSimulator::PressKey(engine::KeyCode::Backspace);
    Flush();
    EXPECT_EQ(field->text(), "102");
    InputSimulator::PressKey(engine::KeyCode::Return);
    Flush();
    EXPECT_FALSE(field->isFocused());
    EXPECT_THAT(ended, ElementsAre("102"));

    // Tapping elsewhere ends the edit as well.
    Tap({540, 900});
    // The earlier text is kept when focus returns and typing appends to it, so "102" becomes
    // "1027".
    field->Type("7");
    Tap({100, 100});
    EXPECT_FALSE(field->isFocused());
    EXPECT_THAT(ended, ElementsAre("102", "1027"));
    EXPECT_THAT(changed, ElementsAre("1024", "102", "1027"));

    // The shown text is redone at once: "1027" has four characters, hence four asterisks.
    field->SetContentType(InputField::ContentType::Password);
    EXPECT_EQ(text->text(), "****");
}

// Checks that a drag starting on a clickable row scrolls the list instead of clicking, while a
// plain tap still reaches the row.
TEST_F(ControlsTest, ScrollListDragsItsContentAndNotItsRows) {
    // A 400 × 400 viewport centred on the screen (y 760 … 1160) over a
    // 1000-high content of ten 100-high rows, top-aligned.
    auto* viewportImage = Element<Image>(canvas->transform(), "Viewport", {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 400});
    viewportImage->gameObject()->AddComponent<engine::RectMask2D>();
    auto* scroll = viewportImage->gameObject()->AddComponent<engine::ScrollRect>();
    RectTransform* content = RectTransform::Create("Content", viewportImage->transform());
    // Anchors and pivot lie on the top edge, so anchoredPosition.y is 0 at the top and grows as
    // the content moves up, as far as 1000 − 400 = 600.
    content->SetAnchors({0, 1}, {1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, 1000});
    scroll->SetContent(content);
    scroll->SetHorizontal(false);
    int clicks = 0;
    for (int i = 0; i < 10; ++i) {
        auto* row = Element<Image>(content, "Row" + std::to_string(i), {0, 1}, {1, 1}, {0, 100},
                                   {0, -50.0f - 100.0f * static_cast<float>(i)});
        // A button on each row makes an unwanted click during a drag show up in the count.
        row->gameObject()->AddComponent<Button>()->onClick().AddListener([&] { ++clicks; });
    }
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f, 1e-4);
    std::vector<Vector2> positions;
    scroll->onValueChanged().AddListener([&](Vector2 p) { positions.push_back(p); });

    // Dragging up shows rows further down and clicks nothing. The content
    // follows the pointer from where the drag began (20 px after the press).
    Drag({{540, 800}, {540, 820}, {540, 1100}});
    EXPECT_EQ(clicks, 0);
    // 1100 − 820 = 280, out of a scroll range of 600.
    EXPECT_NEAR(content->anchoredPosition().y, 280, 1e-3);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f - 280.0f / 600.0f, 1e-4);
    EXPECT_FALSE(positions.empty());
    // The content's top is now at y 1440: y 1150 is 290 below it, on Row2.
    auto hits = engine::EventSystem::RaycastAll({540, 1150});
    // Row2 covers 200 … 300 below the content's top, which includes 290.
    EXPECT_EQ(hits.front().name, "Row2");
    Tap({540, 1150});
    EXPECT_EQ(clicks, 1);

    // Never past the bottom edge.
    Drag({{540, 780}, {540, 800}, {540, 1150}, {540, 1150 + 600}});
    // The drag asks for 1750 − 800 = 950 on top of the 280 already scrolled; the sum, 1230, is
    // held at 600.
    EXPECT_NEAR(content->anchoredPosition().y, 600, 1e-3);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.0f, 1e-4);
    scroll->SetVerticalNormalizedPosition(1.0f);
    EXPECT_NEAR(content->anchoredPosition().y, 0, 1e-3);
    scroll->SetHorizontalNormalizedPosition(0.5f);  // fits horizontally: nothing
    EXPECT_NEAR(content->anchoredPosition().x, 0, 1e-3);
}

}  // namespace
