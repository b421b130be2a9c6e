/*
 * Checks the dialog in its two settings. The meeting test reads the requests sent to the members
 * and follows the dialog through its exit animation; the demonstration test reads the local
 * channel state and the toast texts. Both take the dialog from the camera-mode UI rather than
 * building one, so its buttons and labels are the ones of the template.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/page_stack.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/change_model_dialog.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/resources.h"
#include "platform/rtc/fake_rtc_engine.h"

using namespace kavrin;

namespace {

// Looks the label up in the same way as SetChoice does, so the tests read the very text it
// colours.
engine::Text* Label(const engine::Ref<engine::Button>& button) {
    return button->GetComponentInChildren<engine::Text>(true);
}

// A meeting in camera mode (bob, 7, shares) with its camera-mode UI.
class ChangeModelDialogMeetingTest : public fakes::MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        platform::rtc::FakeRtcEngine::Install();
        scene = testing_ui::BuildUiScene();
        AddHandler();
        Step();
        ConfirmJoin();
        // Mode 0 brings up the camera-mode UI, which the lines after the short run then find under
        // the shell.
        PushStatus({{7, "bob"}}, {{"channelModel", 0}, {"shareId", 7}});
        RunFor(0.1);
        ASSERT_TRUE(scene.shell->currentUIRoot);
        view = scene.shell->currentUIRoot->GetComponentInChildren<CameraModelView>();
        ASSERT_NE(view, nullptr);
        dialog = view->modelDiglog.get();
        ASSERT_NE(dialog, nullptr);
    }

    // Picks the mode requests, those with method 4, out of everything sent and keeps them in
    // sending order, so that index 0 is the first click.
    std::vector<nlohmann::json> ModeRequests() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : Requests()) {
            if (r["method"] == 4) out.push_back(r["data"]);
        }
        return out;
    }

    testing_ui::UiScene scene;
    CameraModelView* view = nullptr;
    ChangeModelDialog* dialog = nullptr;
};

TEST_F(ChangeModelDialogMeetingTest, ChoicesAskEveryMemberAndTheBackKeyCancels) {
    EXPECT_FALSE(dialog->visible());
    view->ShowChangeModelDialog();
    Step();
    EXPECT_TRUE(dialog->visible());
    EXPECT_EQ(PageStack::Top(), dialog);
    EXPECT_FALSE(dialog->cameraBtn->interactable());  // in camera mode already
    EXPECT_EQ(Label(dialog->cameraBtn)->color(), dialog->disableColor);
    EXPECT_TRUE(dialog->whitebordBtn->interactable());
    EXPECT_EQ(Label(dialog->whitebordBtn)->color(), engine::Color::white);

    // Press goes through the button's own listener. The camera button is disabled in mode 0, so
    // its handler is called directly instead; it sends its request whatever the button's state.
    EXPECT_TRUE(dialog->whitebordBtn->Press());
    dialog->ChangeToCameraModelClick();
    auto sent = ModeRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["channelModel"], 2);
    EXPECT_EQ(sent[1]["channelModel"], 0);
    // The request names the local member as the sharer, although member 7 is sharing at this
    // moment.
    EXPECT_EQ(sent[0]["shareId"], kMe);

    // The menu went away when the dialog opened; the back key closes the
    // dialog after its exit animation and brings the menu back.
    RunFor(0.3);
    EXPECT_FLOAT_EQ(view->menuPanel->anchoredPosition().y, -CameraModelView::kMenuHidden);
    engine::InputSimulator::PressBackKey();
    // The exit animation is sampled twice: 0.1 s after the key the dialog is still visible, at 0.3
    // s it is hidden and off the page stack. The menu comes back only after that, hence the
    // further 0.3 s.
    RunFor(0.1);
    EXPECT_TRUE(dialog->visible()) << "still fading out";
    RunFor(0.2);
    EXPECT_FALSE(dialog->visible());
    EXPECT_EQ(PageStack::Top(), nullptr);
    RunFor(0.3);
    EXPECT_FLOAT_EQ(view->menuPanel->anchoredPosition().y, 0.0f);
}

// The demonstration: the camera-mode UI on its own, the meeting state local.
class ChangeModelDialogDemoTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        scene = testing_ui::BuildUiScene(false);
        // Play mode and user id are set before the demonstration starts; the id 5 is the share id
        // expected at the end.
        ChannelManager::PlayModel = PlayModel::Demo;
        ChannelManager::Me.id = 5;
        manager = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
        manager->StartDemo();
        engine::GameObject* ui = engine::Instantiate(engine::Resources::Load(UIRoot::kCameraModelUI), scene.canvas);
        dialog = ui->GetComponentInChildren<CameraModelView>()->modelDiglog.get();
        dialog->Show();
        Step();
    }

    testing_ui::UiScene scene;
    ChannelManager* manager = nullptr;
    ChangeModelDialog* dialog = nullptr;
};

TEST_F(ChangeModelDialogDemoTest, SwitchesLocallyAndRefusesTheWhiteboard) {
    dialog->ChangeToWhiteModelClick();
    // A refused choice must leave the mode at 0.
    EXPECT_EQ(manager->GetChannelStatus()->ChannelMode(), 0);
    EXPECT_EQ(testing_ui::ToastTexts(logs()), std::vector<std::string>{"演示模式下无法使用该功能"});

    manager->UpdateChannelState(2, 5);  // the whiteboard page's own switch
    // No Step lies between the switch and these checks, so the mode event has to reach the dialog
    // within the call itself.
    EXPECT_TRUE(dialog->cameraBtn->interactable());
    EXPECT_FALSE(dialog->whitebordBtn->interactable());
    EXPECT_EQ(Label(dialog->whitebordBtn)->color(), dialog->disableColor);
    // The press runs UpdateChannelState(0, 5) locally, so mode, sharer and button state can be
    // read at once.
    EXPECT_TRUE(dialog->cameraBtn->Press());
    EXPECT_EQ(manager->GetChannelStatus()->ChannelMode(), 0);
    EXPECT_EQ(manager->GetChannelStatus()->ShareId(), 5u);
    EXPECT_FALSE(dialog->cameraBtn->interactable());
}

}  // namespace
