/*
 * Runs a small state machine once per input frame and turns touches into gesture events.
 * ProcessFrame picks the path: a running two-finger gesture comes first, then the wait for an
 * empty screen that follows it, then the start of a new pair, and last the single finger. The
 * Start and Run helpers update the shared State and hand each event to Raise, which adds timing
 * and the UI pick before emitting. Subscribing to a signal is what installs the frame listener,
 * and a hook registered with Statics returns state and signals to their defaults.
 */
#include "platform/engine/input/gesture_recognizer.h"

#include <optional>
#include <utility>

#include "platform/engine/input/input.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"

namespace engine {

GestureSignal GestureEvents::OnSimpleTap;
GestureSignal GestureEvents::OnDragStart;
GestureSignal GestureEvents::OnDrag;
GestureSignal GestureEvents::OnDragEnd;
GestureSignal GestureEvents::OnTouchStart2Fingers;
GestureSignal GestureEvents::OnDrag2Fingers;
GestureSignal GestureEvents::OnTouchUp2Fingers;
GestureSignal GestureEvents::OnPinch;
GestureSignal GestureEvents::OnTwist;

namespace {

// The recognizer reads input after the UI has seen it (UI pointer events use
// a lower order), so both work on the same frame of input.
constexpr int kListenerOrder = 100;

// The one finger being followed. A dropped finger stays active until it lifts, so its later
// movement is consumed silently instead of starting a fresh gesture.
struct OneFinger {
    bool active = false;
    int fingerId = -1;
    Vector2 start;
    double startTime = 0.0;
    // Stays set until the finger is done, so moving back within the threshold cannot turn a drag
    // into a tap.
    bool dragging = false;
    bool dropped = false;  // began over UI with UI compatibility off
};

struct TwoFingers {
    bool active = false;
    int finger0 = -1, finger1 = -1;
    Vector2 start;
    // The midpoint in the last processed frame; the next frame's movement is measured from it,
    // while start keeps the first midpoint.
    Vector2 center;
    Vector2 line;  // finger1 - finger0
    double startTime = 0.0;
    bool dropped = false;
};

// Settings and progress together, so assigning State{} resets both. Between frames at most one of
// `one` and `two` is active: starting a pair clears the single finger, and a single finger is
// picked up only when no pair runs.
struct State {
    bool uiMode = true;
    float tapMaxTime = GestureRecognizer::kDefaultTapMaxTime;
    float dragThreshold = GestureRecognizer::kDefaultDragThreshold;
    OneFinger one;
    TwoFingers two;
    // Set when a pair is released and cleared in the first later frame with no finger down.
    bool waitAllUp = false;
};

State& S() {
    static State s;
    return s;
}

// Code, not state: survive Engine::Reset.
GestureRecognizer::UIPicker& Picker() {
    static GestureRecognizer::UIPicker picker;
    return picker;
}
// Zero means the frame listener has not been added yet.
uint64_t g_listenerId = 0;

// A signal added to GestureEvents must be listed here too, or its handlers would survive a reset.
void ClearAllSignals() {
    for (GestureSignal* s :
         {&GestureEvents::OnSimpleTap, &GestureEvents::OnDragStart, &GestureEvents::OnDrag,
          &GestureEvents::OnDragEnd, &GestureEvents::OnTouchStart2Fingers,
          &GestureEvents::OnDrag2Fingers, &GestureEvents::OnTouchUp2Fingers,
          &GestureEvents::OnPinch, &GestureEvents::OnTwist}) {
        s->Clear();
    }
}

// The constant exists for its initializer, which registers the reset hook at program start.
const bool kRegistered = Statics::Register("engine.GestureRecognizer", [] {
    S() = State{};
    ClearAllSignals();
});

GameObject* Pick(const Vector2& p) {
    auto& picker = Picker();
    return picker ? picker(p) : nullptr;
}

bool Ended(const Touch& t) {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
}

std::optional<Touch> FindTouch(int fingerId) {
    for (const Touch& t : Input::touches()) {
        if (t.fingerId == fingerId) return t;
    }
    return std::nullopt;
}

// Takes the gesture by value and completes it. The pick uses the current position, so a drag that
// began off the UI is flagged as soon as it is over an element. startTime is a separate argument
// because some callers clear their state before raising.
void Raise(GestureSignal& signal, Gesture g, double startTime) {
    g.touchCount = Input::touchCount();
    g.actionTime = static_cast<float>(Time::unscaledTime() - startTime);
    g.deltaTime = static_cast<float>(Time::unscaledDeltaTime());
    GameObject* picked = Pick(g.position);
    g.isOverGui = picked != nullptr;
    g.pickedUIElement = picked;
    signal.Emit(g);
}

Gesture OneFingerGesture(const OneFinger& one, const Touch& t, GestureType type) {
    Gesture g;
    g.fingerIndex = one.fingerId;
    g.position = t.position;
    g.startPosition = one.start;
    g.deltaPosition = t.deltaPosition;
    g.type = type;
    return g;
}

// Clears the finger in any case, but raises OnDragEnd only for a drag that was reported; a finger
// that had not yet moved far enough ends silently.
void EndDrag(OneFinger& one, const Touch& t) {
    if (one.dragging && !one.dropped) {
        Raise(GestureEvents::OnDragEnd, OneFingerGesture(one, t, GestureType::DragEnd),
              one.startTime);
    }
    one = OneFinger{};
}

void RunTwoFingers(State& s) {
    TwoFingers& two = s.two;
    auto t0 = FindTouch(two.finger0);
    auto t1 = FindTouch(two.finger1);
    Gesture g;
    g.fingerIndex = -1;
    g.startPosition = two.start;
    if (!t0 || !t1 || Ended(*t0) || Ended(*t1)) {
        // A finger missing from this frame's touches is placed where it last was, half the line
        // from the centre. With centre (150, 100) and line (100, 0), finger0 is at (100, 100) and
        // finger1 at (200, 100).
        Vector2 p0 = t0 ? t0->position : two.center - two.line / 2.0f;
        Vector2 p1 = t1 ? t1->position : two.center + two.line / 2.0f;
        g.position = (p0 + p1) / 2.0f;
        g.deltaPosition = g.position - two.center;
        g.type = GestureType::TwoFingerRelease;
        // These are copied out because the state is cleared before the event, so a handler already
        // finds the pair finished.
        bool dropped = two.dropped;
        double startTime = two.startTime;
        two = TwoFingers{};
        s.waitAllUp = true;
        if (!dropped) Raise(GestureEvents::OnTouchUp2Fingers, g, startTime);
        return;
    }
    Vector2 center = (t0->position + t1->position) / 2.0f;
    Vector2 line = t1->position - t0->position;
    g.position = center;
    g.deltaPosition = center - two.center;
    float pinch = line.magnitude() - two.line.magnitude();
    float twist = Vector2::SignedAngle(two.line, line);
    // A line of zero length has no direction, so fingers on the same point yield no twist; the
    // change in distance still counts as a pinch.
    if (line.sqrMagnitude() == 0.0f || two.line.sqrMagnitude() == 0.0f) twist = 0.0f;
    // Stored before any event is raised, so the next frame measures from here.
    two.center = center;
    two.line = line;
    if (two.dropped) return;
    const double startTime = two.startTime;

    g.type = GestureType::TwoFingerDrag;
    Raise(GestureEvents::OnDrag2Fingers, g, startTime);
    if (pinch != 0.0f) {
        Gesture p = g;
        p.type = GestureType::Pinch;
        p.deltaPinch = pinch;
        Raise(GestureEvents::OnPinch, p, startTime);
    }
    if (twist != 0.0f) {
        Gesture w = g;
        w.type = GestureType::Twist;
        w.twistAngle = twist;
        Raise(GestureEvents::OnTwist, w, startTime);
    }
}

void StartTwoFingers(State& s, const Touch& a, const Touch& b) {
    // A running drag ends before the pair starts, so handlers see OnDragEnd ahead of
    // OnTouchStart2Fingers. A finger that was not dragging is forgotten, which is why it cannot
    // tap later.
    if (s.one.active) {
        auto t = FindTouch(s.one.fingerId);
        if (t) {
            EndDrag(s.one, *t);
        } else {
            s.one = OneFinger{};
        }
    }
    TwoFingers& two = s.two;
    two = TwoFingers{};
    two.active = true;
    two.finger0 = a.fingerId;
    two.finger1 = b.fingerId;
    two.center = (a.position + b.position) / 2.0f;
    two.start = two.center;
    two.line = b.position - a.position;
    two.startTime = Time::unscaledTime();
    // The midpoint alone decides: two fingers on either side of an element count as over it when
    // their centre is. A dropped pair remains active, so its fingers cannot begin something else.
    two.dropped = !s.uiMode && Pick(two.center) != nullptr;
    if (two.dropped) return;
    Gesture g;
    g.fingerIndex = -1;
    g.position = two.center;
    g.startPosition = two.start;
    g.type = GestureType::TwoFingerStart;
    Raise(GestureEvents::OnTouchStart2Fingers, g, two.startTime);
}

void RunOneFinger(State& s, const Touch& t) {
    OneFinger& one = s.one;
    const bool raise = !one.dropped;
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
        if (one.dragging) {
            // Movement that arrives together with the lift is reported first, so the OnDrag deltas
            // add up to the position given by OnDragEnd.
            if (raise && t.deltaPosition != Vector2::zero) {
                Raise(GestureEvents::OnDrag, OneFingerGesture(one, t, GestureType::DragMove),
                      one.startTime);
            }
            EndDrag(one, t);
            return;
        }
        // The small tolerance absorbs rounding in the time difference. The distance is checked
        // again because the lifting frame may itself have moved the finger too far; that touch
        // yields neither tap nor drag.
        bool tap = t.phase == TouchPhase::Ended &&
                   Time::unscaledTime() - one.startTime <= s.tapMaxTime + 1e-6 &&
                   Vector2::Distance(t.position, one.start) <= s.dragThreshold;
        OneFinger ended = one;
        one = OneFinger{};
        if (tap && raise) {
            Raise(GestureEvents::OnSimpleTap, OneFingerGesture(ended, t, GestureType::Tap),
                  ended.startTime);
        }
        return;
    }
    if (!one.dragging) {
        // Strictly greater, so exactly 10 pixels still allows a tap at the default. The frame that
        // crosses the threshold raises OnDragStart without an OnDrag.
        if (Vector2::Distance(t.position, one.start) > s.dragThreshold) {
            one.dragging = true;
            if (raise) {
                Raise(GestureEvents::OnDragStart,
                      OneFingerGesture(one, t, GestureType::DragStart), one.startTime);
            }
        }
        return;
    }
    if (raise && t.deltaPosition != Vector2::zero) {
        Raise(GestureEvents::OnDrag, OneFingerGesture(one, t, GestureType::DragMove),
              one.startTime);
    }
}

}  // namespace

