#pragma once
// Tween: animates a property of a scene object to a value over a duration —
// panel slides (anchored position), moves, scaling, fades (canvas group
// alpha).
//
// Each call starts a tween at once: the start value is read when it is
// created, and the property is written every frame in the Tween phase
// (frame.h, after the LateUpdates) until the duration has passed. OnStart
// callbacks run in its first frame of motion; at the end the property is
// exactly the target value and the OnComplete callbacks run
// (after the tween has been removed, so a callback may start new tweens on the
// same property). Time is scaled time (Time::deltaTime) unless
// SetIgnoreTimeScale(true). A tween created during a frame, before the Tween
// phase, starts counting in the next frame, so `duration` seconds of frames
// after its creation complete it; a duration of zero or below completes in
// the next Tween phase.
//
// Easing: OutQuad by default (fast start, gentle stop); SetEase chooses.
//
// A tween whose target is destroyed stops silently (no callbacks). Kill()
// stops one where it is (or, with complete, jumps to the end and runs its
// callbacks); KillAll(target) stops every tween on an object. Several tweens
// on the same property all run; the one updated last in a frame (the later
// created) wins.
//
// Handles stay valid after the tween ends; their calls then do nothing.
// Engine::Reset drops every tween without running callbacks.
//
// Thread rule: main thread only.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

class CanvasGroup;
class Object;
class RectTransform;
class Transform;

enum class Ease { Linear = 0, InQuad = 1, OutQuad = 2, InOutQuad = 3, OutCubic = 4 };

// Eased progress for t in 0 … 1.
float Evaluate(Ease ease, float t);

namespace detail {
struct TweenRecord;
}

class TweenHandle {
public:
    TweenHandle() = default;
    explicit TweenHandle(std::shared_ptr<detail::TweenRecord> record) : m_record(std::move(record)) {}

    // Adds a callback run once when the tween first advances (its first
    // frame of motion), before the property is written.
    TweenHandle& OnStart(std::function<void()> callback);
    // Adds a callback run once when the tween completes (not when it is
    // killed or its target destroyed).
    TweenHandle& OnComplete(std::function<void()> callback);
    TweenHandle& SetEase(Ease ease);
    TweenHandle& SetIgnoreTimeScale(bool ignore);

    // Stops the tween; with `complete` the property jumps to the target value
    // and the OnComplete callbacks run.
    void Kill(bool complete = false);
    bool isActive() const;
    // Seconds the tween has run.
    float elapsed() const;
    float duration() const;

private:
    std::shared_ptr<detail::TweenRecord> m_record;
};

class Tween {
public:
    static TweenHandle AnchorPosX(RectTransform* rect, float to, float duration);
    static TweenHandle AnchorPosY(RectTransform* rect, float to, float duration);
    static TweenHandle AnchorPos(RectTransform* rect, const Vector2& to, float duration);
    // World position.
    static TweenHandle Move(Transform* transform, const Vector3& to, float duration);
    static TweenHandle LocalMove(Transform* transform, const Vector3& to, float duration);
    // Local scale.
    static TweenHandle Scale(Transform* transform, const Vector3& to, float duration);
    static TweenHandle Scale(Transform* transform, float to, float duration);
    static TweenHandle Fade(CanvasGroup* group, float to, float duration);

    // Stops every tween on `target`; returns how many.
    static size_t KillAll(const Object* target, bool complete = false);
    // Tweens still running.
    static size_t activeCount();

    // Engine internals: one Tween phase.
    static void Update();
};

}  // namespace engine
