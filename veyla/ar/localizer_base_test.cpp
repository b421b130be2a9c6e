/*
 * Drives the scheduler and the smoothing frame by frame with a localizer whose attempts do no
 * work. Its overrides record the start and leave the attempt in flight; Frame steps the engine, in
 * which Update may start an attempt, and then finishes it, so the next Update finds the flag
 * clear. Successes are therefore counted after the Update that started them, which several
 * expected counts depend on. Frame uses m_localizer, so MakeLocalizer has to come first.
 */
#include "veyla/ar/localizer_base.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/poseplugin/core.h"
#include "platform/poseplugin/geodesy.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/test_maps.h"

namespace veyla {
namespace {

using engine::GameObject;
using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;
using testing_support::HasLog;

// Attempts stay in flight until the test finishes them, as real ones do
// across frames; each attempt can be made to succeed.
class TestLocalizer : public LocalizerBase {
  public:
    int deviceAttempts = 0;
    int serverAttempts = 0;
    std::vector<SDKMapId> lastServerIds;
    // Start times of device and server attempts together, on the same clock that Update reads.
    std::vector<double> attemptTimes;
    bool succeed = false;
    bool inFlight = false;

    // Does not call the base, so isLocalizing stays set until Finish.
    void Localize() override {
        ++deviceAttempts;
        Begin();
    }
    void LocalizeServer(const std::vector<SDKMapId>& ids) override {
        ++serverAttempts;
        lastServerIds = ids;
        Begin();
    }
    // Ends the attempt in flight the way subclasses do.
    void Finish() {
        if (!inFlight) return;
        inFlight = false;
        // Counted before the base call, so the line that Localize logs already includes this
        // success.
        if (succeed) ++m_Stats.localizationSuccessCount;
        // Repeats the choice made in StartAttempt, so an attempt ends through the base method that
        // matches how it started, provided the server settings did not change in between.
        if (m_UseServerLocalizer && !m_ServerMapIds.empty()) {
            LocalizerBase::LocalizeServer(m_ServerMapIds);
        } else {
            LocalizerBase::Localize();
        }
    }

    void SetTracking(bool on) { m_IsTracking = on; }
    double burstStartTime() const { return m_BurstStartTime; }
    double lastLocalizeTime() const { return m_LastLocalizeTime; }
    void SetStats(LocalizerStats s) { m_Stats = s; }

  private:
    void Begin() {
        // The base leaves counting to its subclasses; without this the attempt counter would stay
        // at zero.
        ++m_Stats.localizationAttemptCount;
        attemptTimes.push_back(engine::Time::unscaledTime());
        inFlight = true;
    }
};

class LocalizerBaseTest : public testing_support::EngineFixture {
  protected:
    TestLocalizer* MakeLocalizer(bool burst = true, bool autoStart = true) {
        // Created dormant so that both settings are stored before Resume lets the component run
        // and Start reads them.
        GameObject* go = GameObject::CreateDormant("Localizer");
        auto* l = go->AddComponent<TestLocalizer>();
        l->SetBurstModeSetting(burst);
        l->SetAutoStart(autoStart);
        go->Resume();
        m_localizer = l;
        return l;
    }

    SpacePtr RegisterSpace(engine::Transform** out = nullptr) {
        engine::Transform* tr = GameObject::Create("Space")->transform();
        // Takes the number of handles already registered as the new handle, so the first space in
        // an empty registry gets 0.
        ARSpace::RegisterSpace(tr, static_cast<std::int32_t>(ARSpace::mapHandleToOffset().size()), nullptr);
        if (out) *out = tr;
        return ARSpace::transformToSpace().at(tr->GetInstanceID());
    }

    // One frame, then the attempt in flight (if any) ends.
    void Frame(double dt = 1.0 / 60.0) {
        Step(dt);
        m_localizer->Finish();
    }
    void Frames(double seconds, double dt = 1.0 / 60.0) {
        // The small margin absorbs rounding in the summed frame times; without it, a sum that ends
        // a hair short of the target would add one frame.
        const double end = engine::Time::unscaledTime() + seconds - 1e-9;
        while (engine::Time::unscaledTime() < end) Frame(dt);
    }

