/*
 * Tests the Android layer against a scripted host: Java calls and their callbacks, the method
 * channel, permissions and the script runner. The tests share one pattern for deferred work: make
 * the call, check that nothing has happened yet, then advance frames with Step or RunFor and check
 * the effect. Failures that have no caller to report to are looked for in the captured log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/android/java_bridge.h"
#include "platform/android/method_channel.h"
#include "platform/android/native_callbacks.h"
#include "platform/android/permissions.h"
#include "platform/android/script_runner.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using namespace platform::android;
using testing::ElementsAre;
using testing::Pair;

namespace {

class AndroidTest : public testing_support::EngineFixture {};

struct Receiver : engine::Component, HostMessageReceiver {
    std::vector<std::pair<std::string, std::string>> got;
    bool OnHostMessage(const std::string& method, const std::string& payload) override {
        // Returning false refuses the method, which is what leads to the "has no such method" log
        // entry tested further down.
        if (method != "OnReaciveCameraSize" && method != "OnAREngineApkMessage") return false;
        got.emplace_back(method, payload);
        return true;
    }
};

TEST_F(AndroidTest, MissingClassOrMethodSurfacesAsJavaException) {
    // No host is installed yet, so the class lookup itself fails.
    EXPECT_THROW(JavaRuntime::CallStatic("com.nowhere.Missing", "getInstance"), JavaException);
    auto host = ScriptedHost::Install();
    // The result is a variant. std::get throws if it holds anything but an object, so a wrong
    // answer ends the test here.
    auto instance = std::get<std::shared_ptr<JavaObject>>(JavaRuntime::CallStatic(kHostClass, "getInstance"));
    try {
        JavaRuntime::Call(instance, "noSuchMethod");
        FAIL() << "expected a JavaException";
    } catch (const JavaException& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("noSuchMethod"));
    }
    // The bridge checks for a null object itself and reports it as an exception in the Java
    // manner.
    EXPECT_THROW(JavaRuntime::Call(nullptr, "showToast"), JavaException);
}

TEST_F(AndroidTest, HostRecordsCallsAndAnswersThroughTheBridgeObject) {
    auto host = ScriptedHost::Install({.cameraWidth = 1920, .cameraHeight = 1080, .arEngineReady = true});
    std::vector<std::string> heard;
    host->SetListener([&](const HostCall& c) { heard.push_back(c.method); });
    // The host addresses its answers to a scene object by name, so the receiver must sit on an
    // object called kBridgeObject.
    auto* receiver = engine::GameObject::Create(kBridgeObject)->AddComponent<Receiver>();
    auto instance = std::get<std::shared_ptr<JavaObject>>(JavaRuntime::CallStatic(kHostClass, "getInstance"));
    JavaRuntime::Call(instance, "showToast", {std::string("你好")});
    JavaRuntime::Call(instance, "getCameraParameters");
    JavaRuntime::Call(instance, "isAREngineApkReady");
    EXPECT_TRUE(receiver->got.empty());  // callbacks arrive in a frame, not inside the call
    Step();
    // The payloads are the values given to Install put into text: the camera size as "1920,1080"
    // and the true arEngineReady as "1".
    EXPECT_THAT(receiver->got, ElementsAre(Pair("OnReaciveCameraSize", "1920,1080"),
                                           Pair("OnAREngineApkMessage", "1")));
    EXPECT_THAT(heard, ElementsAre("showToast", "getCameraParameters", "isAREngineApkReady"));
    EXPECT_THAT(host->Toasts(), ElementsAre("你好"));
}

TEST_F(AndroidTest, CallbackToMissingObjectOrMethodIsLogged) {
    // Send has no result to check, so a wrong object or method name can be seen only in the log
    // after the next frame.
    NativeCallbacks::Send("Nobody", "OnReaciveCameraSize", "1,2");
    engine::GameObject::Create("Somebody")->AddComponent<Receiver>();
    NativeCallbacks::Send("Somebody", "OnUnknown", "x");
    Step();
    EXPECT_THAT(logs(), testing_support::HasLogContaining("no scene object named Nobody"));
    EXPECT_THAT(logs(), testing_support::HasLogContaining("Somebody has no such method"));
}

TEST_F(AndroidTest, MethodChannelDeliversOnTheMainThreadInTheNextFrame) {
    std::vector<std::string> got;
    std::thread::id where;
    MethodChannel::Register("OpenOrvel", [&](const std::string& m, const std::vector<nlohmann::json>& args) {
        where = std::this_thread::get_id();
        got.push_back(m + ":" + std::to_string(args.size()));
    });
    // Calls from another thread and joins it before the check below, so `got` being empty shows
    // that delivery was put off, not that the thread was slow.
    std::thread([] {
        MethodChannel::Invoke("OpenOrvel", "Demo", {});
        // Empty objects count as arguments too, so this call arrives as "JoinChannel:3".
        EXPECT_TRUE(MethodChannel::InvokeJson(
            R"({"channel":"OpenOrvel","method":"JoinChannel","args":[{"userId":1},{},{}]})"));
    }).join();
    EXPECT_TRUE(got.empty());
    Step();
    EXPECT_THAT(got, ElementsAre("Demo:0", "JoinChannel:3"));
    // The handler ran on the thread that called Step, not on the one that invoked the channel.
    EXPECT_EQ(where, std::this_thread::get_id());

    // Three ways to be refused: text that is not JSON, a message without a channel, and "args"
    // that is an object instead of an array.
    for (const char* bad : {"not json", R"({"method":"x"})", R"({"channel":"c","method":"m","args":{}})"}) {
        EXPECT_FALSE(MethodChannel::InvokeJson(bad)) << bad;
    }
    MethodChannel::Unregister("OpenOrvel");
    MethodChannel::Invoke("OpenOrvel", "Demo", {});
    Step();
    // Still the two earlier calls: after Unregister the message is dropped with a log entry and
    // the old handler is not called.
    EXPECT_EQ(got.size(), 2u);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("No handler on method channel OpenOrvel"));
}

TEST_F(AndroidTest, PermissionRequestsFollowThePolicyFromTheNextFrame) {
    Permission::SetPolicy({.granted = {kCamera}, .grantOnRequest = true});
    EXPECT_TRUE(Permission::HasUserAuthorizedPermission(kCamera));
    EXPECT_FALSE(Permission::HasUserAuthorizedPermission(kRecordAudio));
    Permission::RequestUserPermission(kRecordAudio);
    // Even under a policy that grants on request, the answer stays no until a frame has passed.
    EXPECT_FALSE(Permission::HasUserAuthorizedPermission(kRecordAudio));
    Step();
    EXPECT_TRUE(Permission::HasUserAuthorizedPermission(kRecordAudio));

    Permission::SetPolicy({.granted = {}, .grantOnRequest = false});
    Permission::RequestUserPermission(kFineLocation);
    // Runs well past the one frame that a grant needs, so the refusal is not merely a late answer.
    RunFor(1.0);
    EXPECT_FALSE(Permission::HasUserAuthorizedPermission(kFineLocation));
    // The first request is still listed, so setting a new policy does not clear the record.
    EXPECT_THAT(Permission::Requests(), ElementsAre(kRecordAudio, kFineLocation));
}

}  // namespace

namespace {

class ScriptTest : public testing_support::EngineFixture {};

TEST_F(ScriptTest, ParsesSortsAndPlaysActionsWhenDue) {
    std::vector<ScriptAction> actions;
    std::string error;
    ASSERT_TRUE(ScriptRunner::Parse(
        "# a comment\n"
        R"({"at": 0.5, "call": "Demo"})" "\n"
        "\n"
        R"({"at": 0.1, "custom": 7})" "\n"
        R"({"at": 0.5, "quit": 3})" "\n",
        actions, error))
        << error;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].line, 4);  // sorted by time, file order kept for ties

    std::vector<std::string> calls;
    MethodChannel::Register("OpenOrvel", [&](const std::string& m, const std::vector<nlohmann::json>&) {
        calls.push_back(m);
    });
    int custom = 0;
    ScriptRunner::AddExtension([&](const nlohmann::json& a) {
        // An extension returns false for an action that is not its own, which leaves it to others.
        if (!a.contains("custom")) return false;
        custom = a["custom"].get<int>();
        return true;
    });
    auto* runner = engine::GameObject::Create("script")->AddComponent<ScriptRunner>();
    runner->Load(actions, "OpenOrvel");
    // Two frames bring the clock to 0.25, past the action at 0.1 and short of those at 0.5.
    RunFor(0.25, 0.125);
    EXPECT_EQ(custom, 7);
    EXPECT_TRUE(calls.empty());
    // The clock reaches 0.75, so both actions at 0.5 are due. "Demo" comes first in the file and
    // must run before the quit.
    RunFor(0.5, 0.125);
    EXPECT_EQ(calls, std::vector<std::string>{"Demo"});
    EXPECT_TRUE(engine::Application::IsQuitting());
    EXPECT_EQ(engine::Application::ExitCode(), 3);
}

// The first action needs its text and then 0.5 seconds, the second waits for a text that never
// comes, and the third goes by the clock alone.
TEST_F(ScriptTest, AnActionAfterATextCountsFromItsFirstLineAndWaitsForIt) {
    std::vector<ScriptAction> actions;
    std::string error;
    ASSERT_TRUE(ScriptRunner::Parse(R"({"at": 0.5, "after": "door opened", "custom": 1})" "\n"
                                    R"({"at": 0, "after": "never said", "custom": 2})" "\n"
                                    R"({"at": 0.25, "custom": 3})" "\n",
                                    actions, error))
        << error;
    std::vector<int> ran;
    ScriptRunner::AddExtension([&](const nlohmann::json& a) {
        if (!a.contains("custom")) return false;
        ran.push_back(a["custom"].get<int>());
        return true;
    });
    auto* runner = engine::GameObject::Create("script")->AddComponent<ScriptRunner>();
    runner->Load(actions, "OpenOrvel");
    RunFor(1.0, 0.125);
    // After a full second the second action has not run either, although its "at" is 0: without
    // its text the delay does not start.
    EXPECT_EQ(ran, std::vector<int>{3});  // the clock's action; the others wait
    // The awaited "door opened" stands in the middle of this line, so a part of a log line is
    // enough for a match.
    engine::Debug::Log("the door opened at last");
    // 0.375 seconds after the text is short of the 0.5 asked for; the next 0.25 makes 0.625 and
    // the action runs.
    RunFor(0.375, 0.125);
    EXPECT_EQ(ran, std::vector<int>{3});
    RunFor(0.25, 0.125);
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));
    // The action waiting for "never said" is still held.
    EXPECT_EQ(runner->remaining(), 1u);

    actions.clear();
    EXPECT_FALSE(ScriptRunner::Parse(R"({"at": 0, "after": 3, "custom": 1})", actions, error));
    EXPECT_EQ(error, "line 1: \"after\" must be a text to wait for");
}

TEST_F(ScriptTest, BadLinesAndUnknownActionsAreReported) {
    std::vector<ScriptAction> actions;
    std::string error;
    EXPECT_FALSE(ScriptRunner::Parse("{\"at\": 1}\nnot json\n", actions, error));
    EXPECT_EQ(error, "line 2: not a JSON object");
    actions.clear();
    EXPECT_FALSE(ScriptRunner::Parse(R"({"call": "Demo"})", actions, error));
    EXPECT_THAT(error, testing::HasSubstr("\"at\""));

    actions.clear();
    // Parsing accepts a key it does not know, because an extension might take the action. That no
    // one does is found when it comes due.
    ASSERT_TRUE(ScriptRunner::Parse(R"({"at": 0, "dance": true})", actions, error));
    auto* runner = engine::GameObject::Create("script")->AddComponent<ScriptRunner>();
    runner->Load(actions, "OpenOrvel");
    Step();
    Step();
    EXPECT_THAT(logs(), testing_support::HasLogContaining("script line 1: no one takes the action"));
}

}  // namespace
