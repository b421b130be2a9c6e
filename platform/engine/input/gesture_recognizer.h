#pragma once
// The touch-gesture recognizer: turns this frame's touches (Input) into
// gestures and raises them to subscribers (GestureEvents).
//
// One finger:
//   * Tap (GestureType::Tap, OnSimpleTap): the finger lifts within
//     tapMaxTime() seconds (0.3 by default) of touching, never having moved
//     more than dragThreshold() pixels (10 by default) from where it touched.
//   * Drag: once the finger has moved beyond dragThreshold() pixels,
//     OnDragStart (DragStart) in that frame, then OnDrag (DragMove) in every
//     frame in which it moves, and OnDragEnd (DragEnd) when it lifts or is
//     cancelled. A touch that drags never taps.
// Two fingers (the first two that touch):
//   * OnTouchStart2Fingers (TwoFingerStart) in the frame the second finger
//     touches; a one-finger drag in progress ends first (OnDragEnd) and no tap
//     follows.
//   * Then, every frame while both touch: OnDrag2Fingers (TwoFingerDrag, with
//     the movement of the point between them; raised while they rest too),
//     OnPinch (Pinch) when their distance changed and OnTwist (Twist) when the
//     angle of the line between them changed.
//   * OnTouchUp2Fingers (TwoFingerRelease) when either lifts. No one-finger
//     gesture starts again until every finger has left the screen.
//
// UI: every gesture carries isOverGui and pickedUIElement for its position,
// asked of the UI picker (installed by the UI library; without one nothing is
// over UI). UI compatibility (enableUIMode(), on by default) decides what
// happens to gestures that begin over a UI element: on, they are reported
// like any other, flagged isOverGui with the element picked, so handlers
// decide (e.g. accept only the element named "mainImage"); off, they are
// dropped whole, from the first event to the last.
//
// Times are unscaled. Subscriptions, settings and gesture state are reset by
// Engine::Reset; the UI picker, being code, is kept.
//
// Thread rule: main thread only.

#include <functional>

#include "platform/engine/input/gesture.h"
#include "platform/engine/input/signal.h"

namespace engine {

class GameObject;

// A gesture signal: subscribing also makes sure the recognizer runs.
class GestureSignal : public Signal<const Gesture&> {
public:
    SubscriptionToken Subscribe(Handler handler);
};

struct GestureEvents {
    static GestureSignal OnSimpleTap;
    static GestureSignal OnDragStart;
    static GestureSignal OnDrag;
    static GestureSignal OnDragEnd;
    static GestureSignal OnTouchStart2Fingers;
    static GestureSignal OnDrag2Fingers;
    static GestureSignal OnTouchUp2Fingers;
    static GestureSignal OnPinch;
    static GestureSignal OnTwist;
};

class GestureRecognizer {
public:
    // The topmost UI element under a screen point, or null.
    using UIPicker = std::function<GameObject*(const Vector2& screenPoint)>;

    static constexpr float kDefaultTapMaxTime = 0.3f;
    static constexpr float kDefaultDragThreshold = 10.0f;

    static bool enableUIMode();
    static void SetUICompatibility(bool on);

    static float tapMaxTime();
    static void SetTapMaxTime(float seconds);
    static float dragThreshold();
    static void SetDragThreshold(float pixels);

    // Installed by the UI library; survives Engine::Reset.
    static void SetUIPicker(UIPicker picker);

    // Makes sure the recognizer runs every frame (subscribing does this).
    static void EnsureRunning();

    // Engine internals: one frame of recognition (an Input frame listener).
    static void ProcessFrame();
};

}  // namespace engine
