/*
 * Runs property animations from one list of shared records. Each factory reads the start value,
 * captures it in a function that writes the property for a given progress, and hands that to
 * Start, which appends a record and returns a handle to it. Update, called by a hook in the Tween
 * phase, advances the records in creation order, eases the progress and removes those that are
 * done. List and handles share the records, so a record that leaves the list is marked inactive
 * for the handles that remain.
 */
#include "platform/engine/tween/tween.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/math/mathf.h"
#include "platform/engine/object.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

namespace detail {

// Owned jointly by the running list and any handles, so a handle can still report elapsed time and
// duration after the tween has left the list.
struct TweenRecord {
    // Reads as null once the object is destroyed, so it must be tested before `apply`, which
    // dereferences its own reference without a check.
    Ref<Object> target;
    std::function<void(float)> apply;  // eased progress 0 … 1
    std::vector<std::function<void()>> onStart;
    std::vector<std::function<void()>> onComplete;
    // Set before the OnStart callbacks run; from then on OnStart accepts no more of them.
    bool started = false;
    float duration = 0.0f;
    // Seconds counted so far; the last frame may carry it past `duration`.
    float elapsed = 0.0f;
    Ease ease = Ease::OutQuad;
    bool ignoreTimeScale = false;
    int startFrame = -1;  // the frame it was created in, when created inside one
    // Cleared whenever the record leaves the list, which lets Update skip records that survive
    // only in its copy.
    bool active = true;
};

}  // namespace detail

namespace {

using detail::TweenRecord;

struct State {
    // Kept in creation order, which is also the order of the writes within a frame.
    std::vector<std::shared_ptr<TweenRecord>> tweens;
    // Zero means the phase hook has not been installed yet.
    uint64_t hookId = 0;
};

// A function-local static is built on first use, so it is ready even when called during another
// file's static initialization.
State& S() {
    static State s;
    return s;
}

void InstallHook() {
    S().hookId = Engine::Get().AddPhaseHook(FramePhase::Tween, [] { Tween::Update(); });
}

const bool kRegistered = Statics::Register("engine.Tween", [] {
    auto& s = S();
    // Handles outlive the list, so each record must be marked ended before the list lets go of it.
    for (auto& t : s.tweens) t->active = false;
    s.tweens.clear();
    // Engine::Reset has just dropped every phase hook.
    InstallHook();
});

// Takes the callbacks out of the record first, so one that adds to the same list cannot disturb
// the loop, and none runs twice. Each has its own try block: if the first of three throws, the
// error is logged and the other two still run.
void RunCallbacks(std::vector<std::function<void()>>& list) {
    auto callbacks = std::move(list);
    list.clear();
    for (auto& cb : callbacks) {
        try {
            if (cb) cb();
        } catch (...) {
            Debug::LogException(std::current_exception());
        }
    }
}

// Common path of the factories. `what` only names the caller in the error message; a null target
// yields an empty handle, on which chained calls such as SetEase do nothing.
TweenHandle Start(Object* target, const char* what, float duration,
                  std::function<void(float)> apply) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (!target) {
        Debug::LogError(std::string("Tween::") + what + ": no target; nothing is animated");
        return TweenHandle();
    }
    auto& s = S();
    if (s.hookId == 0) InstallHook();
    auto r = std::make_shared<TweenRecord>();
    r->target = Ref<Object>(target);
    r->apply = std::move(apply);
    r->duration = duration;
    // Update skips a record while this equals the current frame. Created in frame 7, a tween first
    // advances in frame 8; created between frames it gets -1 and advances in the next Tween phase.
    r->startFrame = Engine::Get().inFrame() ? Time::frameCount() : -1;
    s.tweens.push_back(r);
    return TweenHandle(r);
}

}  // namespace

float Evaluate(Ease ease, float t) {
    t = Mathf::Clamp01(t);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            // Two mirrored halves that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
            return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
        case Ease::OutCubic: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
    }
    // Reached only by a value outside the enum, which is treated as linear.
    return t;
}

// ---- handle ----

TweenHandle& TweenHandle::OnStart(std::function<void()> callback) {
    if (m_record && m_record->active && !m_record->started && callback) {
        m_record->onStart.push_back(std::move(callback));
    }
    return *this;
}

TweenHandle& TweenHandle::OnComplete(std::function<void()> callback) {
    if (m_record && m_record->active && callback) m_record->onComplete.push_back(std::move(callback));
    return *this;
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
    // Progress is recomputed from the elapsed time each frame, so changing the curve midway makes
    // the value jump to the new curve.
    if (m_record) m_record->ease = ease;
    return *this;
}

TweenHandle& TweenHandle::SetIgnoreTimeScale(bool ignore) {
    if (m_record) m_record->ignoreTimeScale = ignore;
    return *this;
}

void TweenHandle::Kill(bool complete) {
    if (!m_record || !m_record->active) return;
    TweenRecord& r = *m_record;
    // Ends the tween before anything else runs, so a callback that calls Kill again returns at the
    // check above.
    r.active = false;
    std::erase(S().tweens, m_record);
    // A destroyed target gets neither the final write nor the callbacks, even with `complete`.
    if (complete && r.target) {
        r.apply(1.0f);
        RunCallbacks(r.onComplete);
    }
}

bool TweenHandle::isActive() const { return m_record && m_record->active; }
float TweenHandle::elapsed() const { return m_record ? m_record->elapsed : 0.0f; }
float TweenHandle::duration() const { return m_record ? m_record->duration : 0.0f; }