    TestLocalizer* m_localizer = nullptr;
};

TEST_F(LocalizerBaseTest, OneLocalizerPerScene) {
    EXPECT_EQ(LocalizerBase::Instance(), nullptr);
    EXPECT_THAT(logs(), HasLog("No Localizer instance found. Ensure one exists in the scene."));
    TestLocalizer* first = MakeLocalizer();
    GameObject* second = GameObject::Create("Second");
    second->AddComponent<TestLocalizer>();
    EXPECT_THAT(logs(), HasLog("There must be only one Localizer object in a scene."));
    // The duplicate is gone without a frame having been stepped.
    EXPECT_EQ(second->GetComponent<LocalizerBase>(), nullptr);
    EXPECT_EQ(LocalizerBase::Instance(), first);
}

TEST_F(LocalizerBaseTest, StartAppliesTheDownsampleSetting) {
    // Plants a value other than the downsampling limit, so finding 921600 after the first frame
    // proves that Start wrote it.
    platform::poseplugin::Core::SetInteger("LocalizationMaxPixels", 2147483647);
    TestLocalizer* l = MakeLocalizer();
    Step();
    EXPECT_EQ(platform::poseplugin::Core::GetInteger("LocalizationMaxPixels"), 921600);
    EXPECT_EQ(l->lastLocalizedMapHandle(), -1);
    EXPECT_TRUE(l->localizeContinuously());

    platform::poseplugin::Core::SetInteger("LocalizationMaxPixels", 2147483647);
    l->SetDownsample(false);
    EXPECT_EQ(platform::poseplugin::Core::GetInteger("LocalizationMaxPixels"), 2147483647);
    l->SetDownsample(true);
    EXPECT_EQ(platform::poseplugin::Core::GetInteger("LocalizationMaxPixels"), 921600);
}

TEST_F(LocalizerBaseTest, NoRegisteredSpaceHoldsTheBurstBack) {
    TestLocalizer* l = MakeLocalizer();
    Frame();
    l->SetTracking(true);
    // Longer than a whole burst, so a clock that did not restart in each empty frame would have
    // ended it by now.
    Frames(20);
    EXPECT_EQ(l->deviceAttempts, 0);
    EXPECT_NEAR(l->burstStartTime(), engine::Time::unscaledTime(), 1e-9);
    EXPECT_TRUE(l->burstModeActive());

    // The burst runs its 15 seconds from the moment a map is registered.
    RegisterSpace();
    const double registered = engine::Time::unscaledTime();
    Frames(14.5);
    EXPECT_TRUE(l->burstModeActive());
    // 14.5 s at 60 frames a second is about 870 frames with one attempt each; 800 leaves some
    // slack.
    EXPECT_GT(l->deviceAttempts, 800);
    Frames(1);
    EXPECT_FALSE(l->burstModeActive());
    // The newest attempt is the first regular one. Burst attempts leave m_LastLocalizeTime at 0,
    // so the interval is long over and the regular timer fires in the frame after the burst ends.
    EXPECT_GE(l->attemptTimes.back() - registered, 14.9);
}

TEST_F(LocalizerBaseTest, BurstEndsFifteenSecondsAfterItsStart) {
    TestLocalizer* l = MakeLocalizer();
    RegisterSpace();
    l->SetTracking(true);
    Frame();  // Start: the burst clock starts at 0
    double endedAt = -1;
    std::size_t burstAttempts = 0;
    while (engine::Time::unscaledTime() < 20) {
        Frame();
        // Taken once, in the frame that ends the burst, because the loop runs on to 20 s and
        // regular attempts would inflate the count.
        if (endedAt < 0 && !l->burstModeActive()) {
            endedAt = engine::Time::unscaledTime();
            burstAttempts = l->attemptTimes.size();
        }
    }
    ASSERT_GT(endedAt, 0);
    EXPECT_GE(endedAt - l->burstStartTime(), 15.0);
    // One and a half frames of slack, since rounding can push the 15 s mark into the next frame.
    EXPECT_LT(endedAt - l->burstStartTime(), 15.0 + 1.5 / 60.0);
    // One attempt a frame for the whole burst, the frame that ends it included.
    EXPECT_NEAR(static_cast<double>(burstAttempts), 15 * 60 + 1, 1);
}

TEST_F(LocalizerBaseTest, BurstEndsOnceTheAttemptAfterTheTenthSuccessStarts) {
    TestLocalizer* l = MakeLocalizer();
    RegisterSpace();
    l->succeed = true;
    l->SetTracking(true);
    Frame();
    while (l->stats().localizationSuccessCount < 10) {
        EXPECT_TRUE(l->burstModeActive());
        Frame();
    }
    // The tenth success was counted by Finish, after that frame's Update had made its check, so
    // the burst is still on. The next frame starts attempt 11, sees a count of exactly 10 and ends
    // it.
    EXPECT_EQ(l->deviceAttempts, 10);
    EXPECT_TRUE(l->burstModeActive());
    Frame();
    EXPECT_EQ(l->deviceAttempts, 11);
    EXPECT_FALSE(l->burstModeActive());

    // Past exactly 10 the count no longer ends a new burst.
    l->SetBurstMode(true);
    // The count stands at 11 and grows with each frame, so it cannot equal 10 again, and one
    // second is too short for the clock to end the burst.
    Frames(1);
    EXPECT_TRUE(l->burstModeActive());
}

TEST_F(LocalizerBaseTest, RegularAttemptsFollowTheInterval) {
    TestLocalizer* l = MakeLocalizer(/*burst=*/false);
    l->localizationInterval = 2.0f;
    RegisterSpace();
    l->SetTracking(true);
    Frames(9);
    // Starts fall at about 2, 4, 6 and 8 s. The first one waits a full interval because
    // m_LastLocalizeTime begins at 0.
    ASSERT_EQ(l->attemptTimes.size(), 4u);
    // Each one at the first frame at least an interval after the previous.
    double previous = 0;
    for (double t : l->attemptTimes) {
        EXPECT_GE(t - previous, 2.0 - 1e-9);
        EXPECT_LT(t - previous, 2.0 + 1.5 / 60.0);
        previous = t;
    }
    EXPECT_NEAR(l->lastLocalizeTime(), l->attemptTimes.back(), 1e-9);

    // Not tracking: nothing starts.
    l->SetTracking(false);
    // Long enough for two more intervals to pass.
    Frames(5);
    EXPECT_EQ(l->attemptTimes.size(), 4u);
}

TEST_F(LocalizerBaseTest, ServerAttemptsNeedMapIds) {
    TestLocalizer* l = MakeLocalizer(/*burst=*/false);
    RegisterSpace();
    l->SetTracking(true);
    l->SetUseServerLocalizer(true);
    // Just over one interval, so one attempt is due; with an empty id list it falls back to the
    // device.
    Frames(2.1);
    EXPECT_EQ(l->deviceAttempts, 1);
    EXPECT_EQ(l->serverAttempts, 0);

    l->SetServerMapIds({SDKMapId{4}, SDKMapId{9}});
    // Runs to about 4.1 s, past the second start at about 4 s, which now has ids and goes to the
    // service.
    Frames(2);
    EXPECT_EQ(l->serverAttempts, 1);
    ASSERT_EQ(l->lastServerIds.size(), 2u);
    EXPECT_EQ(l->lastServerIds[1].id, 9);
    EXPECT_FALSE(l->isLocalizing());
}

TEST_F(LocalizerBaseTest, BaseLocalizeLogsTheCounters) {
    TestLocalizer* l = MakeLocalizer();
    l->SetStats({5, 3});
    // The qualified name bypasses the override and runs the base version.
    l->LocalizerBase::Localize();
    EXPECT_THAT(logs(), HasLog("Successful localizations: 3/5"));
    EXPECT_FALSE(l->isLocalizing());
}

// A frame time in seconds and the number of 1/60 s steps it should count as after clamping.
struct StepCase {
    double dt;
    double steps;
};

TEST_F(LocalizerBaseTest, SmoothingStepsTowardsTheFilteredPose) {
    // 1/240 s is a quarter of a step and is raised to 1; 0.05 s is 3 steps; 0.2 s would be 12 and
    // is cut to 6.
    const StepCase cases[] = {{1.0 / 240.0, 1}, {1.0 / 60.0, 1}, {1.0 / 30.0, 2}, {0.05, 3}, {0.2, 6}};
    TestLocalizer* l = MakeLocalizer();
    engine::Transform* tr = nullptr;
    SpacePtr space = RegisterSpace(&tr);
    Frame();
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.dt);
        space->targetPosition = Vector3(0, 0, 0);
        space->targetRotation = Quaternion::identity;
        // The filter must not hold exactly one sample here, or the target would jump. The 2 m and
        // 30° set below also stay inside the warp limits, so the pose is eased.
        space->filter.InvalidateHistory();
        space->filter.position = Vector3(2, 0, 0);
        space->filter.rotation = Quaternion::Euler(0, 30, 0);
        Frame(c.dt);
        // For 2 steps this is 1 − 0.950625 = 0.049375, which puts x at about 0.099 m and the turn
        // at about 1.48°.
        const double moved = 1.0 - std::pow(0.975, c.steps);
        EXPECT_NEAR(space->targetPosition.x, 2.0 * moved, 1e-4);
        EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, space->targetRotation), 30.0 * moved, 0.02);
        EXPECT_EQ(tr->position(), space->targetPosition);
    }
    (void)l;
}

