#pragma once
// Input: this frame's touches, mouse and keys, as a handset or desktop would
// report them.
//
// Nothing here reads a device: touches, mouse and key events are injected
// (InputSimulator, used by tests, run scripts and host bridges) and applied at
// the Input phase of the next frame (frame.h). Within a frame the state is
// fixed, so every reader sees the same touches.
//
// Touches: a finger goes Began (its first frame) → Moved (a frame in which it
// moved) or Stationary (a frame without news) → Ended or Canceled (its last
// frame; it is gone the frame after). deltaPosition is the movement since the
// previous frame (zero on Began). touches() lists the fingers in the order
// they went down.
//
// Mouse: buttons 0 (left), 1 (right), 2 (middle); GetMouseButtonDown/Up hold
// for the one frame in which the button changed. Keys likewise, through
// GetKey/GetKeyDown/GetKeyUp; the handset's back key is KeyCode::Escape.
//
// Systems that interpret input every frame (UI pointer events, the gesture
// recognizer) register a frame listener: it runs right after the frame's input
// is applied, lower `order` first. Listener registrations are code, not state:
// they survive Engine::Reset, while the input state itself is reset.
//
// Thread rule: main thread only (InputSimulator's injection calls are safe from
// any thread).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    // Unscaled seconds since this touch last changed.
    float deltaTime = 0.0f;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

enum class KeyCode {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Menu = 319,
};

class Input {
public:
    static constexpr int kMouseButtons = 3;

    static int touchCount();
    // Precondition: 0 <= index < touchCount().
    static Touch GetTouch(int index);
    // This frame's touches; valid until the next Input phase.
    static const std::vector<Touch>& touches();
    static bool touchSupported() { return true; }

    static Vector3 mousePosition();
    // True once a mouse event has been injected.
    static bool mousePresent();
    static Vector2 mouseScrollDelta();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool anyKey();
    static bool anyKeyDown();

    // Runs `listener` every frame right after the input is applied. Returns an
    // id for RemoveFrameListener. Survives Engine::Reset (see above).
    static uint64_t AddFrameListener(int order, std::function<void()> listener);
    static void RemoveFrameListener(uint64_t id);

    // Installs the Input phase hook if it is not installed (systems call this
    // on first use; the engine reset installs it again).
    static void EnsureHooked();

    // Engine internals: the Input phase (applies queued events, then runs the
    // frame listeners).
    static void ProcessFrame();
};

}  // namespace engine