// ---- tweens ----

TweenHandle Tween::AnchorPosX(RectTransform* rect, float to, float duration) {
    const float from = rect ? rect->anchoredPosition().x : 0.0f;
    Ref<RectTransform> ref(rect);
    return Start(rect, "AnchorPosX", duration, [ref, from, to](float t) {
        // Reads the current position again and replaces only x, so a tween on y can run alongside.
        // From 300 to 0, a progress of 0.25 writes 225.
        Vector2 p = ref->anchoredPosition();
        p.x = Mathf::LerpUnclamped(from, to, t);
        ref->SetAnchoredPosition(p);
    });
}

TweenHandle Tween::AnchorPosY(RectTransform* rect, float to, float duration) {
    const float from = rect ? rect->anchoredPosition().y : 0.0f;
    Ref<RectTransform> ref(rect);
    return Start(rect, "AnchorPosY", duration, [ref, from, to](float t) {
        Vector2 p = ref->anchoredPosition();
        p.y = Mathf::LerpUnclamped(from, to, t);
        ref->SetAnchoredPosition(p);
    });
}

TweenHandle Tween::AnchorPos(RectTransform* rect, const Vector2& to, float duration) {
    const Vector2 from = rect ? rect->anchoredPosition() : Vector2::zero;
    Ref<RectTransform> ref(rect);
    return Start(rect, "AnchorPos", duration, [ref, from, to](float t) {
        ref->SetAnchoredPosition(Vector2::LerpUnclamped(from, to, t));
    });
}

TweenHandle Tween::Move(Transform* transform, const Vector3& to, float duration) {
    // The fallback only avoids reading through null; Start then refuses the call.
    const Vector3 from = transform ? transform->position() : Vector3::zero;
    Ref<Transform> ref(transform);
    return Start(transform, "Move", duration, [ref, from, to](float t) {
        // Writes a world position each frame, so a parent moving meanwhile does not bend the path.
        ref->SetPosition(Vector3::LerpUnclamped(from, to, t));
    });
}

TweenHandle Tween::LocalMove(Transform* transform, const Vector3& to, float duration) {
    const Vector3 from = transform ? transform->localPosition() : Vector3::zero;
    Ref<Transform> ref(transform);
    return Start(transform, "LocalMove", duration, [ref, from, to](float t) {
        ref->SetLocalPosition(Vector3::LerpUnclamped(from, to, t));
    });
}

TweenHandle Tween::Scale(Transform* transform, const Vector3& to, float duration) {
    const Vector3 from = transform ? transform->localScale() : Vector3::one;
    Ref<Transform> ref(transform);
    return Start(transform, "Scale", duration, [ref, from, to](float t) {
        ref->SetLocalScale(Vector3::LerpUnclamped(from, to, t));
    });
}

TweenHandle Tween::Scale(Transform* transform, float to, float duration) {
    return Scale(transform, Vector3(to, to, to), duration);
}

TweenHandle Tween::Fade(CanvasGroup* group, float to, float duration) {
    const float from = group ? group->alpha() : 0.0f;
    Ref<CanvasGroup> ref(group);
    return Start(group, "Fade", duration, [ref, from, to](float t) {
        ref->SetAlpha(Mathf::LerpUnclamped(from, to, t));
    });
}

size_t Tween::KillAll(const Object* target, bool complete) {
    // Without this, null would match the records whose target has been destroyed.
    if (!target) return 0;
    // Collected first because Kill erases from the list being walked. Tweens that a completion
    // callback starts are not in this copy and keep running.
    std::vector<std::shared_ptr<TweenRecord>> matching;
    for (const auto& t : S().tweens) {
        if (t->active && t->target.get() == target) matching.push_back(t);
    }
    for (auto& t : matching) TweenHandle(t).Kill(complete);
    return matching.size();
}

// Includes tweens whose target is gone until the next Update drops them.
size_t Tween::activeCount() { return S().tweens.size(); }

void Tween::Update() {
    auto& s = S();
    // Tweens started during this update (e.g. by a callback) wait for the next.
    const std::vector<std::shared_ptr<TweenRecord>> current = s.tweens;
    const int frame = Time::frameCount();
    for (const auto& r : current) {
        // An earlier callback in this pass may have ended the record, which is still in the copy.
        if (!r->active) continue;
        if (!r->target) {
            r->active = false;
            std::erase(s.tweens, r);
            continue;
        }
        if (r->startFrame == frame) continue;
        if (!r->started) {
            r->started = true;
            RunCallbacks(r->onStart);
            if (!r->active || !r->target) continue;  // killed or destroyed by a callback
        }
        // At a time scale of zero the scaled delta adds nothing, so the tween holds its place.
        const double dt = r->ignoreTimeScale ? Time::unscaledDeltaTime() : Time::deltaTime();
        r->elapsed += static_cast<float>(dt);
        // Summed float steps can land a hair below the duration, and the small tolerance spares an
        // extra frame. Testing for a duration of zero first also keeps the division below from
        // seeing it.
        const bool done = r->duration <= 0.0f || r->elapsed >= r->duration - 1e-6f;
        const float t = done ? 1.0f : r->elapsed / r->duration;
        r->apply(done ? 1.0f : Evaluate(r->ease, t));
        if (done) {
            // Removed before the callbacks run, so they see the tween as ended and no longer
            // counted.
            r->active = false;
            std::erase(s.tweens, r);
            RunCallbacks(r->onComplete);
        }
    }
}

}  // namespace engine