TEST_F(LocalizerBaseTest, SmoothingJumps) {
    struct Case {
        const char* what;
        Vector3 position;
        float yaw;
        int samples;
        bool jumps;
    };
    // The cases sit close to both limits. 5.1 m squares to 26.01 and jumps, while 5.0 m gives
    // exactly 25, which is not greater and steps. A 39° turn has a half-angle cosine of about
    // 0.943, above the 0.9397 limit; 41° gives about 0.937, below it.
    const Case cases[] = {
        {"one sample", {0.5f, 0, 0}, 0, 1, true},
        {"two samples nearby", {0.5f, 0, 0}, 0, 2, false},
        {"beyond 5 m", {5.1f, 0, 0}, 0, 2, true},
        {"exactly 5 m steps", {5.0f, 0, 0}, 0, 2, false},
        {"turned 39 degrees steps", {0, 0, 0}, 39, 2, false},
        {"turned 41 degrees jumps", {0, 0, 0}, 41, 2, true},
    };
    MakeLocalizer();
    SpacePtr space = RegisterSpace();
    Frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the filter so that the sample count of each case starts from zero.
        space->filter.ResetFiltering();
        for (int i = 0; i < c.samples; ++i) {
            space->filter.RefinePose(Matrix4x4::TRS(c.position, Quaternion::Euler(0, c.yaw, 0), Vector3::one));
        }
        space->targetPosition = Vector3(0, 0, 0);
        space->targetRotation = Quaternion::identity;
        Frame();
        // A step covers 2.5 % of the way, 0.0125 m of 0.5 m, so reaching the full pose means a
        // jump. In the turned cases the position matches either way and the angle decides.
        const bool jumped = space->targetPosition == c.position &&
                            Quaternion::Angle(space->targetRotation, Quaternion::Euler(0, c.yaw, 0)) < 0.05f;
        EXPECT_EQ(jumped, c.jumps);
    }
}

