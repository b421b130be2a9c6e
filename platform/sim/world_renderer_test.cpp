/*
 * Checks the rendered picture against independent sources: ray casts into the world's geometry, a
 * small hand-painted target with known bytes, and an engine camera viewing the same world as scene
 * objects. Room() supplies the world for the first and last of these. The picture comparisons
 * demand a high share of matching pixels instead of all of them, because rounding may differ along
 * edges.
 */
#include "platform/sim/world_renderer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/physics/physics.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/transform.h"
#include "platform/sim/camera_frame.h"
#include "platform/sim/world_scene.h"
#include "testing/engine_fixture.h"

namespace platform::sim {
namespace {

using engine::Vector3;

// There is no right wall and no ceiling, so a view can also contain background. The box is turned
// by 25 degrees so that its sides do not line up with the world axes.
std::shared_ptr<const World> Room() {
    auto w = std::make_shared<World>("room", GeoOrigin{}, 3, 160);
    w->AddFloor("floor", -3, -1, 3, 6);
    w->AddWall("back", 3, 5, -3, 5, 3);
    w->AddWall("left", -2.5f, -1, -2.5f, 6, 3);
    w->AddBox("box", {0.5f, 0, 3}, {0.8f, 0.7f, 0.6f}, 25);
    return w;
}

// Largest difference over red, green and blue, with alpha ignored. The bytes are promoted to int
// before subtracting, so 10 - 12 gives 2 and does not wrap.
int MaxChannelDiff(const std::uint8_t* a, const engine::Color32& b) {
    return std::max({std::abs(a[0] - b.r), std::abs(a[1] - b.g), std::abs(a[2] - b.b)});
}

// Every sampled pixel shows the texel of the surface that a ray through the
// pixel's centre hits, at the texture coordinates of the hit: the projection,
// the image orientation and the texture mapping agree with the geometry.
TEST(WorldRenderer, PixelsShowWhatTheGeometrySays) {
    const auto world = Room();
    const WorldRenderer renderer(world);
    const CameraModel camera = CameraModel::FromHorizontalFov(320, 240, 70);
    const Pose pose = Pose::LookAt({0.3f, 1.4f, 0.2f}, {-0.2f, 0.8f, 4});
    // Passing the image width as the row stride leaves no padding in the frame.
    const CameraFrame frame = CameraFrame::FromTarget(*renderer.Render(pose, camera), camera.width);
    int checked = 0, close = 0;
    // The steps give 27 rows by 29 columns, 783 samples at most, so the later check for more than
    // 500 ensures that skipped edges have not emptied the test.
    for (int row = 3; row < camera.height; row += 9) {
        for (int col = 5; col < camera.width; col += 11) {
            const Vector3 dir = pose.TransformDirection(camera.Unproject(col, row));
            const auto hit = world->Raycast(pose.position, dir);
            const std::uint8_t* px =
                frame.rgb.data() + (static_cast<size_t>(row) * camera.width + col) * 3;
            ++checked;
            if (!hit) {
                // No texture filtering is involved where the ray misses, so the background has to
                // match exactly.
                close += MaxChannelDiff(px, renderer.settings().background) == 0;
                continue;
            }
            const Surface& s = world->surfaces()[hit->surface];
            const Vector3 rel = hit->point - s.origin;
            // Since u and v are perpendicular, each dot product isolates one coordinate. A hit 1.5
            // m along a 6 m edge gives 1.5 * 6 / 36 = 0.25.
            const float u = Vector3::Dot(rel, s.u) / s.u.sqrMagnitude();
            const float v = Vector3::Dot(rel, s.v) / s.v.sqrMagnitude();
            // Pixels next to a surface's edge may show its neighbour.
            if (u < 0.01f || u > 0.99f || v < 0.01f || v > 0.99f) {
                // Takes back the increment above, so a skipped pixel counts neither for nor
                // against the share.
                --checked;
                continue;
            }
            const engine::Color32 texel =
                engine::Color32(renderer.textures()[hit->surface]->GetPixelBilinear(u, v));
            close += MaxChannelDiff(px, texel) <= 12;
        }
    }
    EXPECT_GT(checked, 500);
    // Integer arithmetic rounds the threshold down: with all 783 samples counted, 759 must be
    // close.
    EXPECT_GE(close, checked * 97 / 100) << close << " of " << checked;
}

TEST(CameraFrame, TopRowFirstWithRowStrideLumaAndSeededNoise) {
    // Red encodes the column (0, 10, 20, 30) and green the row (100, 150, 200), so the expected
    // bytes reveal which pixel was read.
    engine::RenderTexture target(4, 3, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            target.colorBuffer()[y * 4 + x] = engine::PackColor32(
                engine::Color32(static_cast<std::uint8_t>(10 * x),
                                static_cast<std::uint8_t>(100 + 50 * y), 7, 255));
    }
    const CameraFrame f = CameraFrame::FromTarget(target, 6);
    ASSERT_EQ(f.rowStride, 6);
    // Luminance includes the padding, 6 * 3 = 18 bytes, while rgb stays tightly packed at 4 * 3 *
    // 3 = 36.
    ASSERT_EQ(f.luminance.size(), 18u);
    ASSERT_EQ(f.rgb.size(), 36u);
    // Row 0 of the frame is the target's top row (y = 2).
    EXPECT_EQ(f.rgb[0], 0);
    EXPECT_EQ(f.rgb[1], 200);
    EXPECT_EQ(f.rgb[3 * 3 + 1], 200);
    // Frame row 2, column 1 is the target's bottom row, hence red 10 and green 100.
    EXPECT_EQ(f.rgb[(2 * 4 + 1) * 3 + 0], 10);
    EXPECT_EQ(f.rgb[(2 * 4 + 1) * 3 + 1], 100);
    EXPECT_EQ(f.luminance[0], Luma(0, 200, 7));
    EXPECT_EQ(f.luminance[2 * 6 + 3], Luma(30, 100, 7));
    EXPECT_EQ(f.luminance[4], 0);  // padding
    EXPECT_EQ(f.luminance[5], 0);
    EXPECT_EQ(f.CompactLuminance().size(), 12u);
    // Without padding the second row starts at index 4; in the padded plane it starts at 6.
    EXPECT_EQ(f.CompactLuminance()[4], f.luminance[6]);
    EXPECT_EQ(Luma(255, 255, 255), 255);
    EXPECT_EQ(Luma(0, 0, 0), 0);

    // Equal seeds must reproduce the same luminance, a different seed must change it, and both
    // settings must differ from the plain conversion.
    const CameraFrame a = CameraFrame::FromTarget(target, 4, 3.0, 1);
    EXPECT_EQ(CameraFrame::FromTarget(target, 4, 3.0, 1).luminance, a.luminance);
    EXPECT_NE(CameraFrame::FromTarget(target, 4, 3.0, 2).luminance, a.luminance);
    EXPECT_NE(a.luminance, CameraFrame::FromTarget(target, 4).luminance);
}

class WorldSceneTest : public testing_support::EngineFixture {};

// An engine camera given the camera model's projection and looking at the
// world built as scene objects sees the picture the renderer draws.
TEST_F(WorldSceneTest, EngineCameraSeesTheRenderersPicture) {
    const WorldRenderer renderer(Room());
    engine::GameObject* root = BuildWorldScene(renderer, 9);
    EXPECT_EQ(root->transform()->childCount(),
              static_cast<int>(renderer.world().surfaces().size()));
    const CameraModel model = CameraModel::FromHorizontalFov(160, 120, 60);
    const Pose pose = Pose::LookAt({-0.5f, 1.2f, 0.5f}, {0.6f, 0.3f, 3.2f});

    auto* go = engine::GameObject::Create("view");
    go->transform()->SetPositionAndRotation(pose.position, pose.rotation);
    auto* cam = go->AddComponent<engine::Camera>();
    // Selects layer 9 alone, the layer handed to BuildWorldScene above.
    cam->SetCullingMask(1 << 9);
    // Both pictures need the same clip distances as well as the same field of view, so these come
    // from the renderer's settings.
    cam->SetProjectionMatrix(
        model.ProjectionMatrix(renderer.settings().nearClip, renderer.settings().farClip));
    cam->SetBackgroundColor(engine::Color(renderer.settings().background));
    cam->SetTargetTexture(engine::RenderTexture::Create(model.width, model.height, 24));
    cam->Render();

    const auto direct = renderer.Render(pose, model);
    int same = 0;
    for (int i = 0; i < model.width * model.height; ++i) {
        const engine::Color32 a = engine::UnpackColor32(cam->targetTexture()->colorBuffer()[i]);
        const engine::Color32 b = engine::UnpackColor32(direct->colorBuffer()[i]);
        same += std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    }
    // Of 19200 pixels, 18816 must agree within 2 per channel, which leaves room for 384 that
    // differ.
    EXPECT_GE(same, model.width * model.height * 98 / 100);

    // Its colliders stand where the surfaces are.
    engine::RaycastHit hit;
    // The ray falls straight down clear of the box and the walls, so it meets the floor. The
    // collider reaches 1 mm above the surface, which the 2 mm tolerance covers.
    ASSERT_TRUE(engine::Physics::Raycast(engine::Vector3(1, 2, 1), engine::Vector3(0, -1, 0), hit,
                                         10, 1 << 9));
    EXPECT_NEAR(hit.point.y, 0, 2e-3);
}

}  // namespace
}  // namespace platform::sim
