/*
 * Checks trajectory sampling, the three ways to give a rotation, the parse errors, and the capture
 * times that CapturePath derives from a trajectory. The inputs are small JSON strings written
 * inline, except for one sample path loaded from the assets directory. Error cases compare a
 * fragment of the message, so the wording around it can change freely.
 */
#include "platform/sim/trajectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/map_capture.h"

namespace platform::sim {
namespace {

using engine::Quaternion;
using engine::Vector3;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::filesystem::path kAssets = ORVEL_ASSETS_DIR;

TEST(Trajectory, InterpolatesBetweenKeyframesAndRestsAtTheEnds) {
    const Trajectory t(
        {{1, {{0, 1, 0}, Quaternion::identity}}, {3, {{4, 1, 0}, Quaternion::Euler(0, 90, 0)}}});
    // Time 0 lies before the first keyframe at 1, so the pose rests there.
    EXPECT_EQ(t.PoseAt(0).position, Vector3(0, 1, 0));
    // Time 2 is halfway between 1 and 3, so x is halfway from 0 to 4 and the yaw below is half of
    // 90 degrees.
    EXPECT_EQ(t.PoseAt(2).position, Vector3(2, 1, 0));
    EXPECT_NEAR(Quaternion::Angle(t.PoseAt(2).rotation, Quaternion::Euler(0, 45, 0)), 0, 0.01);
    EXPECT_EQ(t.PoseAt(10).position, Vector3(4, 1, 0));
    EXPECT_NEAR(t.duration(), 2, 1e-12);

    const Trajectory loop(
        {{0, {{0, 0, 0}, Quaternion::identity}}, {2, {{2, 0, 0}, Quaternion::identity}}}, true);
    // The period is 2, so 2.5 wraps to 0.5; on the next line -0.5 wraps to 1.5. x equals the time
    // on this path.
    EXPECT_EQ(loop.PoseAt(2.5).position, Vector3(0.5f, 0, 0));
    EXPECT_EQ(loop.PoseAt(-0.5).position, Vector3(1.5f, 0, 0));
}

TEST(Trajectory, ParsesEachWayOfGivingARotation) {
    auto t = Trajectory::Parse(R"({"keyframes": [
        {"time": 0, "position": [0, 1.5, 0], "lookAt": [0, 1.5, 5]},
        {"time": 1, "position": [0, 1.5, 0], "rotation": [0, 0.7071068, 0, 0.7071068]},
        {"time": 2, "position": [1, 1.5, 0], "euler": [10, 180, 0]}]})");
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(t->keyframes().size(), 3u);
    // The target is straight ahead along +Z at the same height, which is the unrotated view.
    EXPECT_NEAR(Quaternion::Angle(t->keyframes()[0].pose.rotation, Quaternion::identity), 0, 1e-3);
    // A y and w of 0.7071068 are the sine and cosine of 45 degrees, half of the 90 degree yaw.
    EXPECT_NEAR(Quaternion::Angle(t->keyframes()[1].pose.rotation, Quaternion::Euler(0, 90, 0)), 0,
                1e-3);
    EXPECT_NEAR(Quaternion::Angle(t->keyframes()[2].pose.rotation, Quaternion::Euler(10, 180, 0)),
                0, 1e-3);
}

// Each case is meant to break one rule, so that the expected fragment shows which check answered.
// The last one uses a key that CapturePath accepts but a plain trajectory refuses, because Parse
// passes no extra keys.
TEST(Trajectory, ParseErrors) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"nope", "not valid JSON"},
        {R"({"keyframes": []})", "non-empty array"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0]}]})", "exactly one of"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0], "lookAt": [1, 0, 0], "euler": [0, 0, 0]}]})",
         "exactly one of"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0], "lookAt": [1, 0, 0]}]})",
         "\"position\" must be"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0], "lookAt": [0, 0, 0]}]})",
         "must differ"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0], "lookAt": [0, 5, 0]}]})",
         "straight up or down"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0], "rotation": [0, 0, 0, 0]}]})",
         "must not be zero"},
        {R"({"keyframes": [{"time": 1, "position": [0, 0, 0], "euler": [0, 0, 0]},
                           {"time": 1, "position": [0, 0, 0], "euler": [0, 0, 0]}]})",
         "keyframes[1]: \"time\" must be later"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0], "euler": [0, 0, 0], "speed": 1}]})",
         "unknown key \"speed\""},
        {R"({"loop": true, "keyframes": [{"time": 0, "position": [0, 0, 0], "euler": [0, 0, 0]}]})",
         "two keyframes"},
        {R"({"keyframes": [{"time": 0, "position": [0, 0, 0], "euler": [0, 0, 0]}], "captureInterval": 1})",
         "unknown key"},
    };
    for (const Case& c : cases) {
        auto t = Trajectory::Parse(c.json, "walk.json");
        // Stops at the first input that is wrongly accepted, since there is no error to read in
        // that case.
        ASSERT_FALSE(t) << c.json;
        EXPECT_THAT(t.error(), HasSubstr(c.error)) << c.json;
        // The source name given to Parse must show up in each message.
        EXPECT_THAT(t.error(), HasSubstr("walk.json")) << c.json;
    }
}

TEST(CapturePath, CapturesAtAnIntervalAtListedTimesOrAtTheKeyframes) {
    // Only the keyframes member, without the outer braces, so each case can append its own capture
    // keys.
    const std::string keys =
        R"("keyframes": [{"time": 1, "position": [0, 1, 0], "euler": [0, 0, 0]},
                                              {"time": 2, "position": [1, 1, 0], "euler": [0, 0, 0]}])";
    auto interval = CapturePath::Parse("{" + keys + R"(, "captureInterval": 0.25})");
    ASSERT_TRUE(interval) << interval.error();
    // Steps of 0.25 from 1 to 2 with both ends included. These values are exact in binary, so
    // comparing them for equality works.
    EXPECT_THAT(interval->times, ElementsAre(1, 1.25, 1.5, 1.75, 2));
    // Index 2 is time 1.5, halfway along the move from x = 0 to x = 1.
    EXPECT_EQ(interval->Poses()[2].position, Vector3(0.5f, 1, 0));
    auto listed = CapturePath::Parse("{" + keys + R"(, "captures": [1.5, 1.9]})");
    ASSERT_TRUE(listed);
    EXPECT_THAT(listed->times, ElementsAre(1.5, 1.9));
    // With neither capture key the keyframe times are used.
    auto atKeys = CapturePath::Parse("{" + keys + "}");
    ASSERT_TRUE(atKeys);
    EXPECT_THAT(atKeys->times, ElementsAre(1, 2));
    // Listed times must increase, an interval of 0 is refused, and the two capture keys exclude
    // each other.
    EXPECT_THAT(CapturePath::Parse("{" + keys + R"(, "captures": [2, 1]})").error(),
                HasSubstr("later than"));
    EXPECT_THAT(CapturePath::Parse("{" + keys + R"(, "captureInterval": 0})").error(),
                HasSubstr("above 0.001"));
    EXPECT_THAT(
        CapturePath::Parse("{" + keys + R"(, "captureInterval": 1, "captures": [1]})").error(),
        HasSubstr("not both"));

    auto sample = CapturePath::Load(kAssets / "worlds/shop_capture_path.json");
    ASSERT_TRUE(sample) << sample.error();
    // Only a lower bound, so the sample path may be edited without breaking this test.
    EXPECT_GE(sample->times.size(), 50u);
}

}  // namespace
}  // namespace platform::sim
