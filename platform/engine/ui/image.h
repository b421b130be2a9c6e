#pragma once
// Image: shows a sprite (or its colour alone without one).
//
// Types: Simple stretches the sprite over the rectangle; Filled shows the
// part `fillAmount` (0 … 1) of it, cut horizontally (fillOrigin 0 from the
// left, 1 from the right) or vertically (0 from the bottom, 1 from the top),
// as progress bars do. preserveAspect fits the sprite's proportions inside
// the rectangle, centred. Camera renders draw it as one quad.
//
// Thread rule: main thread only.

#include <memory>

#include "platform/engine/ui/graphic.h"

namespace engine {

class Sprite;

class Image : public Graphic {
public:
    enum class Type { Simple = 0, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1 };

    const std::shared_ptr<Sprite>& sprite() const { return m_sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { m_sprite = std::move(sprite); }
    Type type() const { return m_type; }
    void SetType(Type type) { m_type = type; }
    FillMethod fillMethod() const { return m_fillMethod; }
    void SetFillMethod(FillMethod method) { m_fillMethod = method; }
    int fillOrigin() const { return m_fillOrigin; }
    // 0 or 1 (see the top of this file); other values are taken as 0.
    void SetFillOrigin(int origin) { m_fillOrigin = origin == 1 ? 1 : 0; }
    float fillAmount() const { return m_fillAmount; }
    // Clamped to 0 … 1.
    void SetFillAmount(float amount);
    bool preserveAspect() const { return m_preserveAspect; }
    void SetPreserveAspect(bool on) { m_preserveAspect = on; }

    std::shared_ptr<const Texture> mainTexture() const override;
    // The sprite's size in UI units (pixels scaled by 100 / pixelsPerUnit).
    void SetNativeSize() override;
    void CollectQuads(std::vector<Quad>& out) const override;

private:
    std::shared_ptr<Sprite> m_sprite;
    Type m_type = Type::Simple;
    FillMethod m_fillMethod = FillMethod::Horizontal;
    int m_fillOrigin = 0;
    float m_fillAmount = 1.0f;
    bool m_preserveAspect = false;
};

}  // namespace engine
