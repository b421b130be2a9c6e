#pragma once
// Sprite: a rectangle of a texture with a pivot, what UI images show.
//
// `rect` is in texture pixels (origin bottom-left); `pivot` is normalized to
// the rect ((0, 0) its bottom-left corner, (0.5, 0.5) its centre). The sprite
// shares its texture (std::shared_ptr); changing the texture's pixels changes
// what the sprite shows.
//
// Held by std::shared_ptr (Sprite::Create). Thread rule: main thread only.

#include <memory>
#include <string>

#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/render/texture2d.h"

namespace engine {

class Sprite {
public:
    // Null when `texture` is null or `rect` is empty or not inside it (an
    // error is logged).
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, const Rect& rect,
                                          const Vector2& pivot = Vector2(0.5f, 0.5f),
                                          float pixelsPerUnit = 100.0f);

    const std::shared_ptr<Texture2D>& texture() const { return m_texture; }
    const Rect& rect() const { return m_rect; }
    // The pivot normalized to the rect (see the top of this file).
    const Vector2& pivot() const { return m_pivot; }
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    // The rect in normalized texture coordinates (0 … 1).
    Rect uvRect() const;

    const std::string& name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    Sprite(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot,
           float pixelsPerUnit);

private:
    std::shared_ptr<Texture2D> m_texture;
    Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit;
    std::string m_name;
};

}  // namespace engine
