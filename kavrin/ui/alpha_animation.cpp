/*
 * Fades a UIView between two alpha values over a set duration. Enabling registers it as the view's
 * enter or exit animation, and Play() runs the fade as a coroutine, replacing one still running.
 */
#include "kavrin/ui/alpha_animation.h"

#include <cmath>

#include "kavrin/ui/ui_view.h"
#include "platform/engine/time.h"

namespace kavrin {

void AlphaAnimation::OnEnable() {
    UIView* view = UIView::Of(gameObject());
    if (!view) return;
    m_view = engine::Ref<engine::Component>(&view->viewComponent());
    if (animationType == AnimationType::ExitAnimation) view->SetExitAnimation(this);
    if (animationType == AnimationType::EnterAnimation) view->SetEnterAnimation(this);
    // The start alpha is set at once, so the view does not show at its old alpha before Play().
    if (animationType == AnimationType::EnterAnimation || animationType == AnimationType::ActivationAnimation) {
        Apply(from);
    }
}

void AlphaAnimation::Play() {
    if (m_running.IsRunning()) StopCoroutine(m_running);
    m_running = StartCoroutine(Fade());
}

void AlphaAnimation::Apply(float alpha) {
    if (!m_view) return;
    if (UIView* view = dynamic_cast<UIView*>(m_view.get())) view->SetAlpha(alpha);
}

engine::Routine AlphaAnimation::Fade() {
    RaiseStart();
    float alpha = from;
    Apply(alpha);
    if (duration <= 0.0f) {
        alpha = to;
        Apply(alpha);
    }
    const float rate = duration > 0.0f ? std::fabs(to - from) / duration : 0.0f;
    while (alpha != to) {
        co_await engine::NextFrame{};
        const float step = rate * static_cast<float>(engine::Time::deltaTime());
        // From 0 to 1 in 0.5 s the rate is 2, so a 0.1 s frame adds 0.2. Clamping lands exactly on
        // the target, which the loop's comparison needs to end.
        alpha = to > alpha ? std::min(to, alpha + step) : std::max(to, alpha - step);
        Apply(alpha);
    }
    RaiseEnd();
}

}  // namespace kavrin
