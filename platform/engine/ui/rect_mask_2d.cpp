/*
 * Answers two questions by walking from an object up through its parents: whether a point passes
 * the enabled masks, and which screen rectangle they leave. Nothing is cached, so a moved or
 * disabled mask counts at the next call.
 */
#include "platform/engine/ui/rect_mask_2d.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

void RectMask2D::Awake() { RectTransform::Require(gameObject()); }

RectTransform* RectMask2D::rectTransform() const { return RectTransform::Require(gameObject()); }

bool RectMask2D::PointPassesMasks(const GameObject* go, const Vector2& screenPoint,
                                  const Camera* eventCamera) {
    // The walk starts at the object itself, so a mask on it counts too. With no enabled mask the
    // point passes.
    for (const GameObject* o = go; o; o = o->parent()) {
        for (RectMask2D* m : o->GetComponents<RectMask2D>()) {
            if (!m->enabled()) continue;
            if (!RectTransformUtility::RectangleContainsScreenPoint(m->rectTransform(), screenPoint,
                                                                    eventCamera)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<Rect> RectMask2D::ScreenClip(const GameObject* go, const Camera* camera) {
    std::optional<Rect> clip;
    for (const GameObject* o = go; o; o = o->parent()) {
        for (RectMask2D* m : o->GetComponents<RectMask2D>()) {
            if (!m->enabled()) continue;
            // The infinities let the first corner set both bounds. A rotated mask yields the
            // upright box around its corners.
            Vector2 lo = Vector2::positiveInfinity, hi = Vector2::negativeInfinity;
            for (const Vector3& c : m->rectTransform()->GetWorldCorners()) {
                const Vector2 p = RectTransformUtility::WorldToScreenPoint(camera, c);
                lo = Vector2::Min(lo, p);
                hi = Vector2::Max(hi, p);
            }
            Rect r = Rect::MinMaxRect(lo.x, lo.y, hi.x, hi.y);
            if (clip) {
                const float x0 = std::max(clip->xMin(), r.xMin());
                const float y0 = std::max(clip->yMin(), r.yMin());
                // Masks that do not overlap give an empty rectangle, not a negative one: for 0 to
                // 100 and 150 to 200, x0 is 150 and x1 is raised from 100 to 150.
                const float x1 = std::max(x0, std::min(clip->xMax(), r.xMax()));
                const float y1 = std::max(y0, std::min(clip->yMax(), r.yMax()));
                r = Rect::MinMaxRect(x0, y0, x1, y1);
            }
            clip = r;
        }
    }
    return clip;
}

}  // namespace engine
