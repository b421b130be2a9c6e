#pragma once
// Gesture: what the touch-gesture recognizer reports with each event.
//
// GestureType numbers are fixed: they travel on the wire as the "type" of a
// remote touch (4 tap, 13 drag move, 14 drag end, 16 two-finger drag, 17
// two-finger release, 23 twist, 25 pinch). The recognizer's own extra kinds
// use numbers of the same table (12 drag start, 15 two-finger start).
//
// A Gesture is a value handed to event handlers; pickedUIElement points at a
// scene object that is valid during the handler call only (keep a Ref if it
// must outlive it).

#include "platform/engine/math/vector2.h"

namespace engine {

class GameObject;

enum class GestureType : int {
    None = 0,
    Tap = 4,
    DragStart = 12,
    DragMove = 13,
    DragEnd = 14,
    TwoFingerStart = 15,
    TwoFingerDrag = 16,
    TwoFingerRelease = 17,
    Twist = 23,
    Pinch = 25,
};

struct Gesture {
    // The finger of a one-finger gesture; -1 for two-finger gestures.
    int fingerIndex = -1;
    // Fingers on the screen in this frame (those lifting in it included).
    int touchCount = 0;
    // Screen pixels, origin bottom-left. Two-finger gestures report the point
    // between the two fingers.
    Vector2 position;
    Vector2 startPosition;
    // Movement since the previous frame.
    Vector2 deltaPosition;
    // Change of the distance between the two fingers since the previous
    // frame, in pixels (positive when they spread).
    float deltaPinch = 0.0f;
    // Change of the angle of the line between the two fingers since the
    // previous frame, in degrees, positive counter-clockwise on the screen.
    float twistAngle = 0.0f;
    // Seconds (unscaled) since the gesture began.
    float actionTime = 0.0f;
    float deltaTime = 0.0f;
    GestureType type = GestureType::None;
    // Whether a UI element lies under `position`, and the topmost one.
    bool isOverGui = false;
    GameObject* pickedUIElement = nullptr;
};

}  // namespace engine