// Calls the base version by its qualified name; an unqualified call would recurse.
SubscriptionToken GestureSignal::Subscribe(Handler handler) {
    GestureRecognizer::EnsureRunning();
    return Signal<const Gesture&>::Subscribe(std::move(handler));
}

bool GestureRecognizer::enableUIMode() { return S().uiMode; }
void GestureRecognizer::SetUICompatibility(bool on) { S().uiMode = on; }
float GestureRecognizer::tapMaxTime() { return S().tapMaxTime; }
void GestureRecognizer::SetTapMaxTime(float seconds) { S().tapMaxTime = seconds; }
float GestureRecognizer::dragThreshold() { return S().dragThreshold; }
void GestureRecognizer::SetDragThreshold(float pixels) { S().dragThreshold = pixels; }

void GestureRecognizer::SetUIPicker(UIPicker picker) { Picker() = std::move(picker); }

// Can be called repeatedly: the id check keeps a second subscription from adding another listener,
// which would process each frame twice.
void GestureRecognizer::EnsureRunning() {
    ENGINE_ASSERT_MAIN_THREAD();
    if (g_listenerId == 0) {
        g_listenerId = Input::AddFrameListener(kListenerOrder, [] { ProcessFrame(); });
    }
    Input::EnsureHooked();
}

