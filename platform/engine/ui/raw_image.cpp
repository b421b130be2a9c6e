/*
 * Draws a chosen part of a texture as one quad over the rectangle, or sizes the rectangle to that
 * part.
 */
#include "platform/engine/ui/raw_image.h"

#include <cmath>

#include "platform/engine/render/texture.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

void RawImage::SetNativeSize() {
    if (!m_texture) return;
    RectTransform* rt = rectTransform();
    // A mirrored uvRect has a negative width or height; the size needs its magnitude. A 256 pixel
    // texture with width -0.5 gives 128.
    const float w = static_cast<float>(m_texture->width()) * std::fabs(m_uvRect.width);
    const float h = static_cast<float>(m_texture->height()) * std::fabs(m_uvRect.height);
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(Vector2(w, h));
}

void RawImage::CollectQuads(std::vector<Quad>& out) const {
    Quad q;
    q.corners = WorldCorners();
    q.texture = m_texture;
    q.uvRect = m_uvRect;
    q.tint = DrawColor();
    if (q.tint.a <= 0.0f) return;
    out.push_back(std::move(q));
}

}  // namespace engine
