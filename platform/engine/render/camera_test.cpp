/*
 * Checks the camera's conversions between world, viewport and screen space against values computed
 * by hand, in perspective, orthographic and explicitly projected views. Most cases are run in both
 * directions, so an error in either the projection or its inverse shows up. The remaining tests
 * cover where size and aspect come from and how the main camera is chosen.
 */
#include "platform/engine/render/camera.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/engine/math/quaternion.h"
#include "platform/engine/render/render_fixture.h"
#include "platform/engine/screen.h"

namespace engine::render_test {
namespace {

::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol = 1e-3f) {
    // Returns a result instead of asserting, so that a failure is reported at the calling line and
    // the caller can append the point being tested.
    if (Vector3::Distance(a, b) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.ToString(5) << " is not " << b.ToString(5);
}

using CameraTest = RenderFixture;

// A 200 × 100 target, 90° vertical field of view: tan(45°) = 1, so a point
// at depth z spans ±z vertically and ±2z horizontally.
TEST_F(CameraTest, PerspectiveConversionsMatchHandComputedValues) {
    Camera* cam = MakeCamera(200, 100, 90.0f);
    EXPECT_FLOAT_EQ(cam->aspect(), 2.0f);
    EXPECT_EQ(cam->pixelWidth(), 200);
    EXPECT_EQ(cam->pixelHeight(), 100);

    // The second case traced: at depth 5 the view reaches 10 to each side, so x = 5 is halfway to
    // the edge. That gives ndc 0.5, viewport 0.75 and pixel 150. The fourth case is the
    // bottom-left corner, and the last lies on the right edge.
    struct Case {
        Vector3 world, viewport, screen;
    } cases[] = {
        {{0, 0, 5}, {0.5f, 0.5f, 5}, {100, 50, 5}},
        {{5, 0, 5}, {0.75f, 0.5f, 5}, {150, 50, 5}},
        {{0, 5, 10}, {0.5f, 0.75f, 10}, {100, 75, 10}},
        {{-20, -10, 10}, {0, 0, 10}, {0, 0, 10}},
        {{4, -1, 2}, {1, 0.25f, 2}, {200, 25, 2}},
    };
    // The depth is carried through unchanged in z, which is what lets the reverse conversions
    // recover the exact world point.
    for (const auto& c : cases) {
        EXPECT_TRUE(Near(cam->WorldToViewportPoint(c.world), c.viewport)) << c.world.ToString();
        EXPECT_TRUE(Near(cam->WorldToScreenPoint(c.world), c.screen)) << c.world.ToString();
        EXPECT_TRUE(Near(cam->ViewportToWorldPoint(c.viewport), c.world)) << c.world.ToString();
        EXPECT_TRUE(Near(cam->ScreenToWorldPoint(c.screen), c.world)) << c.world.ToString();
        EXPECT_TRUE(Near(cam->ScreenToViewportPoint(c.screen), c.viewport));
        EXPECT_TRUE(Near(cam->ViewportToScreenPoint(c.viewport), c.screen));
    }

    // Rays start on the near plane and run through the point.
    const Ray centre = cam->ScreenPointToRay(Vector2(100, 50));
    EXPECT_TRUE(Near(centre.origin(), Vector3(0, 0, 0.3f)));
    EXPECT_TRUE(Near(centre.direction(), Vector3(0, 0, 1)));
    const Ray corner = cam->ViewportPointToRay(Vector3(1, 1, 0));
    // The top-right corner at the near distance 0.3: twice the depth sideways and once the depth
    // upwards.
    EXPECT_TRUE(Near(corner.origin(), Vector3(0.6f, 0.3f, 0.3f)));
    EXPECT_TRUE(Near(corner.direction(), Vector3(2, 1, 1).normalized()));
}

TEST_F(CameraTest, ConversionsFollowTheCameraPose) {
    Camera* cam = MakeCamera(200, 100, 90.0f);
    cam->transform()->SetPosition(Vector3(1, 2, 3));
    cam->transform()->SetRotation(Quaternion::Euler(0, 90, 0));  // looks down +X, right is −Z
    // The camera stands at x = 1 and looks along +X, so this point is straight ahead at depth 10.
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(Vector3(11, 2, 3)), Vector3(100, 50, 10)));
    // 2 m to the right at 10 m: ndc x = 2 / (10 × 2) = 0.1.
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(Vector3(11, 2, 1)), Vector3(110, 50, 10)));
    // Five up at depth 10 is half of the upper half: ndc 0.5, viewport 0.75, pixel 75.
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(Vector3(11, 7, 3)), Vector3(100, 75, 10)));
    EXPECT_TRUE(Near(cam->ScreenToWorldPoint(Vector3(110, 50, 10)), Vector3(11, 2, 1)));
    EXPECT_TRUE(Near(cam->ScreenPointToRay(Vector2(100, 50)).direction(), Vector3(1, 0, 0)));
    // A point behind the camera has a negative depth.
    EXPECT_NEAR(cam->WorldToViewportPoint(Vector3(-4, 2, 3)).z, -5.0f, 1e-4f);
}

