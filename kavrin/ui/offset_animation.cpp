/*
 * Moves a rect transform by tween: the target is resolved on first use and kept, enabling puts it
 * at the start position, and Play replaces a run still in progress.
 */
#include "kavrin/ui/offset_animation.h"

namespace kavrin {

engine::RectTransform* OffsetAnimation::Target() {
    if (!rectTransform) rectTransform = engine::Ref<engine::RectTransform>(engine::RectTransform::Require(gameObject()));
    return rectTransform.get();
}

void OffsetAnimation::OnEnable() { Target()->SetAnchoredPosition(from); }

void OffsetAnimation::Play() {
    // Without this, two runs would both write the position.
    m_tween.Kill();
    engine::Ref<OffsetAnimation> self(this);
    m_tween = engine::Tween::AnchorPos(Target(), moveTo, duration)
                  .OnStart([self] {
                      if (self) self->RaiseStart();
                  })
                  .OnComplete([self] {
                      if (self) self->RaiseEnd();
                  });
}

}  // namespace kavrin
