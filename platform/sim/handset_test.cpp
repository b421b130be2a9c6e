/*
 * Exercises the handset against a small built-in world and parses handset descriptions, good and
 * bad. The fixture's Step and RunFor move engine time by hand, so positions, frame numbers and
 * timestamps can be worked out in advance and compared. The walks move one unit per second along
 * x, which makes the expected x the seconds walked plus the starting x.
 */
#include "platform/sim/handset.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/system_info.h"
#include "platform/engine/time.h"
#include "testing/engine_fixture.h"

namespace platform::sim {
namespace {

using engine::Quaternion;
using engine::Vector3;
using ::testing::HasSubstr;

const std::filesystem::path kAssets = ORVEL_ASSETS_DIR;

// The GPS test expects latitude 47, longitude 8 and altitude 400 back for a handset at the world's
// zero point, so change them together. The heading is the one thing tests vary.
std::shared_ptr<const World> SmallWorld(double heading = 0) {
    auto w = std::make_shared<World>("small", GeoOrigin{47.0, 8.0, 400.0, heading}, 1, 64);
    w->AddFloor("floor", -5, -5, 5, 5);
    w->AddWall("wall", -5, 5, 5, 5, 3);
    return w;
}

class HandsetTest : public testing_support::EngineFixture {};

TEST_F(HandsetTest, FollowsItsTrajectoryInDeviceTime) {
    // Moves engine time on before the handset exists, so the zero expected from Now() shows that
    // the origin is subtracted.
    Step(0.5);  // the handset's clock starts when it is made
    Handset h(SmallWorld());
    h.SetTrajectory(Trajectory(
        {{0, {{0, 1.5f, 0}, Quaternion::identity}}, {2, {{2, 1.5f, 0}, Quaternion::identity}}}));
    EXPECT_NEAR(h.Now(), 0, 1e-9);
    RunFor(1.0, 0.25);
    EXPECT_NEAR(h.Now(), 1.0, 1e-9);
    EXPECT_EQ(h.pose().position, Vector3(1, 1.5f, 0));
    // A trajectory set later starts at the time it is set.
    h.SetTrajectory(Trajectory(
        {{0, {{5, 1.5f, 0}, Quaternion::identity}}, {1, {{6, 1.5f, 0}, Quaternion::identity}}}));
    // Half a second into the walk from 5 to 6 gives 5.5. Counted from the handset's creation it
    // would be 1.5 s, already past the last key at 1 s.
    RunFor(0.5, 0.25);
    EXPECT_EQ(h.pose().position, Vector3(5.5f, 1.5f, 0));
    h.HoldAt({{1, 1, 1}, Quaternion::Euler(0, 30, 0)});
    RunFor(3, 0.5);
    EXPECT_EQ(h.pose().position, Vector3(1, 1, 1));
    // The front camera looks the other way from the same place.
    const Pose front = h.CameraPoseAt(h.Now(), CameraFacing::Front);
    EXPECT_EQ(front.position, Vector3(1, 1, 1));
    EXPECT_NEAR(Vector3::Angle(front.forward(), -h.pose().forward()), 0, 0.01);
}

TEST_F(HandsetTest, WalksOnInRealTimeWhenTheAppsFramesAreLongerThanItsTimeStep) {
    Handset h(SmallWorld());
    h.SetTrajectory(Trajectory(
        {{0, {{0, 1.5f, 0}, Quaternion::identity}}, {2, {{2, 1.5f, 0}, Quaternion::identity}}}));
    // A slow host: a frame that took a second, whose engine time step is
    // capped (as the real clock caps it) to a third of a second.
    Step(0.1);
    const double start = h.Now();
    // The engine's step is a third of a second while the real clock moves a full one. The walk was
    // at 0.1, so uncapped time puts x at 1.1; the capped step would give only about 0.43.
    engine::Time::BeginFrame(1.0 / 3.0, engine::Time::realtimeSinceStartup() + 1.0);
    EXPECT_NEAR(h.Now(), start + 1.0, 1e-9);
    EXPECT_EQ(h.pose().position, Vector3(1.1f, 1.5f, 0));
}

TEST_F(HandsetTest, CameraFramesAreTakenAtTheFrameRateAndShared) {
    HandsetConfig config;
    config.camera.frameRate = 10;
    config.camera.rowPadding = 12;
    Handset h(SmallWorld(), config);
    h.SetTrajectory(Trajectory(
        {{0, {{0, 1.5f, 0}, Quaternion::identity}}, {1, {{1, 1.5f, 0}, Quaternion::identity}}}));
    const CameraModel cam = h.CameraFor(64, 48);
    EXPECT_NEAR(cam.horizontalFovDegrees(), 64, 1e-9);
    // 0.35 s at 10 frames a second is 3.5, so frame 3 is the latest, taken at 0.3 s. The pose
    // below has to match that moment and not the 0.35 s of the request.
    RunFor(0.35, 0.05);
    EXPECT_EQ(h.latestFrameIndex(), 3u);
    const auto frame = h.LatestFrame(cam);
    EXPECT_EQ(frame->index, 3u);
    EXPECT_NEAR(frame->timestamp, 0.3, 1e-9);
    EXPECT_EQ(frame->pose.position, Vector3(0.3f, 1.5f, 0));  // where the camera was at 0.3 s
    EXPECT_EQ(frame->rowStride, 64 + 12);
    // Compares pointers, not pixels: the second request must be served from the cache. A different
    // size in the next check must miss it.
    EXPECT_EQ(h.LatestFrame(cam), frame);  // one picture per frame
    EXPECT_NE(h.LatestFrame(h.CameraFor(32, 24)), frame);
    Step(0.1);
    EXPECT_NE(h.LatestFrame(cam), frame);
    EXPECT_EQ(h.LatestFrame(cam)->index, 4u);

    // The picture shows the world; a covered lens shows black.
    const auto lit = h.LatestFrame(cam);
    EXPECT_GT(*std::max_element(lit->luminance.begin(), lit->luminance.end()), 100);
    h.SetCameraCovered(true);
    // Time has not moved, so this asks for the same frame number as `lit` and must still come back
    // black. The maximum is exactly 0 because a covered frame gets no sensor noise.
    const auto dark = h.LatestFrame(cam);
    EXPECT_EQ(*std::max_element(dark->luminance.begin(), dark->luminance.end()), 0);
}

TEST_F(HandsetTest, GpsFixFollowsThePositionAndTheOriginsHeading) {
    Handset north(SmallWorld(0));
    north.HoldAt({{0, 0, 0}, Quaternion::identity});
    GeoFix fix = north.GpsFix();
    EXPECT_NEAR(fix.latitude, 47.0, 1e-9);
    EXPECT_NEAR(fix.longitude, 8.0, 1e-9);
    EXPECT_NEAR(fix.altitude, 400.0, 1e-6);
    EXPECT_EQ(fix.horizontalAccuracy, 4);
    // 100 m along +z goes north when the heading is 0 …
    north.HoldAt({{0, 0, 100}, Quaternion::identity});
    fix = north.GpsFix();
    // The factor turns degrees of latitude into metres as on a sphere, hence the half-metre
    // tolerance. For longitude, further down, it is also scaled by the cosine of the latitude,
    // because meridians draw together away from the equator.
    EXPECT_NEAR((fix.latitude - 47.0) * 111195.0, 100, 0.5);
    EXPECT_NEAR(fix.longitude, 8.0, 1e-7);
    // … and east when it is 90.
    Handset east(SmallWorld(90));
    east.HoldAt({{0, 2, 100}, Quaternion::identity});
    fix = east.GpsFix();
    EXPECT_NEAR(fix.latitude, 47.0, 1e-5);
    EXPECT_NEAR((fix.longitude - 8.0) * 111195.0 * std::cos(47.0 * M_PI / 180), 100, 0.7);
    EXPECT_NEAR(fix.altitude, 402.0, 0.01);

    // Noisy fixes wander around the truth, the same way every run.
    HandsetConfig noisy;
    noisy.location.noiseMetres = 3;
    Handset n(SmallWorld(0), noisy);
    n.HoldAt({{0, 0, 0}, Quaternion::identity});
    double sum = 0;
    // Takes 120 samples, half on whole seconds and half midway. With sigma 3 the mean absolute
    // error should be near 2.4 m on the seconds and 1.7 m between them, about 2 m overall, well
    // inside the loose limits below.
    for (double t = 0; t < 60; t += 0.5) {
        const GeoFix f = n.GpsFixAt(t);
        // Exact equality holds because the noise depends on t alone; no generator advances between
        // the two calls.
        EXPECT_EQ(f.latitude, n.GpsFixAt(t).latitude);
        sum += std::abs(f.latitude - 47.0) * 111195.0;
    }
    EXPECT_GT(sum / 120, 0.5);
    EXPECT_LT(sum / 120, 6);
}

TEST_F(HandsetTest, TheInstalledHandsetIsTheDeviceAndGoesWithAReset) {
    // The slot is process-wide, so this holds only if no earlier test has left a handset
    // installed.
    EXPECT_EQ(Handset::Current(), nullptr);
    HandsetConfig config;
    config.model = "Test Phone 3";
    auto h = std::make_shared<Handset>(SmallWorld(), config);
    Handset::Install(h);
    EXPECT_EQ(Handset::Current(), h);
    EXPECT_EQ(engine::SystemInfo::deviceModel(), "Test Phone 3");
}

TEST_F(HandsetTest, HandsetFileLoadsItsWorldAndTrajectory) {
    auto h = Handset::Load(kAssets / "worlds/handset.json");
    // An ASSERT because the lines below dereference the result.
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ((*h)->world().name(), "Sample shop");
    EXPECT_TRUE((*h)->trajectory().loop());
    // The built-in default is 1.0, so 1.5 can only have come from the file.
    EXPECT_EQ((*h)->config().location.firstFixDelay, 1.5);
    EXPECT_EQ((*h)->config().camera.resolutions.size(), 3u);
}

// Each bad description breaks one rule, and only a fragment of the message is compared, so the
// wording around it may change. Parse opens no files, which is why the made-up paths under /base
// are enough.
TEST(HandsetSetup, ParseErrors) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"{}", "\"world\" is missing"},
        {R"({"world": "w.json", "battery": 3})", "unknown key \"battery\""},
        {R"({"world": "w.json", "camera": {"frameRate": 0}})",
         "camera: \"frameRate\" must be a whole number in 1"},
        {R"({"world": "w.json", "camera": {"resolutions": [[640]]}})", "\"resolutions\""},
        {R"({"world": "w.json", "handsetAr": {"install": "maybe"}})", "\"install\" must be"},
        {R"({"world": "w.json", "location": {"enabled": "yes"}})",
         "\"enabled\" must be true or false"},
        {R"({"world": "w.json", "trajectory": "t.json", "pose": {"position": [0, 0, 0], "lookAt": [0, 0, 1]}})",
         "not both"},
        {R"({"world": "w.json", "pose": {"position": [0, 0, 0], "lookAt": [0, 0, 0]}})",
         "two different points"},
    };
    for (const Case& c : cases) {
        auto s = HandsetSetup::Parse(c.json, "/base", "phone.json");
        ASSERT_FALSE(s) << c.json;
        EXPECT_THAT(s.error(), HasSubstr(c.error)) << c.json;
    }
    auto ok = HandsetSetup::Parse(
        R"({"world": "w.json", "pose": {"position": [1, 1.5, 1], "lookAt": [1, 1.5, 4]},
            "handsetAr": {"supported": true, "install": "declines"}, "tracking": {"planeDetectionTime": 2}})",
        "/base");
    // The good description leaves out the source name and most keys, and checks that the world
    // path is joined to the base folder and that given values replace the defaults.
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->world, std::filesystem::path("/base/w.json"));
    EXPECT_TRUE(ok->pose.has_value());
    EXPECT_EQ(ok->config.handsetAr.install, HandsetArInstall::UserDeclines);
    EXPECT_EQ(ok->config.tracking.planeDetectionTime, 2);
}

}  // namespace
}  // namespace platform::sim
