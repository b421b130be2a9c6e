#pragma once
// AlphaAnimation: fades its view from `from` to `to` over `duration` seconds.
//
// When enabled it registers with its view (the view on its object or the
// nearest parent) as the enter animation (type EnterAnimation) or the exit
// animation (ExitAnimation); for EnterAnimation and ActivationAnimation it
// sets the view's alpha to `from` at once. Play(): the start callback; then
// alpha starts at `from` and moves each frame by (to − from) / duration ×
// the frame's time towards `to`, never passing it; the end callback when it
// is there. A duration of zero or below reaches `to` at once. Once the view is
// destroyed the alpha is no longer touched.
//
// Thread rule: main thread only.

#include "kavrin/ui/ui_animation.h"
#include "platform/engine/object.h"

namespace kavrin {

class AlphaAnimation : public UIAnimation {
public:
    float from = 1.0f;
    float to = 1.0f;
    float duration = 2.0f;

    void Play() override;

protected:
    void OnEnable() override;

private:
    engine::Routine Fade();
    void Apply(float alpha);

    engine::Ref<engine::Component> m_view;
    engine::Coroutine m_running;
};

}  // namespace kavrin
