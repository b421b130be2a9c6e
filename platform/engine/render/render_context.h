#pragma once
// RenderContext: what a render pass (RenderSystem::AddPass) draws with while
// a camera renders. The UI library draws camera-rendered canvases through it.
//
// Drawing contract (also at the top of render_system.h). One camera render:
//   1. clear (camera clearFlags);
//   2. opaque renderers (render queue <= 2500), nearest first, depth test and
//      depth write;
//   3. every pass, in the order added, called with (camera, context); the
//      draws a pass makes are recorded, not drawn at once;
//   4. the transparent stage: transparent renderers (queue > 2500) and the
//      recorded DrawQuad quads (queue 3000), sorted by queue, then farthest
//      first by sort distance, then in submission order; they test depth
//      (when asked) and never write it;
//   5. the recorded DrawScreenQuad quads, in submission order, over
//      everything, without depth test.
// So a canvas at plane distance 100 lies behind a mark 1.4 m away and in
// front of nothing, and canvases farther away are drawn first.
//
// The sort distance of a DrawQuad is the value set by SetSortDistance (a
// canvas's plane distance: set it once per canvas so all its elements sort
// as one group and keep their order), or, when none is set, the distance of
// the quad's centre in front of the camera.
//
// Corners are given in the order bottom-left, top-left, top-right,
// bottom-right (a rect transform's world corners). `uvRect` maps onto them:
// (x, y) at the bottom-left corner, (x + width, y + height) at the top-right,
// in normalized texture coordinates. A null texture draws the tint alone;
// otherwise the texel is multiplied by the tint. Alpha below 1 blends.
// Quads that face away from the camera are drawn too. A texture that is the
// camera's own target cannot be drawn into itself: such draws are skipped.
//
// Screen (target pixel) coordinates have their origin at the bottom-left.
// The clip rect limits the draws recorded after it (a mask), in target pixels.
//
// Lifetime: a context lives for one camera render; do not keep it. Thread
// rule: main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/render/texture.h"

namespace engine {

class Camera;
class RenderTexture;

class RenderContext {
public:
    RenderContext(Camera& camera, RenderTexture& target, const Matrix4x4& worldToClip);

    Camera& camera() const { return *m_camera; }
    RenderTexture& target() const { return *m_target; }
    int width() const;
    int height() const;
    // The camera's projectionMatrix × worldToCameraMatrix for this render.
    const Matrix4x4& worldToClip() const { return m_worldToClip; }

    void SetSortDistance(float distance) { m_sortDistance = distance; }
    void ResetSortDistance() { m_sortDistance.reset(); }
    void SetClipRect(const Rect& pixels) { m_clip = pixels; }
    void ResetClipRect() { m_clip.reset(); }

    void DrawQuad(std::span<const Vector3, 4> worldCorners, std::shared_ptr<const Texture> texture,
                  const Rect& uvRect, const Color& tint, bool depthTest = true);
    void DrawScreenQuad(std::span<const Vector2, 4> pixelCorners,
                        std::shared_ptr<const Texture> texture, const Rect& uvRect,
                        const Color& tint);

    // ---- for the render pipeline ----
    struct QuadCommand {
        Vector3 corners[4];  // world (DrawQuad) or pixels with z = 0 (DrawScreenQuad)
        std::shared_ptr<const Texture> texture;
        Rect uvRect;
        Color tint;
        bool depthTest = true;
        bool screen = false;
        float sortDistance = 0.0f;
        std::optional<Rect> clip;
    };
    const std::vector<QuadCommand>& worldQuads() const { return m_worldQuads; }
    const std::vector<QuadCommand>& screenQuads() const { return m_screenQuads; }

private:
    Camera* m_camera;
    RenderTexture* m_target;
    Matrix4x4 m_worldToClip;
    Matrix4x4 m_worldToCamera;
    std::optional<float> m_sortDistance;
    std::optional<Rect> m_clip;
    std::vector<QuadCommand> m_worldQuads;
    std::vector<QuadCommand> m_screenQuads;
};

}  // namespace engine
