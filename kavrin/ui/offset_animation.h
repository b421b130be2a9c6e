#pragma once
// OffsetAnimation: slides a rect transform from `from` to `moveTo`.
//
// When enabled it puts the rect transform (its own object's unless set) at
// the anchored position `from`; Play() tweens the anchored position to
// `moveTo` in `duration` seconds, with the start and end callbacks at the
// tween's start and completion.
//
// Thread rule: main thread only.

#include "kavrin/ui/ui_animation.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/object.h"
#include "platform/engine/tween/tween.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

class OffsetAnimation : public UIAnimation {
public:
    engine::Ref<engine::RectTransform> rectTransform;
    engine::Vector2 from;
    engine::Vector2 moveTo;
    float duration = 0.2f;

    void Play() override;

protected:
    void OnEnable() override;

private:
    engine::RectTransform* Target();
    engine::TweenHandle m_tween;
};

}  // namespace kavrin
