/*
 * Base behaviour of drawable UI elements: whether a screen point hits one, and which tinted quad
 * it draws. Both start from the object's rectangle and take in the canvas groups around it; hits
 * are also cut by masks.
 */
#include "platform/engine/ui/graphic.h"

#include "platform/engine/game_object.h"
#include "platform/engine/render/texture.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/rect_mask_2d.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

Graphic::Graphic() = default;
Graphic::~Graphic() = default;

void Graphic::Awake() { RectTransform::Require(gameObject()); }

RectTransform* Graphic::rectTransform() const { return RectTransform::Require(gameObject()); }

// Searches from the object itself upwards and passes over disabled canvases; null when none is
// enabled.
Canvas* Graphic::canvas() const {
    for (const GameObject* o = gameObject(); o; o = o->parent()) {
        for (Canvas* c : o->GetComponents<Canvas>()) {
            if (c->enabled()) return c;
        }
    }
    return nullptr;
}

std::array<Vector3, 4> Graphic::WorldCorners() const { return rectTransform()->GetWorldCorners(); }

bool Graphic::Raycast(const Vector2& screenPoint, const Camera* eventCamera) const {
    if (!isActiveAndEnabled() || !m_raycastTarget) return false;
    if (!CanvasGroup::AllowsRaycasts(gameObject())) return false;
    if (!RectMask2D::PointPassesMasks(gameObject(), screenPoint, eventCamera)) return false;
    return RectTransformUtility::RectangleContainsScreenPoint(rectTransform(), screenPoint,
                                                              eventCamera);
}

Color Graphic::DrawColor() const {
    // The factors multiply: a colour alpha of 0.5, a tint alpha of 1 and a group alpha of 0.5 give
    // 0.25.
    Color c(m_color.r * m_tint.r, m_color.g * m_tint.g, m_color.b * m_tint.b, m_color.a * m_tint.a);
    c.a *= CanvasGroup::EffectiveAlpha(gameObject());
    return c;
}

void Graphic::CollectQuads(std::vector<Quad>& out) const {
    Quad q;
    q.corners = WorldCorners();
    q.texture = mainTexture();
    q.tint = DrawColor();
    // An invisible graphic adds no quad, yet Raycast ignores colour, so it can still take pointer
    // events.
    if (q.tint.a <= 0.0f) return;
    out.push_back(std::move(q));
}

}  // namespace engine
