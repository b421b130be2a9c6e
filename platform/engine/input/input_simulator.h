#pragma once
// InputSimulator: injects touches, mouse and keys into Input.
//
// Every call queues an event; queued events are applied at the Input phase of
// the next frame, in the order they were queued. One finger (likewise the
// mouse, the scroll wheel, one key) takes at most one event per frame, so that
// every phase of a touch is seen by a whole frame: TouchDown, TouchMove,
// TouchUp queued together take three frames. Events of different fingers
// apply in the same frame.
//
// Events that make no sense (TouchDown for a finger that is down, TouchMove or
// TouchUp for one that is not) are dropped with a warning when they are applied.
//
// Thread rule: safe from any thread; events reach the main thread at the next
// Input phase.

#include <cstddef>
#include <optional>

#include "platform/engine/input/input.h"
#include "platform/engine/math/vector2.h"

namespace engine {

class InputSimulator {
public:
    static void TouchDown(int fingerId, const Vector2& position);
    static void TouchMove(int fingerId, const Vector2& position);
    // Ends the touch where it is, or first moves it to `position`.
    static void TouchUp(int fingerId, std::optional<Vector2> position = std::nullopt);
    static void TouchCancel(int fingerId);

    static void MouseMove(const Vector2& position);
    // Presses `button` (0 left, 1 right, 2 middle), first moving to `position`.
    static void MouseDown(int button, std::optional<Vector2> position = std::nullopt);
    static void MouseUp(int button, std::optional<Vector2> position = std::nullopt);
    static void Scroll(const Vector2& delta);

    static void KeyDown(KeyCode key);
    static void KeyUp(KeyCode key);
    // Down in one frame, up in the next.
    static void PressKey(KeyCode key);
    // The handset's back key (KeyCode::Escape) pressed once.
    static void PressBackKey() { PressKey(KeyCode::Escape); }

    // Events queued and not applied yet.
    static size_t pending();
    // Drops every queued event.
    static void Clear();
};

}  // namespace engine
