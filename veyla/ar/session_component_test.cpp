// The handset AR engine's session keeper on the simulated handset: the
// session it makes, its error texts and the quit that follows them.

#include <gmock/gmock.h>

#include "platform/android/permissions.h"
#include "platform/ar/ar_test_fixture.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "testing/log_capture.h"
#include "veyla/ar/session_component.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {
namespace {

using testing_support::HasLogOfType;

// Runs SessionComponent on a simulated handset and checks its public fields together with the
// engine's global pause and quit state. Each test installs a handset configuration, creates the
// component through Make and lets simulated time pass; the configuration goes in first so that it
// is in place when the component's start-up checks read it. Pausing and resuming the application
// stands for the user leaving and coming back. Failures are judged by the stored text, the delay
// before the quit and the exit code.
class SessionComponentTest : public platform::ar::testing::ArFixture {
protected:
    SessionComponent* Make() {
        return engine::GameObject::Create("AR Engine Session")->AddComponent<SessionComponent>();
    }
};

TEST_F(SessionComponentTest, ConnectsAndRunsTheSession) {
    Install();
    SessionComponent* session = Make();
    // With the default configuration the whole chain, from engine check to running session,
    // completes within this one step.
    Step();
    EXPECT_TRUE(session->isSessionCreated);
    EXPECT_FALSE(session->isFirstConnect);
    EXPECT_TRUE(VAZidoviroZavezODO::isHWAR);
    ASSERT_NE(platform::ar::HandsetArSession::Current(), nullptr);
    EXPECT_EQ(session->session()->status(), platform::ar::HandsetArSessionStatus::Running);
    engine::Application::SetPaused(true);
    EXPECT_EQ(session->session()->status(), platform::ar::HandsetArSessionStatus::Paused);
    engine::Application::SetPaused(false);
    EXPECT_EQ(session->session()->status(), platform::ar::HandsetArSessionStatus::Running);
    EXPECT_TRUE(session->errorMessage.empty());
    EXPECT_FALSE(engine::Application::IsQuitting());
}

TEST_F(SessionComponentTest, AnInstallRequestWaitsForTheAppToReturn) {
    platform::sim::HandsetConfig config = Config();
    config.handsetAr.serviceInstalled = false;
    Install(config);
    SessionComponent* session = Make();
    Step();
    EXPECT_TRUE(session->installRequested);
    EXPECT_FALSE(session->isSessionCreated);
    engine::Application::SetPaused(true);
    // Returning finds no session, so Init runs again. No Step follows, so the check below also
    // requires the connection to finish inside the resume call itself.
    engine::Application::SetPaused(false);
    EXPECT_TRUE(session->isSessionCreated);
}

TEST_F(SessionComponentTest, FatalErrorsStoreTheirTextAndQuitHalfASecondLater) {
    struct Case {
        const char* name;
        std::function<void(platform::sim::HandsetConfig&)> set;
        bool cameraGranted;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no engine", [](auto& c) { c.handsetAr.supported = false; }, true,
         "This device does not support AR Engine. Exit."},
        {"declined",
         [](auto& c) {
             c.handsetAr.serviceInstalled = false;
             c.handsetAr.install = platform::sim::HandsetArInstall::UserDeclines;
         },
         true, "User decline installation right now, quit"},
        {"no network",
         [](auto& c) {
             c.handsetAr.serviceInstalled = false;
             c.handsetAr.install = platform::sim::HandsetArInstall::NetworkUnavailable;
         },
         true, "Network is not available, retry later!"},
        {"outdated", [](auto& c) { c.handsetAr.serviceOutdated = true; }, true,
         "This AR Engine is too old, please update"},
        {"camera refused", [](auto&) {}, false, "This app require camera permission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest sets the fixture up once per test, not once per loop pass. Rebuilding it by hand
        // gives each case a fresh application, so a quit requested by one case does not fail the
        // next one's EXPECT_FALSE.
        TearDown();
        SetUp();
        platform::sim::HandsetConfig config = Config();
        c.set(config);
        Install(config);
        platform::android::Permission::SetPolicy({{}, c.cameraGranted});
        SessionComponent* session = Make();
        // The two runs bracket the 0.5 s delay: at 0.2 s the text is stored but the quit is still
        // pending, and at 0.6 s in total it must have happened.
        RunFor(0.2);
        EXPECT_EQ(session->errorMessage, c.message);
        EXPECT_FALSE(engine::Application::IsQuitting());
        RunFor(0.4);
        EXPECT_TRUE(engine::Application::IsQuitting());
        EXPECT_EQ(engine::Application::ExitCode(), SessionComponent::kQuitCode);
    }
    // This log belongs to the refused camera permission, which stands last in the table, so no
    // rebuild of the fixture comes between that case and this check.
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "connection failed because a needed permission was rejected."));
}

}  // namespace
}  // namespace veyla::ar
