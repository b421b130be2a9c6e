#pragma once
// Blocker: closes things when the user taps outside them.
//
// Each frame in which a mouse button went down or a finger touches, the
// pointer (the first touch, else the mouse) is ray-cast against the UI of the
// blocker's canvas. When a hit lies inside a blocker (the hit object or one of
// its parents carries one), nothing happens; otherwise, when child blockers
// are listed, each active one is checked the same way and one that reports
// "inside" stops it; otherwise `onBlockerInvoke` is raised and every object in
// `go` is deactivated. CallEvent() raises `onBlockerInvoke` directly.
// `state` is whether the pointer was inside at the last check.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/ui_event.h"

namespace kavrin {

class Blocker : public engine::Component {
public:
    // The canvas whose UI is ray-cast (the blocker's own when not set).
    engine::Ref<engine::Canvas> RaycastInCanvas;
    std::vector<engine::Ref<Blocker>> blockers;
    bool state = false;
    std::vector<engine::Ref<engine::GameObject>> go;

    engine::UIEvent<>& onBlockerInvoke() { return m_onBlockerInvoke; }
    void CallEvent() { m_onBlockerInvoke.Invoke(); }

    // Whether a UI element under `screenPoint` lies inside a blocker.
    bool IsInside(const engine::Vector2& screenPoint);

protected:
    void Update() override;

private:
    engine::Canvas* TargetCanvas();
    engine::UIEvent<> m_onBlockerInvoke;
};

}  // namespace kavrin