void GestureRecognizer::ProcessFrame() {
    State& s = S();
    const auto& touches = Input::touches();

    if (s.two.active) {
        RunTwoFingers(s);
        return;
    }

    std::vector<const Touch*> down;
    for (const Touch& t : touches) {
        // Lifting fingers do not count as down, so one finger leaving while another arrives is not
        // taken for a pair.
        if (!Ended(t)) down.push_back(&t);
    }

    if (s.waitAllUp) {
        // Fingers left over from a two-finger gesture start nothing.
        if (!down.empty()) return;
        s.waitAllUp = false;
    }

    if (down.size() >= 2) {
        StartTwoFingers(s, *down[0], *down[1]);
        return;
    }

    if (s.one.active) {
        auto t = FindTouch(s.one.fingerId);
        if (!t) {
            // The touch vanished without an ending phase, so it is forgotten and no event is
            // raised.
            s.one = OneFinger{};
        } else {
            RunOneFinger(s, *t);
        }
    }
    // A finger that finished above falls through, so a touch beginning in the same frame is still
    // picked up.
    if (s.one.active) return;

    for (const Touch& t : touches) {
        // Only a touch in its first frame can start a gesture; a finger that was already resting
        // is not adopted midway.
        if (t.phase != TouchPhase::Began) continue;
        OneFinger& one = s.one;
        one = OneFinger{};
        one.active = true;
        one.fingerId = t.fingerId;
        one.start = t.position;
        one.startTime = Time::unscaledTime();
        one.dropped = !s.uiMode && Pick(t.position) != nullptr;
        break;
    }
}

}  // namespace engine
