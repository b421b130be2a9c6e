/*
 * Drives Root and the native bridge with a scripted Android host in place of a device. Calls enter
 * through MethodChannel or NativeCallbacks, Step and RunFor move the engine on, and outcomes are
 * read from the host's record, the log and the static state of ChannelManager and Config. The
 * fixture puts recorders into the MeetingLinks hooks, so a join can be followed up to the start of
 * the channel control without any connection.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/ar_ability.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/native_message_manager.h"
#include "kavrin/core/root.h"
#include "platform/android/method_channel.h"
#include "platform/android/native_callbacks.h"
#include "platform/android/permissions.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using namespace kavrin;
using platform::android::MethodChannel;
using platform::android::Permission;
using testing::ElementsAre;

namespace {

class RootTest : public testing_support::EngineFixture {
protected:
    std::shared_ptr<platform::android::ScriptedHost> host;
    Root* root = nullptr;
    // Stays -1 until startSignalling runs; engine time is not negative, so a value below 0 means
    // that no join got through.
    double handledAt = -1;

    void SetUp() override {
        EngineFixture::SetUp();
        host = platform::android::ScriptedHost::Install({.cameraWidth = 1280, .cameraHeight = 720});
        engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
        root = engine::GameObject::Create("Root")->AddComponent<Root>();
        // Reports the connection at once, inside the call, which leaves only the post to the main
        // thread between this moment and startChannelControl.
        MeetingLinks::startSignalling = [this](std::function<void()> onFirstConnect) {
            handledAt = engine::Time::time();
            onFirstConnect();
        };
        MeetingLinks::startChannelControl = [this](bool isMaster) { joinedAsMaster = isMaster; };
    }

    // Empty until the hook runs, so "not started" can be told from false.
    std::optional<bool> joinedAsMaster;

    // userId is raw JSON so that a test can pass a number, text or a value of the wrong kind.
    static std::vector<nlohmann::json> JoinArgs(nlohmann::json userId = 42) {
        return {{{"userId", userId}, {"nickName", "ann"}, {"tel", "555"}, {"token", "t"}},
                {{"roomCode", "A1"}, {"roomToken", "rt"}},
                {{"isCaller", true}}};
    }
};

TEST_F(RootTest, StartUpConfiguresTheProcessAndTheBridgeGreetsTheHost) {
    EXPECT_EQ(engine::Application::targetFrameRate(), 60);
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    EXPECT_EQ(Root::Instance(), root);
    ASSERT_EQ(root->permissionList.size(), 2u);
    EXPECT_EQ(root->permissionList[0].first, "android.permission.CAMERA");
    EXPECT_EQ(root->permissionList[1].first, "android.permission.RECORD_AUDIO");
    // The bridge is made in Start, so its greeting needs frames to run; the camera answer is
    // checked one Step later still.
    Step();
    Step();
    auto calls = host->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "onOrvelReady");
    EXPECT_EQ(calls[1].method, "getCameraParameters");
    Step();
    EXPECT_EQ(Config::WebCameraWidth, 1280);
    EXPECT_EQ(Config::WebCameraHeight, 720);
    EXPECT_THAT(logs(), testing_support::HasLog("web camera分辨率：1280, 720"));
}

TEST_F(RootTest, JoinAsksEachPermissionOnceAndWaitsThePassesBeforeHandling) {
    Permission::SetPolicy({.granted = {}, .grantOnRequest = true});
    Step(0.05);
    MethodChannel::Invoke("OpenOrvel", "JoinChannel", JoinArgs());
    RunFor(0.35, 0.05);
    EXPECT_LT(handledAt, 0);  // two passes of 0.2 s and a frame are not over
    RunFor(0.2, 0.05);
    // By now 0.55 s have passed since the call, more than the two waits of 0.2 s and the frame
    // between them.
    EXPECT_GT(handledAt, 0.4);
    EXPECT_THAT(Permission::Requests(), ElementsAre(platform::android::kCamera,
                                                    platform::android::kRecordAudio));
    EXPECT_EQ(ChannelManager::PlayModel, PlayModel::Meeting);
    EXPECT_EQ(ChannelManager::Me.id, 42u);
    EXPECT_EQ(ChannelManager::Me.nickName, "ann");
    EXPECT_EQ(ChannelManager::Channel.code, "A1");
    EXPECT_EQ(ChannelManager::Channel.token, "rt");
    // The start of the channel control is posted to the main thread and needs one more Step.
    Step();
    EXPECT_EQ(joinedAsMaster, true);

    // A second call asks nothing more but still waits its two passes.
    handledAt = -1;
    MethodChannel::Invoke("OpenOrvel", "JoinChannel", JoinArgs("43"));
    RunFor(0.6, 0.05);
    EXPECT_GT(handledAt, 0);
    EXPECT_EQ(Permission::Requests().size(), 2u);
    EXPECT_EQ(ChannelManager::Me.id, 43u);
}

TEST_F(RootTest, MalformedJoinStartsNoMeeting) {
    // No arguments, a negative id, an id one above the 32-bit maximum of 4294967295, and an id
    // that is neither number nor text.
    for (auto args : {std::vector<nlohmann::json>{}, JoinArgs("-5"), JoinArgs("4294967296"),
                      JoinArgs(nlohmann::json::array())}) {
        MethodChannel::Invoke("OpenOrvel", "JoinChannel", args);
        // The wait outlasts the permission pass; without it the checks below would hold simply
        // because no call had been handled yet.
        RunFor(0.6, 0.05);
    }
    EXPECT_LT(handledAt, 0);
    EXPECT_EQ(ChannelManager::PlayModel, PlayModel::Demo);
}

TEST_F(RootTest, DemoStartsTheLocalDemonstration) {
    MethodChannel::Invoke("OpenOrvel", "Demo", {});
    RunFor(0.6, 0.05);
    EXPECT_THAT(logs(), testing_support::HasLog("native call: start demo"));
    ASSERT_NE(ChannelManager::Instance()->GetChannelStatus(), nullptr);
    EXPECT_EQ(ChannelManager::Instance()->GetChannelStatus()->ChannelMode(), 0);
}

// 1080 x 1920 is upright, as at the start, so nothing is published. Turning gives true once, the
// idle Step gives nothing, and turning back gives false.
TEST_F(RootTest, OrientationChangesAreAnnouncedOncePerChange) {
    std::vector<bool> seen;
    EventBus::subscribe("ScreenDirectionChanged", [&](const std::any& a) { seen.push_back(std::any_cast<bool>(a)); });
    engine::Screen::SetResolution(1080, 1920);
    Step();
    engine::Screen::SetOrientation(engine::ScreenOrientation::LandscapeLeft);
    Step();
    Step();
    engine::Screen::SetOrientation(engine::ScreenOrientation::Portrait);
    Step();
    EXPECT_THAT(seen, ElementsAre(true, false));
}

TEST_F(RootTest, GoingToTheBackgroundAsksForTheFloatWindowToast) {
    Step();
    // Two pauses with a resume between them give two toasts, so resuming shows none.
    engine::Application::SetPaused(true);
    engine::Application::SetPaused(false);
    engine::Application::SetPaused(true);
    EXPECT_THAT(host->Toasts(), ElementsAre("未开启浮窗权限,程序退至后台将影响通话,请尽快返回！",
                                            "未开启浮窗权限,程序退至后台将影响通话,请尽快返回！"));
}

class BridgeTest : public RootTest {};

// "1280" lacks a height and is logged as a failure; "x" is no number and leaves the bar height at
// 80. Later "TRUE" is accepted despite its case while "maybe" publishes nothing, so one event is
// seen.
TEST_F(BridgeTest, HostCallbacksKeepOldValuesOnBadPayloads) {
    Step();
    using platform::android::NativeCallbacks;
    NativeCallbacks::Send("NativeMessager", "OnReaciveCameraSize", "1280");
    NativeCallbacks::Send("NativeMessager", "OnGetStatusBarHeight", "x");
    NativeCallbacks::Send("NativeMessager", "OnAREngineApkMessage", "0");
    Step();
    EXPECT_THAT(logs(), testing_support::HasLogContaining("分辨率设置失败："));
    EXPECT_EQ(Config::StatusBarHeight, 80);
    EXPECT_EQ(ARAbility::AREngineType(), 0);
    NativeCallbacks::Send("NativeMessager", "OnGetStatusBarHeight", "96");
    NativeCallbacks::Send("NativeMessager", "OnAREngineApkMessage", "1");
    std::vector<bool> floats;
    EventBus::subscribe("FloatWindow", [&](const std::any& a) { floats.push_back(std::any_cast<bool>(a)); });
    NativeCallbacks::Send("NativeMessager", "OnOrvelShowFloatWindow", "TRUE");
    NativeCallbacks::Send("NativeMessager", "OnOrvelShowFloatWindow", "maybe");
    Step();
    EXPECT_EQ(Config::StatusBarHeight, 96);
    EXPECT_EQ(ARAbility::AREngineType(), HuaweiAR);
    EXPECT_THAT(floats, ElementsAre(true));
}

// The ids count both messages, 1 then 2, but only the one with a callback is marked "start" and
// kept in the map under its id. The host records other calls too, hence the filter by method.
TEST_F(BridgeTest, FramedMessagesCountAndRememberOnlyThoseWithCallbacks) {
    NativeMessageManager* bridge = NativeMessageManager::Instance();
    bridge->SendMessageToNative(OrvelMessage{"a", {{"k", 1}}, {}});
    bridge->SendMessageToNative(OrvelMessage{"b", nlohmann::ordered_json::object(), [](const std::any&) {}});
    auto calls = host->Calls();
    std::vector<std::string> framed;
    for (const auto& c : calls) {
        if (c.method == "onOrvelMessage") framed.push_back(c.args.at(0));
    }
    EXPECT_THAT(framed, ElementsAre(R"(@NativeMessage@{"id":1,"seq":"","name":"a","data":{"k":1}})",
                                    R"(@NativeMessage@{"id":2,"seq":"start","name":"b","data":{}})"));
    EXPECT_EQ(bridge->waitCallbackMessageMap().size(), 1u);
    EXPECT_EQ(bridge->waitCallbackMessageMap().count(2), 1u);
}

// Toast must return normally: an exception leaving it would fail the test before the log is
// checked.
TEST_F(BridgeTest, HostFailuresAreLoggedNotThrown) {
    host.reset();  // the host class is gone
    NativeMessageManager::Instance()->Toast("hello");
    EXPECT_THAT(logs(), testing_support::HasLogContaining("ClassNotFoundException"));
}

}  // namespace
