/*
 * Resizes the object it sits on once per frame from its distance to the main camera. Awake looks
 * for a LineRenderer, and whether it found one decides which path Update takes: line width or
 * object scale. Both paths get their interpolation factor from Factor.
 */
#include "kavrin/share/auto_mark_size.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/transform.h"

namespace kavrin {

void AutoMarkSize::Awake() { line = engine::Ref<engine::LineRenderer>(GetComponent<engine::LineRenderer>()); }

float AutoMarkSize::Factor(float distance) const {
    const float d = std::clamp(distance, minDistance, maxDistancec);
    const float span = maxDistancec - minDistance;
    // With the defaults, 1.15 m gives 1.15 / 2.3 = 0.5, so a width of 0.01025 or a scale of 1.15.
    // At 2.5 m the quotient is about 1.087, hence the upper clamp; equal limits give 1 instead of
    // a division by zero.
    return span > 0.0f ? std::clamp(d / span, 0.0f, 1.0f) : 1.0f;
}

void AutoMarkSize::Update() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    const engine::Vector3 eye = camera->transform()->position();
    if (engine::LineRenderer* renderer = line.get(); renderer && renderer->positionCount() > 0) {
        engine::Vector3 first = renderer->GetPosition(0);
        // The eye is in world space, so a local point must be converted before the distance means
        // anything.
        if (!renderer->useWorldSpace()) first = transform()->TransformPoint(first);
        const float t = Factor(engine::Vector3::Distance(first, eye));
        const float width = lineMinWidth + t * (lineMaxWidth - lineMinWidth);
        renderer->SetStartWidth(width);
        renderer->SetEndWidth(width);
        return;
    }
    if (line) return;  // a line without points yet
    const float t = Factor(engine::Vector3::Distance(transform()->position(), eye));
    const float scale = markMinScale + t * (markMaxScale - markMinScale);
    transform()->SetLocalScale(engine::Vector3(scale, scale, scale));
}

}  // namespace kavrin
