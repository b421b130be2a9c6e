/*
 * Checks toasts, banners, message boxes and the back-key stack in a running engine fixture. Each
 * test shows notices on the shared canvas, moves time on with Step or RunFor, then finds the live
 * components and compares their text, place and callbacks. A Step must stand between showing or
 * closing a box and checking the stack, because a box enters the stack when it starts and leaves
 * it when it is destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/event_bus.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/message_box.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/core/toast.h"
#include "kavrin/core/ui_templates.h"
#include "platform/engine/find.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/engine_fixture.h"

using namespace kavrin;

namespace {

class NoticesTest : public testing_support::EngineFixture {
protected:
    engine::Transform* canvas = nullptr;
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterNoticeTemplates();
        canvas = engine::RectTransform::Create("Canvas");
    }
};

TEST_F(NoticesTest, ToastIsSizedToItsTextAndCallsBackWhenItGoes) {
    bool called = false;
    Toast::Show(canvas, "一二三四五六七八九十", [&] { called = true; }, 1.0f);
    auto* toast = engine::FindObjectOfType<Toast>();
    ASSERT_NE(toast, nullptr);
    auto* rect = dynamic_cast<engine::RectTransform*>(toast->transform());
    EXPECT_FLOAT_EQ(rect->sizeDelta().x, 340);  // 30 × 10 + 40
    EXPECT_FLOAT_EQ(rect->sizeDelta().y, 100);
    EXPECT_EQ(toast->messageText->text(), "一二三四五六七八九十");
    // 0.9 s falls short of the 1 s lifetime; 0.2 s more makes 1.1 s and passes it.
    RunFor(0.9, 0.1);
    EXPECT_FALSE(called);
    RunFor(0.2, 0.1);
    EXPECT_TRUE(called);
    EXPECT_EQ(engine::FindObjectOfType<Toast>(), nullptr);
}

TEST_F(NoticesTest, BannersLiveTwoSecondsEachUnderTheRootOfTheOrientation) {
    auto* managerObject = engine::GameObject::Create("LogMessages", canvas);
    auto* manager = managerObject->AddComponent<LogMessageMananger>();
    manager->portraitRoot = engine::Ref<engine::Transform>(engine::RectTransform::Create("Portrait", canvas));
    manager->landscapeRoot = engine::Ref<engine::Transform>(engine::RectTransform::Create("Landscape", canvas));
    // Taller than wide, so banners go under portraitRoot.
    engine::Screen::SetResolution(1080, 1920);
    Step();
    int done = 0;
    // The callbacks add 1 and 10, so the sum tells which have run: 1 means only the first, 11
    // both.
    LogMessageMananger::ShowMessage("你已成为主持人", [&] { ++done; });
    RunFor(1.0, 0.1);
    LogMessageMananger::ShowError("会议人数已达上限", [&] { done += 10; });
    EXPECT_EQ(manager->portraitRoot->childCount(), 2);
    auto banners = engine::FindObjectsOfType<LogMessage>();
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[1]->text->color(), engine::Color::red);
    EXPECT_EQ(banners[1]->text->alignment(), engine::TextAnchor::MiddleLeft);
    auto* rect = dynamic_cast<engine::RectTransform*>(banners[0]->transform());
    // Seven characters at 30 each plus 200 make 410.
    EXPECT_FLOAT_EQ(rect->sizeDelta().x, 30 * 7 + 200);
    EXPECT_FLOAT_EQ(rect->sizeDelta().y, 85);
    // The first banner is about 2.05 s old after this and the second 1.05 s.
    RunFor(1.05, 0.1);
    EXPECT_EQ(done, 1);  // the first went after its two seconds, the second stays
    RunFor(1.0, 0.1);
    EXPECT_EQ(done, 11);
}

// The screen rectangle of a banner: (bottom, top, left, right).
std::array<float, 4> Box(LogMessage* banner) {
    // Corner 0 gives bottom and left, corner 1 the top, corner 2 the right. y grows upward, so a
    // banner stands above another when its element 0 exceeds the other's element 1.
    auto corners = dynamic_cast<engine::RectTransform*>(banner->transform())->GetWorldCorners();
    return {corners[0].y, corners[1].y, corners[0].x, corners[2].x};
}

TEST_F(NoticesTest, BannersShownTogetherStandInAColumnAndCloseUpWhenOneGoes) {
    auto* canvasComponent = canvas->gameObject()->AddComponent<engine::Canvas>();
    (void)canvasComponent;
    auto* managerObject = engine::RectTransform::Create("LogMessages", canvas);
    managerObject->StretchToParent();
    auto* manager = managerObject->gameObject()->AddComponent<LogMessageMananger>();
    auto* portrait = engine::RectTransform::Create("Portrait", managerObject);
    auto* landscape = engine::RectTransform::Create("Landscape", managerObject);
    portrait->StretchToParent();
    landscape->StretchToParent();
    manager->portraitRoot = engine::Ref<engine::Transform>(portrait);
    manager->landscapeRoot = engine::Ref<engine::Transform>(landscape);
    engine::Screen::SetResolution(1080, 1920);
    Step();
    LogMessageMananger::ShowMessage("当前正在分享你的画面");
    // Where a banner stands when alone. It serves twice: the first banner must not move when
    // others join, and the next one must take over its top edge.
    const std::array<float, 4> lone = Box(engine::FindObjectsOfType<LogMessage>()[0]);
    // The half-second head start lets the first banner expire while the other two, about 1.6 s old
    // by then, are still up.
    RunFor(0.5, 0.1);
    LogMessageMananger::ShowMessage("你已成为主持人");
    LogMessageMananger::ShowError("会议人数已达上限");
    Step();
    auto banners = engine::FindObjectsOfType<LogMessage>();
    ASSERT_EQ(banners.size(), 3u);
    std::vector<std::array<float, 4>> boxes;
    for (LogMessage* b : banners) boxes.push_back(Box(b));
    EXPECT_EQ(boxes[0], lone) << "the first banner stays where it was";
    for (size_t i = 1; i < boxes.size(); ++i) {
        // Each later one stands wholly below the one before, with the gap.
        EXPECT_NEAR(boxes[i - 1][0] - boxes[i][1], LogMessageMananger::kBannerGap, 0.01) << i;
    }
    // The first goes after its two seconds; the other two move up one place.
    RunFor(1.6, 0.1);
    banners = engine::FindObjectsOfType<LogMessage>();
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0]->text->text(), "你已成为主持人");
    // Only the top is compared, since width follows the text: 10 characters give 500, these 7 give
    // 410.
    EXPECT_FLOAT_EQ(Box(banners[0])[1], lone[1]);
    EXPECT_NEAR(Box(banners[0])[0] - Box(banners[1])[1], LogMessageMananger::kBannerGap, 0.01);
    // Turned to landscape, the column keeps its order under the other root.
    engine::Screen::SetResolution(1920, 1080);
    // The test itself announces the turn, once the new size is set.
    EventBus::publish("ScreenDirectionChanged", std::any(true));
    Step();
    ASSERT_EQ(landscape->childCount(), 2);
    EXPECT_EQ(landscape->GetChild(0)->GetComponent<LogMessage>()->text->text(), "你已成为主持人");
    EXPECT_GT(Box(landscape->GetChild(0)->GetComponent<LogMessage>())[0],
              Box(landscape->GetChild(1)->GetComponent<LogMessage>())[1]);
}

TEST_F(NoticesTest, ToastsShownTogetherStandInAColumn) {
    Toast::Show(canvas, "该功能暂未开放!", {}, 2.0f);
    RunFor(0.3, 0.1);
    // Shown 0.3 s after the first with the same 2 s lifetime, so there is a moment when it alone
    // remains.
    Toast::Show(canvas, "截图保存成功", {}, 2.0f);
    Step();
    auto toasts = engine::FindObjectsOfType<Toast>();
    ASSERT_EQ(toasts.size(), 2u);
    auto* first = dynamic_cast<engine::RectTransform*>(toasts[0]->transform());
    auto* second = dynamic_cast<engine::RectTransform*>(toasts[1]->transform());
    EXPECT_EQ(first->anchoredPosition(), engine::Vector2(0, 0));
    // One toast height of 100 plus the gap, negative because the column grows downward.
    EXPECT_FLOAT_EQ(second->anchoredPosition().y, -(100 + Toast::kGap));
    RunFor(1.8, 0.1);  // the first is gone: the second takes the centre
    ASSERT_EQ(engine::FindObjectsOfType<Toast>().size(), 1u);
    EXPECT_EQ(second->anchoredPosition(), engine::Vector2(0, 0));
}

TEST_F(NoticesTest, BackKeyWithAMessageBoxOpenCancelsIt) {
    // Every answer is appended, so a box that answered twice would show as an extra element.
    std::vector<bool> answers;
    MessageBox* box = MessageBox::Show(canvas, "主持人邀请你开启画面分享",
                                       [&](bool ok) { answers.push_back(ok); }, "开启");
    Step();
    EXPECT_EQ(PageStack::Top(), box);
    auto* ok = box->transform()->GetChild(0)->Find("ok");
    EXPECT_EQ(ok->GetComponentInChildren<engine::Text>()->text(), "开启");
    EXPECT_EQ(box->messageText->text(), "主持人邀请你开启画面分享");
    EXPECT_TRUE(PageStack::Back());
    Step();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(PageStack::Top(), nullptr);
    EXPECT_FALSE(PageStack::Back());

    MessageBox* second = MessageBox::Show(canvas, "q", [&](bool ok) { answers.push_back(ok); });
    Step();
    // Both calls come before the next Step. The second must be ignored, so answers gains one true
    // and no false.
    second->okBtn->Press();
    second->Cancel();  // answered already
    Step();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(NoticesTest, ADialogClosedUnderAnotherLeavesNothingBehindOnTheStack) {
    MessageBox* lower = MessageBox::Show(canvas, "lower", {});
    MessageBox* upper = MessageBox::Show(canvas, "upper", {});
    Step();
    // The lower box is not on top, and PageStack::Pop ignores such a page, so its removal has to
    // come from the middle of the stack. The empty callbacks also show that a box can be answered
    // without one.
    lower->Ok();
    Step();
    EXPECT_EQ(PageStack::pageRoutes().size(), 1u);
    EXPECT_EQ(PageStack::Top(), upper);
}

}  // namespace

namespace {

TEST_F(NoticesTest, TheBackKeyGoesToTheTopPageOrElseToTheShell) {
    auto* keys = engine::GameObject::Create("BackKey")->AddComponent<BackKey>();
    int shell = 0;
    keys->onEmpty = [&] { ++shell; };
    std::vector<bool> answers;
    MessageBox::Show(canvas, "q", [&](bool ok) { answers.push_back(ok); });
    Step();
    // The box is on the stack and takes this press, so shell stays 0; with the stack empty, the
    // second press reaches onEmpty.
    engine::InputSimulator::PressBackKey();
    RunFor(0.1);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(shell, 0);
    engine::InputSimulator::PressBackKey();
    RunFor(0.1);
    EXPECT_EQ(shell, 1);
}

}  // namespace
