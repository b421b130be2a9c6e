#pragma once
// ScrollRect: a viewport over a larger content rectangle that the user drags.
//
// `content` is the moving rectangle (usually a child of the viewport);
// `viewport` is the visible window (the ScrollRect's own rectangle when not
// set; put a RectMask2D on it to clip). Dragging moves the content along the
// enabled axes (horizontal, vertical) and, with the Clamped movement type
// (the default), never past its edges; Unrestricted lets it go anywhere.
//
// normalizedPosition (0 … 1 per axis) tells where the view is over the
// content: x 0 shows the content's left edge, 1 its right edge; y 0 shows
// its bottom edge, 1 its top edge. Along an axis where the content fits in
// the viewport the position is 0 and setting it does nothing. Setting it
// moves the content; onValueChanged(normalizedPosition) follows every
// movement.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/pointer_events.h"
#include "platform/engine/ui/ui_event.h"

namespace engine {

class RectTransform;

class ScrollRect : public Component, public IDragHandler {
public:
    enum class MovementType { Unrestricted = 0, Clamped = 2 };

    RectTransform* content() const { return m_content.get(); }
    void SetContent(RectTransform* content) { m_content = Ref<RectTransform>(content); }
    // The viewport, or the ScrollRect's own rectangle.
    RectTransform* viewport() const;
    void SetViewport(RectTransform* viewport) { m_viewport = Ref<RectTransform>(viewport); }
    bool horizontal() const { return m_horizontal; }
    void SetHorizontal(bool on) { m_horizontal = on; }
    bool vertical() const { return m_vertical; }
    void SetVertical(bool on) { m_vertical = on; }
    MovementType movementType() const { return m_movementType; }
    void SetMovementType(MovementType type) { m_movementType = type; }

    Vector2 normalizedPosition() const;
    void SetNormalizedPosition(const Vector2& position);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void SetHorizontalNormalizedPosition(float v);
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetVerticalNormalizedPosition(float v);
    UIEvent<Vector2>& onValueChanged() { return m_onValueChanged; }

    // Moves the content by `delta` viewport units along the enabled axes
    // (clamped as the movement type says), as a drag does.
    void ScrollBy(const Vector2& delta);

    void Awake() override;
    void OnBeginDrag(const PointerEventData& e) override;
    void OnDrag(const PointerEventData& e) override;

private:
    // The content's and the viewport's rectangles in viewport space.
    bool Bounds(Rect* content, Rect* view) const;
    // Moves the content by `offset` given in viewport space.
    void MoveContent(const Vector2& offset);
    void SetAxis(int axis, float value);

    Ref<RectTransform> m_content;
    Ref<RectTransform> m_viewport;
    bool m_horizontal = true;
    bool m_vertical = true;
    MovementType m_movementType = MovementType::Clamped;
    Vector2 m_lastLocal;
    bool m_dragValid = false;
    UIEvent<Vector2> m_onValueChanged;
};

}  // namespace engine
