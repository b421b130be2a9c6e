#include "platform/poseplugin/pose_math.h"

#include <gtest/gtest.h>

namespace platform::poseplugin {
namespace {

const std::array<double, 4> kIntrinsics{500, 500, 320, 240};

// The engine camera looks along +z with y up; image rows grow downwards.
TEST(PoseMath, ProjectionFollowsTheEngineCameraFrame) {
    Pose camera;
    camera.position = {1, 2, 3};
    const CvExtrinsics e = ToCvExtrinsics(camera);
    cv::Point2d px;
    ASSERT_TRUE(ProjectPoint(e, kIntrinsics, {1, 2, 8}, px));  // straight ahead
    EXPECT_NEAR(px.x, 320, 1e-9);
    EXPECT_NEAR(px.y, 240, 1e-9);
    ASSERT_TRUE(ProjectPoint(e, kIntrinsics, {2, 3, 8}, px));  // right and up
    EXPECT_NEAR(px.x, 320 + 100, 1e-9);
    EXPECT_NEAR(px.y, 240 - 100, 1e-9);
    EXPECT_FALSE(ProjectPoint(e, kIntrinsics, {1, 2, 2}, px));  // behind

    // Turned 90° to the right (yaw about +y) the camera looks along +x.
    camera.rotation = LookRotation({1, 0, 0});
    ASSERT_TRUE(
        ProjectPoint(ToCvExtrinsics(camera), kIntrinsics, {6, 2, 2}, px));  // ahead, to its right
    EXPECT_NEAR(px.x, 320 + 100, 1e-9);
    EXPECT_NEAR(px.y, 240, 1e-9);
}

TEST(PoseMath, CvExtrinsicsRoundTrip) {
    for (const Pose& p :
         {Pose{{0, 0, 0}, {}}, Pose{{1, -2, 3}, LookRotation({0.3, -0.4, 1}, {0.2, 1, 0})},
          Pose{{-5, 1, 0.5}, LookRotation({-1, 0.1, -0.2})}}) {
        const Pose back = FromCvExtrinsics(ToCvExtrinsics(p));
        EXPECT_LT(cv::norm(back.position - p.position), 1e-12);
        EXPECT_LT(RotationAngleDegrees(back.rotation, p.rotation), 1e-6);
        EXPECT_NEAR(cv::determinant(ToCvExtrinsics(p).R), 1.0, 1e-12);
    }
}

TEST(PoseMath, QuaternionMatrixRoundTrip) {
    const Quat q = LookRotation({0.2, 0.5, -1}, {0, 1, 0.1});
    const Quat back = MatrixToQuat(QuatToMatrix(q));
    EXPECT_NEAR(std::fabs(q.x * back.x + q.y * back.y + q.z * back.z + q.w * back.w), 1.0, 1e-12);
    EXPECT_GE(back.w, 0);
    EXPECT_NEAR(RotationAngleDegrees(Quat{}, Quat{0, std::sin(CV_PI / 8), 0, std::cos(CV_PI / 8)}),
                45.0, 1e-9);
}

}  // namespace
}  // namespace platform::poseplugin
