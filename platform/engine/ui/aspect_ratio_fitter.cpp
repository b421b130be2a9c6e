/*
 * Resizes a rectangle to a width-to-height ratio, from its own size or its parent's. Both setters
 * and OnEnable end in Apply, which can be called repeatedly, since it recomputes the result from
 * the current sizes.
 */
#include "platform/engine/ui/aspect_ratio_fitter.h"

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/mathf.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

void AspectRatioFitter::SetAspectMode(AspectMode mode) {
    m_mode = mode;
    Apply();
}

void AspectRatioFitter::SetAspectRatio(float ratio) {
    // Written as a negation so that NaN is refused too.
    if (!(ratio > 0.0f)) {
        Debug::LogError("AspectRatioFitter: the aspect ratio must be above zero");
        return;
    }
    m_ratio = ratio;
    Apply();
}

void AspectRatioFitter::Awake() { RectTransform::Require(gameObject()); }
void AspectRatioFitter::OnEnable() { Apply(); }

void AspectRatioFitter::Apply() {
    if (!isActiveAndEnabled() || m_mode == AspectMode::None) return;
    RectTransform* rt = RectTransform::Require(gameObject());
    const Rect r = rt->rect();
    switch (m_mode) {
        case AspectMode::None:
            return;
        case AspectMode::WidthControlsHeight:
            rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, r.width / m_ratio);
            return;
        case AspectMode::HeightControlsWidth:
            rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, r.height * m_ratio);
            return;
        case AspectMode::FitInParent:
        case AspectMode::EnvelopeParent: {
            const auto* parent = dynamic_cast<const RectTransform*>(rt->parent());
            if (!parent) return;
            const Vector2 ps = parent->rect().size();
            // An empty parent gives nothing to fit, so the rectangle keeps its size.
            if (ps.x <= 0.0f || ps.y <= 0.0f) return;
            Vector2 size(ps.x, ps.x / m_ratio);
            const bool tooTall = size.y > ps.y;
            // Parent 400 by 300, ratio 2: full width gives 400 by 200, which fits and is kept.
            // Enveloping needs the other candidate, 600 by 300.
            if ((m_mode == AspectMode::FitInParent) == tooTall) size = Vector2(ps.y * m_ratio, ps.y);
            rt->SetAnchors(Vector2::zero, Vector2::one);
            // With stretched anchors the delta is relative to the parent, here (0, -100) for the
            // fitted case.
            rt->SetSizeDelta(size - ps);
            rt->SetAnchoredPosition(Vector2::zero);
            return;
        }
    }
}

}  // namespace engine
