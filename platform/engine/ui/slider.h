#pragma once
// Slider: a value between minValue and maxValue, shown by a fill and a
// handle and set by dragging (a progress bar when not interactable).
//
// value is clamped to [minValue, maxValue] and rounded to whole numbers when
// wholeNumbers is set; SetValue raises onValueChanged(value) when the value
// changed, SetValueWithoutNotify does not. normalizedValue is value mapped to
// 0 … 1 (0 when min equals max).
//
// Visuals: the optional fillRect stretches from the start of the slider's
// direction to the value (its anchors along the axis are set to 0 and the
// normalized value); the optional handleRect sits at the value (both anchors
// along the axis at the normalized value).
//
// Pointer: pressing or dragging on the slider (while interactable) sets the
// value from the pointer's place along the slider's own rectangle.
//
// Thread rule: main thread only.

#include "platform/engine/object.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace engine {

class RectTransform;

class Slider : public Selectable, public IDragHandler {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    // The value is clamped again to the new range (and notified if it moves).
    void SetMinValue(float v);
    void SetMaxValue(float v);
    bool wholeNumbers() const { return m_wholeNumbers; }
    void SetWholeNumbers(bool on);
    Direction direction() const { return m_direction; }
    void SetDirection(Direction d);

    float value() const { return m_value; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float v);
    UIEvent<float>& onValueChanged() { return m_onValueChanged; }

    RectTransform* fillRect() const { return m_fillRect.get(); }
    void SetFillRect(RectTransform* rect);
    RectTransform* handleRect() const { return m_handleRect.get(); }
    void SetHandleRect(RectTransform* rect);

    void OnPointerDown(const PointerEventData& e) override;
    void OnDrag(const PointerEventData& e) override;

private:
    void Set(float v, bool sendCallback);
    float ClampValue(float v) const;
    void UpdateVisuals();
    void UpdateFromPointer(const PointerEventData& e);
    int axis() const;
    bool reversed() const;

    float m_min = 0.0f;
    float m_max = 1.0f;
    bool m_wholeNumbers = false;
    float m_value = 0.0f;
    Direction m_direction = Direction::LeftToRight;
    Ref<RectTransform> m_fillRect;
    Ref<RectTransform> m_handleRect;
    UIEvent<float> m_onValueChanged;
};

}  // namespace engine
