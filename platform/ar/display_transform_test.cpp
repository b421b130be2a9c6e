/*
 * Checks that the screen mapping, the projection and the drawn picture agree with each other for
 * the four screen orientations. The first test sends random points through the intrinsics and
 * through the projection and compares the pixels, then goes back by ray and by inverse mapping.
 * The second pins the direction of each turn and the filling of the screen. The last encodes
 * column and row in the colours, so that a drawn pixel tells which picture pixel it came from.
 */
#include "platform/ar/display_transform.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace platform::ar {
namespace {

using engine::ScreenOrientation;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// The focal lengths differ and the principal point is off centre, so exchanged axes or a lost
// shift change the result. Picture(320, 240, 260) has focal lengths 260 and 262.6 and its
// principal point at (156.7, 122.1).
CameraIntrinsics Picture(int w, int h, float f) {
    return {Vector2(f, f * 1.01f), Vector2(w / 2.0f - 3.3f, h / 2.0f + 2.1f), w, h};
}

struct Case {
    ScreenOrientation orientation;
    int screenW, screenH;
};

// The first four screens cut off part of a 4:3 picture; the last has the picture's own shape, so
// there the picture fits exactly.
const Case kCases[] = {
    {ScreenOrientation::Portrait, 270, 480},      {ScreenOrientation::PortraitUpsideDown, 270, 480},
    {ScreenOrientation::LandscapeLeft, 480, 270}, {ScreenOrientation::LandscapeRight, 480, 270},
    {ScreenOrientation::Portrait, 400, 300},
};

// A device-camera point projected with the picture's intrinsics and shown
// where the display puts that picture pixel lands on the same screen pixel
// as the point rendered by an AR camera (rolled by the screen's angle) with
// the transform's projection.
TEST(DisplayTransform, ProjectionPutsPointsWhereThePictureShowsThem) {
    const CameraIntrinsics k = Picture(320, 240, 260);
    // The fixed seed makes each run test the same points.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Case& c : kCases) {
        const DisplayTransform d(k, c.screenW, c.screenH, c.orientation);
        const engine::Matrix4x4 p = d.ProjectionMatrix(0.1f, 50);
        const engine::Quaternion roll =
            engine::Quaternion::AngleAxis(d.rollDegrees(), Vector3::forward);
        for (int i = 0; i < 50; ++i) {
            // Depth stays between 1 and 3, inside the clip range of 0.1 to 50 and away from a
            // division by zero.
            const Vector3 q(u(rng), u(rng), 2 + u(rng));
            // The point's y goes up and picture rows go down, so y is subtracted.
            const Vector2 picture(k.principalPoint.x + k.focalLength.x * q.x / q.z,
                                  k.principalPoint.y - k.focalLength.y * q.y / q.z);
            const Vector2 expected = d.PictureToScreen(picture);
            // The AR camera's own frame, then its GL view space (z flipped).
            const Vector3 cam = engine::Quaternion::Inverse(roll) * q;
            const Vector4 clip = p * Vector4(cam.x, cam.y, -cam.z, 1);
            // Normalized coordinates from −1 to 1 become pixels from 0 to the screen size, with y
            // already upwards as screen pixels need it.
            const Vector2 screen((clip.x / clip.w + 1) / 2 * c.screenW,
                                 (clip.y / clip.w + 1) / 2 * c.screenH);
            EXPECT_NEAR(screen.x, expected.x, 2e-3) << static_cast<int>(c.orientation);
            EXPECT_NEAR(screen.y, expected.y, 2e-3) << static_cast<int>(c.orientation);
            // The screen ray through that pixel is the point's direction.
            const Vector3 ray = d.ScreenRay(expected);
            EXPECT_NEAR(ray.x, q.x / q.z, 1e-4);
            EXPECT_NEAR(ray.y, q.y / q.z, 1e-4);
            const Vector2 back = d.ScreenToPicture(expected);
            EXPECT_NEAR(back.x, picture.x, 1e-3);
            EXPECT_NEAR(back.y, picture.y, 1e-3);
        }
    }
}

