/*
 * Maps a value within a range to anchor positions, and pointer positions back to a value. Changes
 * of value, range or rounding pass through Set, which clamps, stores, redraws and then notifies.
 * Pointer input is reduced to 0 … 1 along the axis and joins the same path through
 * SetNormalizedValue, so a drag notifies just as SetValue does.
 */
#include "platform/engine/ui/slider.h"

#include <cmath>

#include "platform/engine/math/mathf.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

int Slider::axis() const {
    return (m_direction == Direction::LeftToRight || m_direction == Direction::RightToLeft) ? 0 : 1;
}

bool Slider::reversed() const {
    return m_direction == Direction::RightToLeft || m_direction == Direction::TopToBottom;
}

float Slider::ClampValue(float v) const {
    // The bounds are put in order first, so a range with min above max still clamps.
    v = Mathf::Clamp(v, Mathf::Min(m_min, m_max), Mathf::Max(m_min, m_max));
    if (m_wholeNumbers) v = Mathf::Round(v);
    return v;
}

void Slider::Set(float v, bool sendCallback) {
    const float clamped = ClampValue(v);
    // Redraws even when the value stays, because the range may have moved: value 0.5 with max
    // going from 1 to 2 drops the normalized value from 0.5 to 0.25.
    if (clamped == m_value) {
        UpdateVisuals();
        return;
    }
    m_value = clamped;
    UpdateVisuals();
    // Invoked last, so a listener reads the new value and finds the visuals in place.
    if (sendCallback) m_onValueChanged.Invoke(m_value);
}

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

void Slider::SetMinValue(float v) {
    m_min = v;
    Set(m_value, true);
}

void Slider::SetMaxValue(float v) {
    m_max = v;
    Set(m_value, true);
}

void Slider::SetWholeNumbers(bool on) {
    m_wholeNumbers = on;
    Set(m_value, true);
}

void Slider::SetDirection(Direction d) {
    m_direction = d;
    UpdateVisuals();
}

float Slider::normalizedValue() const {
    if (m_min == m_max) return 0.0f;
    return Mathf::InverseLerp(m_min, m_max, m_value);
}

void Slider::SetNormalizedValue(float v) { SetValue(Mathf::Lerp(m_min, m_max, v)); }

void Slider::SetFillRect(RectTransform* rect) {
    m_fillRect = Ref<RectTransform>(rect);
    UpdateVisuals();
}

void Slider::SetHandleRect(RectTransform* rect) {
    m_handleRect = Ref<RectTransform>(rect);
    UpdateVisuals();
}

void Slider::UpdateVisuals() {
    const int a = axis();
    const float n = normalizedValue();
    if (RectTransform* fill = m_fillRect.get()) {
        Vector2 lo = fill->anchorMin(), hi = fill->anchorMax();
        // At n = 0.3 the fill spans 0 … 0.3, or 0.7 … 1 when reversed. The other axis keeps its
        // anchors.
        lo[a] = reversed() ? 1.0f - n : 0.0f;
        hi[a] = reversed() ? 1.0f : n;
        fill->SetAnchors(lo, hi);
    }
    if (RectTransform* handle = m_handleRect.get()) {
        Vector2 lo = handle->anchorMin(), hi = handle->anchorMax();
        lo[a] = hi[a] = reversed() ? 1.0f - n : n;
        handle->SetAnchors(lo, hi);
    }
}

void Slider::UpdateFromPointer(const PointerEventData& e) {
    if (!IsInteractable()) return;
    RectTransform* rt = rectTransform();
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(rt, e.position, e.pressEventCamera,
                                                                  &local)) {
        return;
    }
    const Rect r = rt->rect();
    const int a = axis();
    const float extent = a == 0 ? r.width : r.height;
    // Also guards the division below.
    if (extent <= 0.0f) return;
    // With a rectangle from -100 to 100, a local 50 gives (50 + 100) / 200 = 0.75, or 0.25 when
    // reversed.
    float n = Mathf::Clamp01((local[a] - r.min()[a]) / extent);
    if (reversed()) n = 1.0f - n;
    SetNormalizedValue(n);
}

void Slider::OnPointerDown(const PointerEventData& e) {
    Selectable::OnPointerDown(e);
    UpdateFromPointer(e);
}

void Slider::OnDrag(const PointerEventData& e) { UpdateFromPointer(e); }

}  // namespace engine
