/*
 * Scrolls a content rectangle behind a viewport by moving the content's anchored position. Every
 * query and move first measures both rectangles in the viewport's local space, so offsets are in
 * viewport units until MoveContent converts them. Drags become deltas for ScrollBy, which applies
 * the axis switches and the clamping; setting a normalized position goes straight to MoveContent.
 */
#include "platform/engine/ui/scroll_rect.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

void ScrollRect::Awake() { RectTransform::Require(gameObject()); }

RectTransform* ScrollRect::viewport() const {
    if (RectTransform* v = m_viewport.get()) return v;
    return RectTransform::Require(gameObject());
}

// Syncs the viewport before reading its rect and matrix. The content's box encloses its four
// transformed corners, so content rotated against the viewport is measured by its outer extent.
bool ScrollRect::Bounds(Rect* content, Rect* view) const {
    RectTransform* c = m_content.get();
    RectTransform* v = viewport();
    if (!c || !v) return false;
    v->SyncLayout();
    *view = v->rect();
    const Matrix4x4 toView = v->worldToLocalMatrix();
    Vector2 lo = Vector2::positiveInfinity, hi = Vector2::negativeInfinity;
    for (const Vector3& corner : c->GetWorldCorners()) {
        const Vector2 p(toView.MultiplyPoint3x4(corner));
        lo = Vector2::Min(lo, p);
        hi = Vector2::Max(hi, p);
    }
    *content = Rect::MinMaxRect(lo.x, lo.y, hi.x, hi.y);
    return true;
}

Vector2 ScrollRect::normalizedPosition() const {
    Rect content, view;
    if (!Bounds(&content, &view)) return Vector2::zero;
    Vector2 out;
    for (int a = 0; a < 2; ++a) {
        const float hidden = content.size()[a] - view.size()[a];
        // 0 means the min edges meet, 1 the max edges. With a view from -50 to 50 and content from
        // -250 to 50, hidden is 200 and the result (-50 + 250) / 200 = 1.
        out[a] = hidden > 0.0f ? (view.min()[a] - content.min()[a]) / hidden : 0.0f;
    }
    return out;
}

void ScrollRect::SetAxis(int axis, float value) {
    Rect content, view;
    if (!Bounds(&content, &view)) return;
    const float hidden = content.size()[axis] - view.size()[axis];
    if (hidden <= 0.0f) return;
    Vector2 offset;
    // The inverse of normalizedPosition: in the same example, value 0.5 puts the content's min at
    // -150, an offset of 100.
    offset[axis] = (view.min()[axis] - value * hidden) - content.min()[axis];
    MoveContent(offset);
}

void ScrollRect::SetNormalizedPosition(const Vector2& position) {
    // Each axis measures and moves on its own, so listeners may be called twice.
    SetAxis(0, position.x);
    SetAxis(1, position.y);
}

void ScrollRect::SetHorizontalNormalizedPosition(float v) { SetAxis(0, v); }
void ScrollRect::SetVerticalNormalizedPosition(float v) { SetAxis(1, v); }

void ScrollRect::MoveContent(const Vector2& offset) {
    // A move clamped to nothing raises no event.
    if (offset == Vector2::zero) return;
    RectTransform* c = m_content.get();
    // The anchored position is in the parent's units, so the offset goes from viewport to world to
    // parent space, as a direction without translation. Callers must have passed Bounds, which
    // ensures there is content.
    const Vector3 world = viewport()->localToWorldMatrix().MultiplyVector(Vector3(offset));
    const Transform* parent = c->parent();
    const Vector3 local = parent ? parent->worldToLocalMatrix().MultiplyVector(world) : world;
    c->SetAnchoredPosition(c->anchoredPosition() + Vector2(local));
    m_onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::ScrollBy(const Vector2& delta) {
    Rect content, view;
    if (!Bounds(&content, &view)) return;
    Vector2 d(m_horizontal ? delta.x : 0.0f, m_vertical ? delta.y : 0.0f);
    if (m_movementType == MovementType::Clamped) {
        for (int a = 0; a < 2; ++a) {
            const float hidden = content.size()[a] - view.size()[a];
            if (hidden <= 0.0f) {
                d[a] = 0.0f;
                continue;
            }
            // The content must keep covering the view.
            const float newMin = std::clamp(content.min()[a] + d[a], view.min()[a] - hidden,
                                            view.min()[a]);
            // With view.min -50, content.min -250 and hidden 200, a step of 300 is cut to 200 and
            // a step of -20 to 0.
            d[a] = newMin - content.min()[a];
        }
    }
    MoveContent(d);
}

void ScrollRect::OnBeginDrag(const PointerEventData& e) {
    m_dragValid = RectTransformUtility::ScreenPointToLocalPointInRectangle(
        viewport(), e.position, e.pressEventCamera, &m_lastLocal);
}

void ScrollRect::OnDrag(const PointerEventData& e) {
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(viewport(), e.position,
                                                                  e.pressEventCamera, &local)) {
        return;
    }
    // When the press gave no valid point, the first usable drag point becomes the baseline and
    // nothing moves yet.
    if (!m_dragValid) {
        m_lastLocal = local;
        m_dragValid = true;
        return;
    }
    const Vector2 delta = local - m_lastLocal;
    // Stored even when ScrollBy clamps the step, so turning back after pulling past an edge moves
    // the content at once.
    m_lastLocal = local;
    ScrollBy(delta);
}

}  // namespace engine
