#pragma once
// WorldRenderer: draws a world as a camera sees it, with the engine's
// rasterizer, straight into a render target (no scene objects involved, so
// the app's own scene never shows in the handset's camera and vice versa).
//
// On construction it generates every surface's texture (surface_texture.h)
// as an engine Texture2D and keeps the surfaces' triangles; both are shared
// with BuildWorldScene (world_scene.h) so that an engine camera looking at
// the built scene sees the same picture.
//
// Thread rule: immutable after construction; Render is safe from any thread
// (each call draws into its own target).

#include <memory>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/sim/camera_model.h"
#include "platform/sim/pose.h"
#include "platform/sim/world.h"

namespace platform::sim {

struct RenderSettings {
    // What the camera sees where there is no surface (outside the walls).
    engine::Color32 background{34, 36, 40, 255};
    float nearClip = 0.05f;
    float farClip = 80.0f;
};

class WorldRenderer {
  public:
    explicit WorldRenderer(std::shared_ptr<const World> world, RenderSettings settings = {});

    const World& world() const { return *m_world; }
    const std::shared_ptr<const World>& sharedWorld() const { return m_world; }
    const RenderSettings& settings() const { return m_settings; }
    // One texture per surface, in the order of world().surfaces().
    const std::vector<std::shared_ptr<engine::Texture2D>>& textures() const { return m_textures; }

    // Renders the view of a camera at `pose` (its pose in the world) into
    // `target`, which must be camera.width × camera.height with a depth
    // buffer.
    void Render(const Pose& pose, const CameraModel& camera, engine::RenderTexture& target) const;
    std::shared_ptr<engine::RenderTexture> Render(const Pose& pose,
                                                  const CameraModel& camera) const;

  private:
    std::shared_ptr<const World> m_world;
    RenderSettings m_settings;
    std::vector<std::shared_ptr<engine::Texture2D>> m_textures;
};

}  // namespace platform::sim
