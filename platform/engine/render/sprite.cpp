/*
 * Validates a texture rectangle before making a sprite of it and converts that rectangle to
 * texture coordinates. Only Create checks its input; the constructor stores what it gets, and
 * uvRect needs a texture.
 */
#include "platform/engine/render/sprite.h"

#include "platform/engine/debug.h"

namespace engine {

Sprite::Sprite(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot,
               float pixelsPerUnit)
    : m_texture(std::move(texture)), m_rect(rect), m_pivot(pivot), m_pixelsPerUnit(pixelsPerUnit) {}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, const Rect& rect,
                                       const Vector2& pivot, float pixelsPerUnit) {
    if (!texture) {
        Debug::LogError("Sprite.Create: no texture");
        return nullptr;
    }
    // Touching the edge is allowed: in a 64-pixel-wide texture, x 32 with width 32 ends at 64 and
    // passes.
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
        rect.xMax() > texture->width() || rect.yMax() > texture->height()) {
        Debug::LogError("Sprite.Create: the rectangle " + rect.ToString() +
                        " is empty or lies outside the texture");
        return nullptr;
    }
    return std::make_shared<Sprite>(std::move(texture), rect, pivot, pixelsPerUnit);
}

Rect Sprite::uvRect() const {
    const float w = static_cast<float>(m_texture->width());
    const float h = static_cast<float>(m_texture->height());
    // In a 64 × 64 texture the rect (16, 0, 32, 32) becomes (0.25, 0, 0.5, 0.5).
    return {m_rect.x / w, m_rect.y / h, m_rect.width / w, m_rect.height / h};
}

}  // namespace engine