TEST_F(LocalizerBaseTest, ResetPullsSpacesBackTowardsTheOrigin) {
    TestLocalizer* l = MakeLocalizer();
    SpacePtr space = RegisterSpace();
    space->filter.RefinePose(Matrix4x4::Translate({1, 0, 0}));
    Frame();
    // A single sample makes the target jump the whole metre in one frame.
    EXPECT_EQ(space->targetPosition, Vector3(1, 0, 0));
    l->Reset();
    EXPECT_EQ(space->filter.SampleCount(), 0u);
    EXPECT_EQ(space->filter.position, Vector3(0, 0, 0));
    Frame();
    // With no samples left the target eases towards the origin: one step keeps 0.975 of the metre.
    EXPECT_NEAR(space->targetPosition.x, 0.975f, 1e-4);
}

TEST_F(LocalizerBaseTest, StartStopPauseResume) {
    TestLocalizer* l = MakeLocalizer(/*burst=*/true, /*autoStart=*/false);
    SpacePtr space = RegisterSpace();
    l->SetTracking(true);
    // Space, tracking and an armed burst are all in place, so the loop being off is what holds
    // attempts back.
    Frames(3);
    EXPECT_FALSE(l->localizeContinuously());
    EXPECT_EQ(l->deviceAttempts, 0);

    l->Resume();
    Frames(0.5);
    EXPECT_GT(l->deviceAttempts, 0);
    // Gives the filter a sample to lose: Pause has to keep it, StopLocalizing has to drop it.
    space->filter.RefinePose(Matrix4x4::Translate({1, 0, 0}));

    l->Pause();
    const int attempts = l->deviceAttempts;
    Frames(1);
    EXPECT_EQ(l->deviceAttempts, attempts);
    EXPECT_EQ(l->stats().localizationAttemptCount, attempts);
    EXPECT_EQ(space->filter.SampleCount(), 1u);

    l->StopLocalizing();
    EXPECT_FALSE(l->localizeContinuously());
    EXPECT_EQ(space->filter.SampleCount(), 0u);

    // StartLocalizing copies this setting into the loop flag, so with it off the loop would stay
    // stopped.
    l->SetAutoStart(true);
    l->StartLocalizing();
    EXPECT_EQ(l->stats().localizationAttemptCount, 0);
    EXPECT_TRUE(l->localizeContinuously());
    EXPECT_TRUE(l->burstModeActive());
    EXPECT_NEAR(l->burstStartTime(), engine::Time::unscaledTime(), 1e-9);
}

