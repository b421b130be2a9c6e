/*
 * Turns a press outside into one event and a row of deactivations. Update finds the pointer and
 * IsInside ray-casts it on the canvas; the closing steps run only when neither this blocker nor an
 * active listed child reports a hit.
 */
#include "kavrin/ui/blocker.h"

#include "platform/engine/input/input.h"
#include "platform/engine/ui/event_system.h"

namespace kavrin {

engine::Canvas* Blocker::TargetCanvas() {
    if (!RaycastInCanvas) RaycastInCanvas = engine::Ref<engine::Canvas>(GetComponentInParent<engine::Canvas>());
    return RaycastInCanvas.get();
}

bool Blocker::IsInside(const engine::Vector2& screenPoint) {
    engine::Canvas* canvas = TargetCanvas();
    state = false;
    if (!canvas) return false;
    for (const auto& hit : engine::EventSystem::RaycastInCanvas(canvas, screenPoint)) {
        // Any Blocker above the hit counts, not just this one.
        if (hit.gameObject && hit.gameObject->GetComponentInParent<Blocker>()) {
            state = true;
            break;
        }
    }
    return state;
}

void Blocker::Update() {
    const bool touching = engine::Input::touchCount() > 0;
    bool pressed = touching;
    // A finger counts in each frame it is down, a mouse button only in the frame it goes down.
    for (int b = 0; b < engine::Input::kMouseButtons && !pressed; ++b) pressed = engine::Input::GetMouseButtonDown(b);
    if (!pressed) return;
    const engine::Vector2 point = touching ? engine::Input::GetTouch(0).position
                                           : engine::Vector2(engine::Input::mousePosition().x,
                                                             engine::Input::mousePosition().y);
    if (IsInside(point)) return;
    for (const auto& child : blockers) {
        if (child && child->gameObject()->activeInHierarchy() && child->IsInside(point)) return;
    }
    // Listeners run while the objects in `go` are still untouched.
    m_onBlockerInvoke.Invoke();
    for (const auto& object : go) {
        if (object) object->SetActive(false);
    }
}

}  // namespace kavrin
