/*
 * Runs CameraModelView inside a whole UI scene, as user 5 of the demonstration on a 1080 × 1920
 * portrait screen. SetUp starts the demo and takes the window and its view from what the shell has
 * placed; the tests then change state, hooks or orientation, let time pass and read the widgets.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/ar_ability.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/message_box.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/camera_model_window.h"
#include "kavrin/ui/ui_hooks.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/find.h"
#include "platform/engine/screen.h"
#include "testing/engine_fixture.h"

using namespace kavrin;

namespace {

// The demonstration in camera mode, its UI placed by the shell.
class CameraModelViewTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetResolution(1080, 1920);
        ChannelManager::PlayModel = PlayModel::Demo;
        // The id is set before StartDemo; the first test relies on CurrentShareId() being this 5,
        // or the AR button would stay hidden.
        ChannelManager::Me.id = 5;
        manager = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
        scene = testing_ui::BuildUiScene();
        Step();
        manager->StartDemo();
        // Gives the shell time to place the camera-mode UI that the next lines look up.
        RunFor(0.1);
        ASSERT_TRUE(scene.shell->currentUIRoot);
        window = scene.shell->currentUIRoot->GetComponent<CameraModelWindow>();
        ASSERT_NE(window, nullptr);
        view = window->GetComponentInChildren<CameraModelView>();
        ASSERT_NE(view, nullptr);
    }

    testing_ui::UiScene scene;
    ChannelManager* manager = nullptr;
    CameraModelWindow* window = nullptr;
    CameraModelView* view = nullptr;
};

TEST_F(CameraModelViewTest, ShowsTheDemoStateTheCounterTheArButtonAndTheBadge) {
    EXPECT_EQ(view->gameObject(), window->protraitRoot.get());
    EXPECT_FALSE(window->landScapeRoot->activeSelf());
    EXPECT_TRUE(view->demoPanel->activeSelf());
    EXPECT_FALSE(view->callbar->activeSelf());
    EXPECT_EQ(view->userNumText->text(), "成员(1)");

    // The sharer sees the AR button; usable once the check found AR.
    EXPECT_TRUE(view->arBtn->gameObject()->activeSelf());
    EXPECT_FALSE(view->arBtn->interactable());
    // The engine type goes in before the check is reported over, because WaitForARCheck reads it
    // as soon as its wait ends. The run that follows lets that coroutine resume.
    ARAbility::SetAREngineType(AREngineType::ARCore);
    ARAbility::SetCheckOver(true);
    RunFor(0.1);
    EXPECT_TRUE(window->cameraViewMode()->IsARSupport());
    EXPECT_TRUE(view->arBtn->interactable());
    EXPECT_EQ(view->arBtnImg->color(), engine::Color::white);
    window->cameraViewMode()->SetIsAREnable(true);
    Step();
    EXPECT_EQ(view->arBtnImg->color(), Config::HighLightColor());
    // The state shows beside the label: the button's own colour stays.
    EXPECT_NE(view->arBtnImg.get(), view->arBtn->GetComponent<engine::Image>());
    EXPECT_NE(view->arBtn->GetComponent<engine::Image>()->color(), engine::Color::white);

    EXPECT_FALSE(view->resouceNotifyPoint->activeSelf());
    UiLinks::meetingFileCount = [] { return size_t{3}; };
    // Update asks the hook anew each frame, so one Step is enough for the badge.
    Step();
    EXPECT_TRUE(view->resouceNotifyPoint->activeSelf());
    EXPECT_EQ(view->resourceNum->text(), "3");

    view->Invite();
    window->Exit();
    Step();
    // The list has just the invite text: leaving the demo asks through a MessageBox, not a toast.
    EXPECT_EQ(testing_ui::ToastTexts(logs()), std::vector<std::string>{"该功能暂未开放!"});
    auto* box = engine::FindObjectOfType<MessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->messageText->text(), "是否退出演示？");
}

TEST_F(CameraModelViewTest, TheMenuSlidesOutAndInAlongTheEdgeOfTheLayout) {
    view->ShowTool();  // no tool panel yet: the menu still goes
    // Longer than the 0.2 s of kMenuSeconds, so the slide has ended when the position is read.
    RunFor(0.25);
    EXPECT_FLOAT_EQ(view->menuPanel->anchoredPosition().y, -300.0f);
    view->ShowMenu();
    RunFor(0.25);
    EXPECT_FLOAT_EQ(view->menuPanel->anchoredPosition().y, 0.0f);

    engine::Screen::SetOrientation(engine::ScreenOrientation::LandscapeLeft);
    // The layout swap is requested by this event, published after the orientation is set so that
    // both agree.
    EventBus::publish("ScreenDirectionChanged", true);
    Step();
    EXPECT_TRUE(window->landScapeRoot->activeSelf());
    EXPECT_FALSE(window->protraitRoot->activeSelf());
    // `view` still points to the portrait layout, so the active one is looked up again.
    auto* landscape = window->GetComponentInChildren<CameraModelView>();
    ASSERT_EQ(landscape->gameObject(), window->landScapeRoot.get());
    // Enabling this layout started its menu sliding in; HideMenu has to cancel that slide for x to
    // end at 300.
    landscape->HideMenu();
    RunFor(0.25);
    EXPECT_FLOAT_EQ(landscape->menuPanel->anchoredPosition().x, 300.0f);
}

}  // namespace
