#pragma once
// ScenePointer: presses, drags and releases on scene objects with colliders,
// for components that react to being touched in the 3D view (waypoints that
// are connected by touch, placed content that is dragged around).
//
// The pointer is the first finger that touches, or else the mouse's left
// button, as this frame's input reports it. A press lands on the object
// whose collider a ray from the main camera through the pressed point hits
// first; that object keeps the pointer until it is released, wherever it
// moves. Release() of the frame gives the position where it went up.
//
// Thread rule: main thread only; read it from Update.

#include <optional>

#include "platform/engine/game_object.h"
#include "platform/engine/math/vector2.h"

namespace veyla::navigation {

struct PointerFrame {
    bool down = false;  // went down in this frame
    bool held = false;  // is down in this frame (also the frame it went down)
    bool up = false;    // went up in this frame
    engine::Vector2 position;
};

class ScenePointer {
  public:
    // This frame's pointer.
    static PointerFrame Current();
    // The object whose collider is hit first by the main camera's ray through
    // `screenPoint`, or null (also without a main camera).
    static engine::GameObject* ObjectAt(const engine::Vector2& screenPoint);
};

// Tracks one object's press: call Update once per frame from the object's
// component. Pressed() is true from the frame the pointer went down on the
// object up to and including the frame it went up.
class PressTracker {
  public:
    enum class Event { None, Down, Held, Up };
    Event Update(const engine::GameObject& self);
    bool pressed() const { return m_pressed; }
    // The pointer went down on the object in this frame (also when Update
    // reports Up because it went up again in the same frame).
    bool wentDown() const { return m_wentDown; }
    const engine::Vector2& position() const { return m_position; }

  private:
    bool m_pressed = false;
    bool m_wentDown = false;
    engine::Vector2 m_position;
};

}  // namespace veyla::navigation
