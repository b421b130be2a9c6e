/*
 * Each injection call is packed into one InputEvent and handed to the shared queue; finger and
 * button ids are not checked until ProcessFrame applies the event.
 */
#include "platform/engine/input/input_simulator.h"

#include "platform/engine/input/input_queue.h"

namespace engine {
namespace {

using detail::InputEvent;
using Kind = InputEvent::Kind;

void Queue(Kind kind, int id, std::optional<Vector2> position = std::nullopt) {
    InputEvent e;
    e.kind = kind;
    e.id = id;
    // hasPosition records whether the caller gave a position. Without it, Apply leaves a released
    // touch or clicked mouse where it was.
    if (position) {
        e.position = *position;
        e.hasPosition = true;
    }
    detail::QueueInputEvent(e);
}

}  // namespace

void InputSimulator::TouchDown(int fingerId, const Vector2& position) {
    Queue(Kind::TouchDown, fingerId, position);
}
void InputSimulator::TouchMove(int fingerId, const Vector2& position) {
    Queue(Kind::TouchMove, fingerId, position);
}
void InputSimulator::TouchUp(int fingerId, std::optional<Vector2> position) {
    Queue(Kind::TouchUp, fingerId, position);
}
void InputSimulator::TouchCancel(int fingerId) { Queue(Kind::TouchCancel, fingerId); }

// The id 0 is a filler, since mouse movement is not tied to a button.
void InputSimulator::MouseMove(const Vector2& position) { Queue(Kind::MouseMove, 0, position); }
void InputSimulator::MouseDown(int button, std::optional<Vector2> position) {
    Queue(Kind::MouseDown, button, position);
}
void InputSimulator::MouseUp(int button, std::optional<Vector2> position) {
    Queue(Kind::MouseUp, button, position);
}
// The delta travels in the event's position field, and Apply adds it to the frame's scroll.
void InputSimulator::Scroll(const Vector2& delta) { Queue(Kind::Scroll, 0, delta); }

void InputSimulator::KeyDown(KeyCode key) { Queue(Kind::KeyDown, static_cast<int>(key)); }
void InputSimulator::KeyUp(KeyCode key) { Queue(Kind::KeyUp, static_cast<int>(key)); }
// Queues a single event; ProcessFrame creates the matching release once the press is applied.
void InputSimulator::PressKey(KeyCode key) { Queue(Kind::KeyPress, static_cast<int>(key)); }

size_t InputSimulator::pending() { return detail::PendingInputEvents(); }
void InputSimulator::Clear() { detail::ClearInputEvents(); }

}  // namespace engine
