/*
 * Turns each quad call into a command holding its arguments and the clip in force, for
 * RenderCamera to replay once the passes have run. World and screen quads go to separate lists
 * because only world quads are sorted.
 */
#include "platform/engine/render/render_context.h"

#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_texture.h"

namespace engine {

// The view matrix is copied here, so a pass that moves the camera does not alter later sort
// distances.
RenderContext::RenderContext(Camera& camera, RenderTexture& target, const Matrix4x4& worldToClip)
    : m_camera(&camera),
      m_target(&target),
      m_worldToClip(worldToClip),
      m_worldToCamera(camera.worldToCameraMatrix()) {}

int RenderContext::width() const { return m_target->width(); }
int RenderContext::height() const { return m_target->height(); }

void RenderContext::DrawQuad(std::span<const Vector3, 4> worldCorners,
                             std::shared_ptr<const Texture> texture, const Rect& uvRect,
                             const Color& tint, bool depthTest) {
    QuadCommand cmd;
    for (int i = 0; i < 4; ++i) cmd.corners[i] = worldCorners[i];
    // Shared ownership keeps the texture alive until replay, where Shading takes only a raw
    // pointer.
    cmd.texture = std::move(texture);
    cmd.uvRect = uvRect;
    cmd.tint = tint;
    cmd.depthTest = depthTest;
    cmd.clip = m_clip;
    // Presence is tested, not value, so a set distance of 0 still wins.
    if (m_sortDistance) {
        cmd.sortDistance = *m_sortDistance;
    } else {
        // Corners at depths 2, 2, 4 and 4 sort as one quad at 3.
        const Vector3 centre = (worldCorners[0] + worldCorners[1] + worldCorners[2] + worldCorners[3]) * 0.25f;
        // View space looks down −Z: the distance in front is −z.
        cmd.sortDistance = -m_worldToCamera.MultiplyPoint3x4(centre).z;
    }
    // RenderCamera later keeps pointers into this vector, so nothing may be appended after the
    // passes end.
    m_worldQuads.push_back(std::move(cmd));
}

void RenderContext::DrawScreenQuad(std::span<const Vector2, 4> pixelCorners,
                                   std::shared_ptr<const Texture> texture, const Rect& uvRect,
                                   const Color& tint) {
    QuadCommand cmd;
    for (int i = 0; i < 4; ++i) cmd.corners[i] = Vector3(pixelCorners[i]);
    cmd.texture = std::move(texture);
    cmd.uvRect = uvRect;
    cmd.tint = tint;
    cmd.depthTest = false;
    // Makes DrawQuadCommand use the corners as pixels instead of projecting them.
    cmd.screen = true;
    cmd.clip = m_clip;
    m_screenQuads.push_back(std::move(cmd));
}

}  // namespace engine
