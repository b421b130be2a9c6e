/*
 * Generates one texture for each surface of a world at construction, then draws those rectangles
 * through the rasterizer for a given pose and camera. The constructor fills m_textures by index
 * into World::surfaces() and the drawing loop pairs texture and corners by that same index, so the
 * two orders must never diverge. Drawing reads the members only; what changes from call to call is
 * the render target.
 */
#include "platform/sim/world_renderer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <thread>

#include "platform/engine/render/rasterizer.h"
#include "platform/sim/surface_texture.h"

namespace platform::sim {

namespace {

std::shared_ptr<engine::Texture2D> MakeTexture(const SurfaceTexture& surface) {
    const std::vector<std::uint8_t> rgb = GenerateSurfaceTexture(surface);
    auto tex = engine::Texture2D::Create(surface.width, surface.height, engine::TextureFormat::RGBA32);
    std::span<std::uint8_t> raw = tex->rawData();
    // The generator's row 0 is the top; the texture's row 0 is the bottom.
    for (int y = 0; y < surface.height; ++y) {
        // For a height of 4, texture row 0 reads generator row 3 and row 3 reads row 0. Casting
        // before multiplying keeps the byte offsets in size_t instead of int.
        const std::uint8_t* src =
            rgb.data() + static_cast<size_t>(surface.height - 1 - y) * surface.width * 3;
        std::uint8_t* dst = raw.data() + static_cast<size_t>(y) * surface.width * 4;
        for (int x = 0; x < surface.width; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = 255;
        }
    }
    tex->SetWrapMode(engine::TextureWrapMode::Clamp);
    tex->SetFilterMode(engine::FilterMode::Bilinear);
    tex->Apply();
    return tex;
}

}  // namespace

WorldRenderer::WorldRenderer(std::shared_ptr<const World> world, RenderSettings settings)
    : m_world(std::move(world)), m_settings(settings) {
    assert(m_world);
    const auto& surfaces = m_world->surfaces();
    m_textures.resize(surfaces.size());
    // Texture generation dominates start-up for big worlds; each texture is
    // independent, so spread them over a few threads (the result does not
    // depend on the split).
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    // hardware_concurrency may return 0 when the count is unknown; without the lower bound of 1 no
    // worker would start and the textures would stay null.
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // With 8 threads, thread 3 makes textures 3, 11, 19 and so on. No two threads write
            // the same element, and m_textures already has its full size, so nothing reallocates
            // under them.
            for (size_t i = t; i < surfaces.size(); i += threads) {
                auto tex = MakeTexture(surfaces[i].texture);
                tex->SetName(surfaces[i].element + "/" + surfaces[i].part);
                m_textures[i] = std::move(tex);
            }
        });
    }
    // The workers hold references to locals of this constructor, so they must finish before it
    // returns.
    for (auto& th : pool)
        th.join();
}

void WorldRenderer::Render(const Pose& pose, const CameraModel& camera,
                           engine::RenderTexture& target) const {
    assert(target.width() == camera.width && target.height() == camera.height);
    engine::Rasterizer raster(target);
    raster.ClearColor(m_settings.background);
    raster.ClearDepth();
    // The inverse pose takes world points into the camera's frame, then the scale flips z: a point
    // at camera z = 2 reaches the projection at z = -2.
    const engine::Matrix4x4 view =
        engine::Matrix4x4::Scale(engine::Vector3(1, 1, -1)) * pose.Inverse().Matrix();
    const engine::Matrix4x4 clip =
        camera.ProjectionMatrix(m_settings.nearClip, m_settings.farClip) * view;
    // Two triangles share the diagonal from corner 0 to corner 2. The coordinates follow the order
    // of Surface::Corner, so corner 2 (origin + u + v) gets (1, 1).
    static constexpr std::array<std::uint32_t, 6> kIndices{0, 1, 2, 0, 2, 3};
    static constexpr std::array<engine::Vector2, 4> kUv{
        engine::Vector2(0, 0), engine::Vector2(1, 0), engine::Vector2(1, 1), engine::Vector2(0, 1)};
    const auto& surfaces = m_world->surfaces();
    // Surfaces are drawn in stored order, not by distance, so hiding the far ones rests on the
    // depth buffer cleared above.
    for (size_t i = 0; i < surfaces.size(); ++i) {
        std::array<engine::ClipVertex, 4> v;
        for (int k = 0; k < 4; ++k) {
            const engine::Vector3 p = surfaces[i].Corner(k);
            v[k].clip = clip * engine::Vector4(p.x, p.y, p.z, 1.0f);
            v[k].uv = kUv[k];
        }
        engine::Shading shading;
        shading.texture = m_textures[i].get();
        raster.DrawTriangles(v, kIndices, shading);
    }
    target.MarkRendered();
}

std::shared_ptr<engine::RenderTexture> WorldRenderer::Render(const Pose& pose,
                                                             const CameraModel& camera) const {
    auto target = engine::RenderTexture::Create(camera.width, camera.height, 24);
    Render(pose, camera, *target);
    return target;
}

}  // namespace platform::sim