TEST_F(CameraTest, OrthographicConversions) {
    Camera* cam = MakeCamera(200, 100);
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(5.0f);  // 10 high, 20 wide
    // The half extents are 10 and 5, so both coordinates lie halfway to the edge. Depth plays no
    // part in x and y here, unlike in the perspective cases.
    EXPECT_TRUE(Near(cam->WorldToViewportPoint(Vector3(5, 2.5f, 3)), Vector3(0.75f, 0.75f, 3)));
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(Vector3(-10, -5, 7)), Vector3(0, 0, 7)));
    EXPECT_TRUE(Near(cam->ScreenToWorldPoint(Vector3(150, 75, 3)), Vector3(5, 2.5f, 3)));
    const Ray ray = cam->ScreenPointToRay(Vector2(150, 75));
    // The origin already has the x and y of the point, and the direction stays parallel to the
    // view axis instead of fanning out.
    EXPECT_TRUE(Near(ray.origin(), Vector3(5, 2.5f, 0.3f)));
    EXPECT_TRUE(Near(ray.direction(), Vector3(0, 0, 1)));
}

TEST_F(CameraTest, SizeAndAspectComeFromTheScreenWithoutATarget) {
    Camera* cam = MakeCamera(200, 100);
    // Without a target the size falls back to the Screen, and the target's 200 × 100 must no
    // longer show.
    cam->SetTargetTexture(nullptr);
    Screen::SetResolution(1080, 1920);
    EXPECT_EQ(cam->pixelWidth(), 1080);
    EXPECT_EQ(cam->pixelHeight(), 1920);
    EXPECT_FLOAT_EQ(cam->aspect(), 1080.0f / 1920.0f);
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(Vector3(0, 0, 4)), Vector3(540, 960, 4)));
    // An explicit aspect wins over the Screen's until ResetAspect clears it.
    cam->SetAspect(1.0f);
    EXPECT_FLOAT_EQ(cam->aspect(), 1.0f);
    cam->ResetAspect();
    EXPECT_FLOAT_EQ(cam->aspect(), 1080.0f / 1920.0f);
}

// A projection built from pinhole intrinsics (what an AR framework reports):
// a point (X, Y, Z) in front of the camera lands on (fx X / Z + cx, fy Y / Z + cy).
TEST_F(CameraTest, ExplicitProjectionFromIntrinsics) {
    Camera* cam = MakeCamera(640, 480);
    const float W = 640, H = 480, fx = 500, fy = 510, cx = 330, cy = 235, n = 0.1f, f = 100;
    // View z is -Z, so the last row makes w = Z. The first row then gives ndc x = 2 fx X / (W Z) +
    // 2 cx / W - 1, which maps to the pixel fx X / Z + cx; the second row does the same for y.
    const Matrix4x4 p = Matrix4x4::FromRows({2 * fx / W, 0, 1 - 2 * cx / W, 0},
                                            {0, 2 * fy / H, 1 - 2 * cy / H, 0},
                                            {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                                            {0, 0, -1, 0});
    cam->SetProjectionMatrix(p);
    EXPECT_TRUE(cam->hasCustomProjection());
    // X / Z = 0.2 and Y / Z = -0.15, so the pixel is 500 × 0.2 + 330 = 430 and 510 × -0.15 + 235 =
    // 158.5.
    const Vector3 world(0.4f, -0.3f, 2.0f);
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(world), Vector3(fx * 0.2f + cx, fy * -0.15f + cy, 2.0f)));
    EXPECT_TRUE(Near(cam->ScreenToWorldPoint(Vector3(fx * 0.2f + cx, fy * -0.15f + cy, 2.0f)), world));
    cam->ResetProjectionMatrix();
    // The centre is 320, 240 again and not the principal point 330, 235, so the computed
    // projection is back in use.
    EXPECT_TRUE(Near(cam->WorldToScreenPoint(Vector3(0, 0, 2)), Vector3(320, 240, 2)));
}

TEST_F(CameraTest, MainIsTheEnabledCameraTaggedMainCamera) {
    EXPECT_EQ(Camera::main(), nullptr);
    // Enabled but untagged, so it must not be chosen although it comes first in the list.
    auto* other = GameObject::Create("Other")->AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), nullptr);
    Camera* cam = MakeCamera(8, 8);
    EXPECT_EQ(Camera::main(), cam);
    cam->SetEnabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
    // The tag is read at each call to main(), so a camera that is already enabled qualifies as
    // soon as it is tagged.
    other->gameObject()->SetTag("MainCamera");
    EXPECT_EQ(Camera::main(), other);
}

}  // namespace
}  // namespace engine::render_test
