/*
 * Drives ChannelManager through state changes, membership changes and time, and checks what comes
 * out: bus events, log entries, toasts, banners and the placed controller. The fixture records the
 * names of six bus events in order, so tests clear that list after setup to see just their own.
 * Templates are registered per test, which lets a test also observe the path where one is absent.
 * RunFor and Step advance the frames that asynchronous loads, toasts and timeouts depend on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/root.h"
#include "kavrin/core/ui_templates.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/screen.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using namespace kavrin;
using testing::ElementsAre;
using testing_support::HasLog;

namespace {

class ChannelManagerTest : public testing_support::EngineFixture {
protected:
    ChannelManager* manager = nullptr;
    std::shared_ptr<platform::android::ScriptedHost> host;
    std::vector<std::string> events;

    void SetUp() override {
        EngineFixture::SetUp();
        RegisterNoticeTemplates();
        host = platform::android::ScriptedHost::Install();
        // Starts taller than wide, so the landscape and portrait switches can be read from width
        // against height.
        engine::Screen::SetResolution(1080, 1920);
        auto* root = engine::GameObject::Create("Root")->AddComponent<Root>();
        // RemoveUser shows its toast on Root's top canvas, so one has to exist before any member
        // leaves.
        root->topCanvas = engine::Ref<engine::Transform>(engine::GameObject::Create("Canvas")->transform());
        for (const char* e : {"UserJoin", "UserQuit", "ChannelModeChanged", "ShareingChanged",
                              "MasterChanged", "CameraChanged"}) {
            // Copied into a string that each handler captures by value, giving every subscription
            // its own name to record.
            std::string name = e;
            EventBus::subscribe(name, [this, name](const std::any&) { events.push_back(name); });
        }
    }

    // The static identity is filled before JoinChannel, because InitChannel builds the local
    // member from Me. On return the list holds that one member and UserJoin has been recorded.
    void StartMeeting(uint32_t me = 7) {
        ChannelManager::PlayModel = PlayModel::Meeting;
        ChannelManager::Me = User{.id = me, .nickName = "me"};
        ChannelManager::Channel = kavrin::Channel{.code = "A1"};
        manager = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
        manager->JoinChannel();
    }

    static std::unique_ptr<UserStatus> Member(uint32_t id, std::string nick, int joinNum = 1) {
        auto s = std::make_unique<UserStatus>();
        s->SetUser(User{.id = id, .joinNum = joinNum, .nickName = std::move(nick)});
        return s;
    }
};

TEST_F(ChannelManagerTest, StateAlreadyAppliedIsNotAppliedAgain) {
    StartMeeting();
    events.clear();
    manager->UpdateChannelState(0, 9);  // first call always applies
    // The channel mode goes from -1 to 0 and the sharer from 0 to 9, so both setters see a change
    // and publish in that order.
    EXPECT_THAT(events, ElementsAre("ChannelModeChanged", "ShareingChanged"));
    EXPECT_THAT(logs(), HasLog("切换模式 - 0, 分享者 - 9"));
    EXPECT_THAT(logs(), testing_support::HasLogContaining("prefabs/Viewer"));  // no viewer template
    events.clear();
    logs().Clear();
    manager->UpdateChannelState(0, 9);
    EXPECT_TRUE(events.empty());
    EXPECT_THAT(logs(), testing::Not(HasLog("切换模式 - 0, 分享者 - 9")));
}

TEST_F(ChannelManagerTest, ViewerTemplateIsPlacedForAnotherSharerAndModeTurnsTheScreen) {
    engine::Resources::Register("prefabs/Viewer", [](engine::GameObject&) {});
    StartMeeting();
    manager->UpdateChannelState(0, 9);
    ASSERT_NE(manager->controllerRoot(), nullptr);
    EXPECT_EQ(manager->controllerRoot()->name(), "Viewer(Clone)");
    // The sharer stays 9, but a mode other than 0 places no viewer, so the old one is destroyed
    // without a replacement and the screen turns to landscape.
    manager->UpdateChannelState(2, 9);
    EXPECT_EQ(manager->controllerRoot(), nullptr);
    EXPECT_GT(engine::Screen::width(), engine::Screen::height());
    manager->UpdateChannelState(0, 9);
    EXPECT_LT(engine::Screen::width(), engine::Screen::height());
}

TEST_F(ChannelManagerTest, BecomingTheSharerPlacesThePlainCameraThenAlternates) {
    engine::Resources::Register("prefabs/NatDeviceCameraModel", [](engine::GameObject&) {});
    engine::Resources::Register("prefabs/ARModel", [](engine::GameObject&) {});
    StartMeeting();
    events.clear();
    // The local id is 7, so this takes the sharer branch: the AR flag is set to true, flipped to
    // false, and the plain camera is loaded.
    manager->UpdateChannelState(0, 7);
    // The template arrives asynchronously, so the root can be checked only after some frames have
    // run.
    RunFor(0.1);
    ASSERT_NE(manager->controllerRoot(), nullptr);
    EXPECT_EQ(manager->controllerRoot()->name(), "NatDeviceCameraModel(Clone)");
    EXPECT_FALSE(manager->useAR());
    manager->ChangeARModel();
    RunFor(0.1);
    EXPECT_EQ(manager->controllerRoot()->name(), "ARModel(Clone)");
    // One event for each model actually placed: first the plain camera, then the AR one.
    EXPECT_EQ(std::count(events.begin(), events.end(), "CameraChanged"), 2);
}

TEST_F(ChannelManagerTest, PendingCameraLoadIsAbandonedByALaterState) {
    engine::Resources::Register("prefabs/NatDeviceCameraModel", [](engine::GameObject&) {});
    StartMeeting();
    manager->UpdateChannelState(0, 7);
    // The first call leaves the generation at 2, one step from UpdateChannelState and one from
    // ChangeARModel, and the load carries that 2. This call raises it to 3, so the finished load
    // places nothing.
    manager->UpdateChannelState(2, 7);  // before the load completes
    RunFor(0.1);
    EXPECT_EQ(manager->controllerRoot(), nullptr);
}

TEST_F(ChannelManagerTest, KnownMemberUpdateCopiesIdentityWithoutUserJoin) {
    StartMeeting();
    manager->UpdateUserState(Member(9, "ann", 1));
    events.clear();
    auto update = Member(9, "anna", 3);
    update->SetStatus(0);
    update->MutableUser().tel = "123";
    manager->UpdateUserState(std::move(update));
    UserStatus* ann = manager->FindUser(9);
    EXPECT_EQ(ann->User().nickName, "anna");
    EXPECT_EQ(ann->User().tel, "123");
    EXPECT_EQ(ann->JoinNum(), 3);
    // A known id takes the copy branch, which returns before the publish.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(manager->UserStatuses().size(), 2u);
}

TEST_F(ChannelManagerTest, RemovingTheSecondToLastMemberToastsThenLeaves) {
    StartMeeting();
    manager->UpdateUserState(Member(9, "ann"));
    // Leaves only the local user, so the callback at the end of the toast will find one member and
    // exit.
    manager->RemoveUser(9);
    EXPECT_THAT(logs().EventFields("toast"), ElementsAre(R"({"duration":1.5,"text":"ann离开会议"})"));
    // The toast lasts 1.5 seconds: at 1.4 the meeting is still open, at 1.6 the callback has run.
    // The 30-second alone timeout plays no part this early.
    RunFor(1.4);
    EXPECT_FALSE(ChannelManager::IsExit);
    RunFor(0.2);
    EXPECT_TRUE(ChannelManager::IsExit);
    EXPECT_TRUE(engine::Application::IsQuitting());
}

TEST_F(ChannelManagerTest, RemovingAnUnknownMemberOnlyLogs) {
    StartMeeting();
    manager->RemoveUser(42);
    EXPECT_THAT(logs(), testing_support::HasLogOfType(engine::LogType::Error, "存在幽灵用户: 42"));
    // The lookup fails before the toast is reached, so an unknown id produces the error entry and
    // nothing for the user.
    EXPECT_TRUE(logs().EventFields("toast").empty());
}

TEST_F(ChannelManagerTest, AloneForThirtySecondsEndsAMeetingButNotTheDemo) {
    StartMeeting();
    // With half-second frames, 29 seconds is below waitingTime and 30.5 is beyond it. The
    // comparison is strict, so exactly 30 would not be enough.
    RunFor(29.0, 0.5);
    EXPECT_FALSE(ChannelManager::IsExit);
    RunFor(1.5, 0.5);
    EXPECT_TRUE(ChannelManager::IsExit);
    EXPECT_THAT(host->Toasts(), ElementsAre("退出会议:无成员参与"));
}

TEST_F(ChannelManagerTest, DemoMakesTheLocalUserTheSharerAndNeverTimesOut) {
    ChannelManager::PlayModel = PlayModel::Demo;
    manager = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
    manager->StartDemo();
    EXPECT_EQ(manager->GetChannelStatus()->ChannelMode(), 0);
    EXPECT_EQ(manager->CurrentShareId(), ChannelManager::Me.id);
    EXPECT_EQ(manager->UserStatuses().size(), 1u);
    // Well past the 30-second limit with a single member; the play mode check in Update is what
    // keeps the demo open.
    RunFor(40.0, 0.5);
    EXPECT_FALSE(ChannelManager::IsExit);
}

TEST_F(ChannelManagerTest, HostNoticeNamesTheNewHostUnlessTheNickNameIsEmpty) {
    StartMeeting();
    manager->UpdateUserState(Member(9, "ann"));
    manager->UpdateUserState(Member(10, ""));
    manager->GetChannelStatus()->SetMasterId(9);
    // Member 10 has an empty nickname, so OnMasterChanged returns before both the log entry and
    // the banner, which is why two banners are expected for three host changes.
    manager->GetChannelStatus()->SetMasterId(10);
    manager->GetChannelStatus()->SetMasterId(7);
    EXPECT_THAT(logs(), HasLog("当前主持人变化：id - 9, name - ann"));
    EXPECT_THAT(logs().EventFields("banner"),
                ElementsAre(R"({"error":false,"text":"ann已成为主持人"})",
                            R"({"error":false,"text":"你已成为主持人"})"));
}

TEST_F(ChannelManagerTest, SharerAnnouncementFollowsTheCurrentSharer) {
    StartMeeting();
    manager->UpdateUserState(Member(9, "ann"));
    manager->UpdateChannelState(0, 9);
    // The first frame sees the sharer go from 0 to 9 and shows the banner; the second finds 9
    // already remembered and stays quiet.
    Step();
    Step();
    EXPECT_THAT(logs().EventFields("banner"), ElementsAre(R"({"error":false,"text":"当前正在分享ann的画面"})"));
}

TEST_F(ChannelManagerTest, ExitSendsTheQuitThenStopsTheTransportOnce) {
    std::vector<std::string> order;
    MeetingLinks::quitChannel = [&](const std::vector<uint32_t>& ids) {
        order.push_back("quit " + std::to_string(ids.at(0)));
    };
    MeetingLinks::stopTransport = [&] { order.push_back("stop"); };
    StartMeeting(7);
    manager->Exit();
    // IsExit is already set, so the second call adds nothing to the order.
    manager->Exit();
    EXPECT_THAT(order, ElementsAre("quit 7", "stop"));
    EXPECT_EQ(engine::Application::ExitCode(), 0);
}

}  // namespace