TEST(DisplayTransform, ThePictureTurnsWithTheScreenAndFillsIt) {
    const CameraIntrinsics k = Picture(320, 240, 260);
    struct Expect {
        ScreenOrientation orientation;
        float roll;
        Vector2 pictureUp;  // where the picture's top points on the screen
    } cases[] = {
        {ScreenOrientation::Portrait, 0, {0, 1}},
        {ScreenOrientation::PortraitUpsideDown, 180, {0, -1}},
        {ScreenOrientation::LandscapeLeft, -90, {-1, 0}},
        {ScreenOrientation::LandscapeRight, 90, {1, 0}},
    };
    for (const Expect& e : cases) {
        const DisplayTransform d(k, 300, 300, e.orientation);
        EXPECT_EQ(d.rollDegrees(), e.roll);
        // Point b lies 100 rows nearer the top than a, so b − a is the picture's up direction on
        // the screen.
        const Vector2 a = d.PictureToScreen({160, 120}), b = d.PictureToScreen({160, 20});
        const Vector2 up = (b - a).normalized();
        EXPECT_NEAR(up.x, e.pictureUp.x, 1e-5) << e.roll;
        EXPECT_NEAR(up.y, e.pictureUp.y, 1e-5) << e.roll;
        // Filled: every screen corner shows a pixel of the picture, and the
        // screen's centre shows the picture's centre.
        for (const Vector2 corner :
             {Vector2(0, 0), Vector2(300, 0), Vector2(0, 300), Vector2(300, 300)}) {
            const Vector2 p = d.ScreenToPicture(corner);
            // Pixel centres are at integers, so a picture 320 wide reaches from −0.5 to 319.5; the
            // extra 1e-3 allows for float rounding.
            EXPECT_GE(p.x, -0.5f - 1e-3f);
            EXPECT_LE(p.x, 319.5f + 1e-3f);
            EXPECT_GE(p.y, -0.5f - 1e-3f);
            EXPECT_LE(p.y, 239.5f + 1e-3f);
        }
        const Vector2 mid = d.ScreenToPicture({150, 150});
        // The middle of 320 columns lies between columns 159 and 160, hence 159.5.
        EXPECT_NEAR(mid.x, 159.5f, 1e-3);
        EXPECT_NEAR(mid.y, 119.5f, 1e-3);
    }
}

TEST(DisplayTransform, DrawShowsEachScreenPixelsPicturePixel) {
    const int w = 64, h = 48;
    std::vector<std::uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            std::uint8_t* p = rgb.data() + (static_cast<size_t>(r) * w + c) * 3;
            // The largest values are 63 · 4 = 252 and 47 · 5 = 235, so nothing wraps in a byte and
            // each column and row keeps its own value.
            p[0] = static_cast<std::uint8_t>(c * 4);
            p[1] = static_cast<std::uint8_t>(r * 5);
            p[2] = 77;
        }
    }
    const CameraIntrinsics k{Vector2(50, 50), Vector2(31.5f, 23.5f), w, h};
    for (const Case& c : kCases) {
        const DisplayTransform d(k, c.screenW, c.screenH, c.orientation);
        engine::RenderTexture target(c.screenW, c.screenH, 0);
        d.Draw(rgb, target);
        for (int y = 1; y < c.screenH; y += 37) {
            for (int x = 2; x < c.screenW; x += 41) {
                // Repeats the sampling rule of Draw: take the centre of the screen pixel, round to
                // the nearest picture pixel, then clamp.
                const Vector2 p = d.ScreenToPicture({x + 0.5f, y + 0.5f});
                const int col = std::clamp(static_cast<int>(std::lround(p.x)), 0, w - 1);
                const int row = std::clamp(static_cast<int>(std::lround(p.y)), 0, h - 1);
                const engine::Color32 got = target.GetPixel32(x, y);
                // Exact equality holds because Draw copies one sample and blends nothing.
                EXPECT_EQ(got.r, col * 4) << x << "," << y;
                EXPECT_EQ(got.g, row * 5) << x << "," << y;
                EXPECT_EQ(got.a, 255);
            }
        }
        // A target of half the screen's size shows the same view, scaled.
        engine::RenderTexture half(c.screenW / 2, c.screenH / 2, 0);
        d.Draw(rgb, half);
        const engine::Color32 a = half.GetPixel32(c.screenW / 4, c.screenH / 4);
        const engine::Color32 b = target.GetPixel32(c.screenW / 2, c.screenH / 2);
        // The two pixel centres lie about half a screen pixel apart, so they may round to
        // neighbouring picture pixels; one column changes red by 4 and one row changes green by 5.
        EXPECT_NEAR(a.r, b.r, 4);
        EXPECT_NEAR(a.g, b.g, 5);
    }
}

}  // namespace
}  // namespace platform::ar
