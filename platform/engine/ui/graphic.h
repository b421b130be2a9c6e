#pragma once
// Graphic: the base of visible UI elements (Text, Image, RawImage).
//
// A graphic fills its RectTransform's rectangle. It is what pointer events
// hit: the event system reports a graphic under a screen point when it is
// enabled on an active object, raycastTarget is set, its canvas groups block
// ray casts, no RectMask2D above it clips the point away, and the point lies
// inside its rectangle (seen through its canvas's event camera).
//
// Colour: the element's `color` (white by default), multiplied when drawn by
// the tint a Selectable sets on its target graphic (normal, pressed,
// disabled) and by the alpha of its canvas groups.
//
// Adding a graphic gives its object a RectTransform. Thread rule: main
// thread only.

#include <array>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

class Camera;
class Canvas;
class RectTransform;
class Texture;

class Graphic : public Component {
public:
    // One textured quad of a graphic, in world space.
    struct Quad {
        std::array<Vector3, 4> corners;  // bottom-left, top-left, top-right, bottom-right
        std::shared_ptr<const Texture> texture;
        Rect uvRect{0.0f, 0.0f, 1.0f, 1.0f};
        Color tint = Color::white;
    };

    Graphic();
    ~Graphic() override;

    const Color& color() const { return m_color; }
    virtual void SetColor(const Color& color) { m_color = color; }
    bool raycastTarget() const { return m_raycastTarget; }
    void SetRaycastTarget(bool on) { m_raycastTarget = on; }

    RectTransform* rectTransform() const;
    // The nearest enabled canvas on this object or its parents, or null.
    Canvas* canvas() const;

    // The tint set by a Selectable (white when none).
    const Color& transitionTint() const { return m_tint; }
    void SetTransitionTint(const Color& tint) { m_tint = tint; }

    // What the graphic shows, or null.
    virtual std::shared_ptr<const Texture> mainTexture() const { return nullptr; }
    // Sizes the rectangle to the content's own size (no effect by default).
    virtual void SetNativeSize() {}

    // Whether a pointer at `screenPoint` hits this graphic (see the top of this
    // file), seen through `eventCamera` (null for overlay canvases).
    virtual bool Raycast(const Vector2& screenPoint, const Camera* eventCamera) const;

    // The colour as drawn: color × tint, alpha also × the canvas groups'.
    Color DrawColor() const;
    // Appends the quads that draw this graphic (none for an invisible one).
    virtual void CollectQuads(std::vector<Quad>& out) const;

    void Awake() override;

protected:
    // The world corners of the rectangle (layout brought up to date).
    std::array<Vector3, 4> WorldCorners() const;

private:
    Color m_color = Color::white;
    Color m_tint = Color::white;
    bool m_raycastTarget = true;
};

}  // namespace engine
