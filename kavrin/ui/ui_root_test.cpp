#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/event_bus.h"
#include "kavrin/core/message_box.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/ui/camera_model_window.h"
#include "kavrin/ui/share_model_window.h"
#include "kavrin/ui/ui_hooks.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/find.h"
#include "platform/engine/screen.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/ui/event_system.h"
#include "platform/rtc/fake_rtc_engine.h"
#include "testing/log_capture.h"

using namespace kavrin;

namespace {

class FakePanel : public engine::Component, public IResourcePanel {
public:
    void ShowPanel() override { open = true; }
    void ClosePanel() override {
        open = false;
        UIRoot::SetScreenRotationLock(false);
    }
    bool isOpen() const override { return open; }
    bool open = false;
};

// A meeting joined by the local user 42 with bob (7), the shell in the app's
// canvas above the main image.
class UIRootTest : public fakes::MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        platform::rtc::FakeRtcEngine::Install();
        scene = testing_ui::BuildUiScene();
        AddHandler();
        Step();
        ConfirmJoin();
    }

    void Status(uint32_t shareId, int mode) {
        PushStatus({{7, "bob"}}, {{"channelModel", mode}, {"shareId", shareId}});
        RunFor(0.1);
    }

    std::vector<MessageBox*> Boxes() { return engine::FindObjectsOfType<MessageBox>(); }

    void Back() {
        engine::InputSimulator::PressBackKey();
        RunFor(0.05);
    }

    testing_ui::UiScene scene;
};

TEST_F(UIRootTest, BackCancelsAnOpenBoxElseAsksOnceToLeaveAndOkLeaves) {
    std::vector<bool> answers;
    MessageBox::Show(scene.canvas, "主持人邀请你开启画面分享", [&](bool ok) { answers.push_back(ok); });
    Step();
    Back();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(Boxes().empty());  // cancelled, and no question to leave instead

    Back();
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->messageText->text(), "是否退出会议？");
    EXPECT_EQ(boxes[0]->okBtn->GetComponentInChildren<engine::Text>()->text(), "确定");
    Back();  // the second press goes to the question, not to a second one
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(ChannelManager::IsExit);

    UIRoot::AskToLeave();
    EXPECT_EQ(UIRoot::AskToLeave(), Boxes().front());  // one question at a time
    Step();
    Boxes().front()->okBtn->Press();
    EXPECT_TRUE(ChannelManager::IsExit);
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests().back()["method"], 2);  // the quit request went out
}

TEST_F(UIRootTest, ChangingTheSharerCancelsTheBoxAndClosesTheLibrary) {
    Status(7, 0);
    EventBus::publish("ShowResourcePanel");
    EXPECT_FALSE(UIRoot::ScreenRotationLock());  // no panel: nothing would unlock it

    auto* panel = scene.shell->gameObject()->AddComponent<FakePanel>();
    scene.shell->resourcePanel = engine::Ref<engine::Component>(panel);
    EventBus::publish("ShowResourcePanel");
    EXPECT_TRUE(panel->open);
    EXPECT_TRUE(UIRoot::ScreenRotationLock());
    std::vector<bool> answers;
    MessageBox::Show(scene.canvas, "q", [&](bool ok) { answers.push_back(ok); });
    Step();

    Status(42, 0);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(panel->open);
    EXPECT_FALSE(UIRoot::ScreenRotationLock());
}

TEST_F(UIRootTest, TheModeUiFollowsTheChannelModeAndLeavesTheMainImageTappable) {
    Status(7, 0);
    ASSERT_TRUE(scene.shell->currentUIRoot);
    EXPECT_EQ(scene.shell->transform()->childCount(), 1);
    auto* window = scene.shell->currentUIRoot->GetComponent<CameraModelWindow>();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(CameraViewModeHolder::FindViewMode(), nullptr);
    EXPECT_EQ(CameraViewModeHolder::FindViewMode(), window->cameraViewMode());
    EXPECT_EQ(CameraViewModeHolder::FindViewMode()->ShareId(), 7u);
    EXPECT_EQ(window->mainImg.get(), scene.mainImage);

    // Where the mode UI shows nothing the tap reaches the main image; on the
    // menu it does not.
    const float w = static_cast<float>(engine::Screen::width());
    const float h = static_cast<float>(engine::Screen::height());
    ASSERT_NE(engine::EventSystem::TopmostAt(engine::Vector2(w / 2, h / 2)), nullptr);
    EXPECT_EQ(engine::EventSystem::TopmostAt(engine::Vector2(w / 2, h / 2))->name(), "mainImage");
    EXPECT_NE(engine::EventSystem::TopmostAt(engine::Vector2(w / 8, 80))->name(), "mainImage");

    Status(42, 0);  // a new sharer in the same mode keeps the window
    EXPECT_EQ(scene.shell->currentUIRoot->GetComponent<CameraModelWindow>(), window);
    EXPECT_EQ(window->cameraViewMode()->ShareId(), 42u);

    Status(7, 1);
    ASSERT_TRUE(scene.shell->currentUIRoot);
    EXPECT_NE(scene.shell->currentUIRoot->GetComponent<ShareModelWindow>(), nullptr);
    EXPECT_EQ(scene.shell->transform()->childCount(), 1);
    EXPECT_EQ(CameraViewModeHolder::FindViewMode(), nullptr);

    // Quick changes: only the last mode's UI is placed.
    ChannelStatus* status = m_meeting->GetChannelStatus();
    status->SetChannelMode(0);
    status->SetChannelMode(1);
    RunFor(0.2);
    EXPECT_EQ(scene.shell->transform()->childCount(), 1);
    EXPECT_NE(scene.shell->currentUIRoot->GetComponent<ShareModelWindow>(), nullptr);

    // No whiteboard UI in this build, and an unknown mode shows nothing.
    status->SetChannelMode(2);
    RunFor(0.2);
    EXPECT_FALSE(scene.shell->currentUIRoot);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("prefabs/WhirteboardModelUI"));
    status->SetChannelMode(0);
    status->SetChannelMode(7);
    RunFor(0.2);
    EXPECT_EQ(scene.shell->transform()->childCount(), 0);
}

}  // namespace