TEST_F(LocalizerBaseTest, BackgroundResetsAndReturningStartsABurst) {
    TestLocalizer* l = MakeLocalizer();
    SpacePtr space = RegisterSpace();
    l->SetTracking(true);
    // Outlasts the 15 s burst, so a burst seen later must have been armed by the return from the
    // background.
    Frames(16);
    EXPECT_FALSE(l->burstModeActive());
    space->filter.RefinePose(Matrix4x4::Translate({1, 0, 0}));

    engine::Application::SetPaused(true);
    // Checked with no frame in between, so the reset has to happen inside SetPaused.
    EXPECT_EQ(space->filter.SampleCount(), 0u);
    EXPECT_FALSE(l->burstModeActive());
    Frames(1);
    engine::Application::SetPaused(false);
    EXPECT_TRUE(l->burstModeActive());
    EXPECT_NEAR(l->burstStartTime(), engine::Time::unscaledTime(), 1e-9);
}

TEST_F(LocalizerBaseTest, RestartLocalizeKeepsTheBurstClock) {
    TestLocalizer* l = MakeLocalizer();
    RegisterSpace();
    l->SetTracking(true);
    // Leaves the burst clock 16 s old, which the last check relies on.
    Frames(16);
    const double burstStart = l->burstStartTime();
    l->RestartLocalize();
    EXPECT_TRUE(l->burstModeActive());
    EXPECT_EQ(l->stats().localizationAttemptCount, 0);
    EXPECT_EQ(l->burstStartTime(), burstStart);
    EXPECT_NEAR(l->lastLocalizeTime(), engine::Time::realtimeSinceStartup(), 1e-9);
    // More than 15 s since the burst began: the next start ends it.
    Frame();
    EXPECT_FALSE(l->burstModeActive());
}

TEST_F(LocalizerBaseTest, LocalizerPoseNeedsAGeoreferencedMap) {
    // Latitude and longitude in degrees, then altitude in metres, the order in which the checks
    // below read it.
    const cv::Vec3d origin{47.3769, 8.5417, 408.0};
    const MapToEcef georeferenced = platform::poseplugin::MakeMapToEcef(origin, 0);
    const Matrix4x4 m = Matrix4x4::Translate({1, 2, 3});

    LocalizerPose pose;
    // The transform is passed in, so handle 0 is not looked up and no map has to be loaded yet.
    LocalizerBase::GetLocalizerPose(pose, 0, {0, 0, 0}, Quaternion::identity, m, georeferenced);
    EXPECT_TRUE(pose.valid);
    EXPECT_NEAR(pose.vLatitude, origin[0], 1e-9);
    EXPECT_NEAR(pose.vLongitude, origin[1], 1e-9);
    EXPECT_NEAR(pose.vAltitude, origin[2], 1e-3);
    EXPECT_EQ(pose.matrix, m);
    EXPECT_EQ(pose.mapToEcef, georeferenced);

    // 100 m along the map's +z, which points north.
    LocalizerBase::GetLocalizerPose(pose, 0, {0, 0, 100}, Quaternion::identity, m, georeferenced);
    // 100 m is about 0.0009° of latitude at 111.2 km per degree; the tolerance of 2e-5° is roughly
    // 2 m on the ground.
    EXPECT_NEAR(pose.vLatitude, origin[0] + 100.0 / 111200.0, 2e-5);

    // Without an array the library's one for the handle is used.
    ARMap* map = nullptr;
    {
        // Dormant until the map file is set, so the component has its bytes by the time it runs.
        GameObject* go = GameObject::CreateDormant("Map");
        map = go->AddComponent<ARMap>();
        map->mapFile = std::make_shared<const MapBytes>(testing::LineMap(5, georeferenced));
        go->Resume();
    }
    LocalizerBase::GetLocalizerPose(pose, map->mapHandle(), {0, 0, 0}, Quaternion::identity, m);
    EXPECT_TRUE(pose.valid);
    EXPECT_NEAR(pose.vLatitude, origin[0], 1e-9);

    // The same map without a georeference. The new bytes take effect through the explicit free and
    // load, and the handle is read again afterwards.
    map->mapFile = std::make_shared<const MapBytes>(testing::LineMap(5));
    map->FreeMap();
    map->LoadMap();
    LocalizerBase::GetLocalizerPose(pose, map->mapHandle(), {0, 0, 0}, Quaternion::identity, m);
    EXPECT_FALSE(pose.valid);
    // The record held a real latitude from the call before, so zero shows that a failed conversion
    // clears it.
    EXPECT_EQ(pose.vLatitude, 0);
}

}  // namespace
}  // namespace veyla
