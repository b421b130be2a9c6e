/*
 * Turns a sprite, or the plain colour without one, into at most one textured quad. Each quad is
 * worked out from the current settings when it is asked for: the rectangle is fitted to the
 * sprite's proportions, then cut by the fill amount, then moved into world space. Rectangle and
 * texture coordinates are cut together so the picture is not squeezed.
 */
#include "platform/engine/ui/image.h"

#include "platform/engine/math/mathf.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

void Image::SetFillAmount(float amount) { m_fillAmount = Mathf::Clamp01(amount); }

std::shared_ptr<const Texture> Image::mainTexture() const {
    return m_sprite ? std::shared_ptr<const Texture>(m_sprite->texture()) : nullptr;
}

void Image::SetNativeSize() {
    if (!m_sprite) return;
    RectTransform* rt = rectTransform();
    // A density of zero or less counts as 100, which keeps the division below valid. At 50 pixels
    // per unit a 64 × 32 sprite gets the size 128 × 64.
    const float ppu = m_sprite->pixelsPerUnit() > 0.0f ? m_sprite->pixelsPerUnit() : 100.0f;
    // With both anchors at one point the parent adds nothing to the size, so sizeDelta is the
    // whole size.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(m_sprite->rect().size() * (100.0f / ppu));
}

void Image::CollectQuads(std::vector<Quad>& out) const {
    Quad q;
    q.tint = DrawColor();
    if (q.tint.a <= 0.0f) return;
    RectTransform* rt = rectTransform();
    rt->SyncLayout();
    Rect r = rt->rect();
    Rect uv(0.0f, 0.0f, 1.0f, 1.0f);
    if (m_sprite) {
        q.texture = m_sprite->texture();
        uv = m_sprite->uvRect();
        const Vector2 size = m_sprite->rect().size();
        if (m_preserveAspect && size.x > 0.0f && size.y > 0.0f && r.width > 0.0f && r.height > 0.0f) {
            const float aspect = size.x / size.y;
            const Vector2 c = r.center();
            // For a square sprite in a 200 × 100 rectangle, 2 > 1 cuts the width to 100. The old
            // centre is put back afterwards because the resize alone would shift it.
            if (r.width / r.height > aspect) {
                r.width = r.height * aspect;
            } else {
                r.height = r.width / aspect;
            }
            r.SetCenter(c);
        }
    }
    // Filling comes after the aspect fit, so the fraction is of the visible sprite and not of the
    // empty margins.
    if (m_type == Type::Filled) {
        const float f = m_fillAmount;
        if (f <= 0.0f) return;
        if (m_fillMethod == FillMethod::Horizontal) {
            if (m_fillOrigin == 0) {
                r.width *= f;
                uv.width *= f;
            } else {
                // The start moves before the width shrinks, since the shift needs the full width.
                // With x 0, width 200 and f 0.25 this gives x 150 and width 50.
                r.x += r.width * (1.0f - f);
                r.width *= f;
                uv.x += uv.width * (1.0f - f);
                uv.width *= f;
            }
        } else {
            if (m_fillOrigin == 0) {
                r.height *= f;
                uv.height *= f;
            } else {
                r.y += r.height * (1.0f - f);
                r.height *= f;
                uv.y += uv.height * (1.0f - f);
                uv.height *= f;
            }
        }
    }
    const Matrix4x4 m = rt->localToWorldMatrix();
    // The corners must follow the order that Quad::corners lays down.
    q.corners = {m.MultiplyPoint3x4(Vector3(r.xMin(), r.yMin(), 0.0f)),
                 m.MultiplyPoint3x4(Vector3(r.xMin(), r.yMax(), 0.0f)),
                 m.MultiplyPoint3x4(Vector3(r.xMax(), r.yMax(), 0.0f)),
                 m.MultiplyPoint3x4(Vector3(r.xMax(), r.yMin(), 0.0f))};
    q.uvRect = uv;
    out.push_back(std::move(q));
}

}  // namespace engine
