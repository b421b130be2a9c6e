/*
 * Queued events become per-frame input state here. QueueInputEvent appends to a mutex-guarded
 * queue from whichever thread calls it, and ProcessFrame, run by a phase hook on the main thread,
 * ages last frame's state, applies at most one accepted event per source, puts the remainder back
 * and then calls the frame listeners. The getters only read the resulting state, so their answers
 * hold until the next ProcessFrame. A reset clears that state and installs the hook again, while
 * listeners live in separate storage and stay registered.
 */
#include "platform/engine/input/input.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/input/input_queue.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"

namespace engine {
namespace {

using detail::InputEvent;
using Kind = InputEvent::Kind;

struct Listener {
    uint64_t id;
    int order;
    std::function<void()> fn;
};

struct State {
    std::mutex queueMutex;
    std::deque<InputEvent> queue;  // guarded by queueMutex

    // Main thread only from here on.
    std::vector<Touch> touches;
    // Runs parallel to touches: entry i belongs to touches[i], so both vectors must be pushed to
    // and erased from together.
    std::vector<double> touchChanged;  // unscaled time of each touch's last change
    Vector2 mouse;
    bool mousePresent = false;
    bool buttons[Input::kMouseButtons] = {};
    bool buttonsDown[Input::kMouseButtons] = {};
    bool buttonsUp[Input::kMouseButtons] = {};
    Vector2 scroll;
    std::set<int> keys, keysDown, keysUp;
    // Zero means no hook is installed, which is what EnsureHooked tests.
    uint64_t hookId = 0;
};

// The function-local static is built on first use, and that initialization is thread-safe, so the
// first call may come from an injecting thread.
State& S() {
    static State s;
    return s;
}

// Registrations are code: kept apart from the state that resets.
std::vector<Listener>& Listeners() {
    static std::vector<Listener> listeners;
    return listeners;
}
// Starts at 1 and is not reset, so ids of listeners that survive a reset cannot collide with new
// ones.
uint64_t g_nextListenerId = 1;

void InstallHook() {
    S().hookId = Engine::Get().AddPhaseHook(FramePhase::Input, [] { Input::ProcessFrame(); });
}

// hookId is overwritten without a check. Calling EnsureHooked here instead would see the stale
// nonzero id, install nothing and leave queued events unapplied.
const bool kRegistered = Statics::Register("engine.Input", [] {
    auto& s = S();
    {
        std::lock_guard lock(s.queueMutex);
        s.queue.clear();
    }
    s.touches.clear();
    s.touchChanged.clear();
    s.mouse = Vector2::zero;
    s.mousePresent = false;
    for (int i = 0; i < Input::kMouseButtons; ++i) {
        s.buttons[i] = s.buttonsDown[i] = s.buttonsUp[i] = false;
    }
    s.scroll = Vector2::zero;
    s.keys.clear();
    s.keysDown.clear();
    s.keysUp.clear();
    // Engine::Reset has just dropped every phase hook.
    InstallHook();
});

// Returns -1 when the finger is not listed. A touch that ended this frame is still found, because
// it stays in the list until the next ProcessFrame.
int FindTouch(int fingerId) {
    const auto& t = S().touches;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].fingerId == fingerId) return static_cast<int>(i);
    }
    return -1;
}

bool ValidButton(int button) { return button >= 0 && button < Input::kMouseButtons; }

// Which source an event belongs to; each source takes one event per frame.
std::pair<int, int> Target(const InputEvent& e) {
    switch (e.kind) {
        case Kind::TouchDown:
        case Kind::TouchMove:
        case Kind::TouchUp:
        case Kind::TouchCancel:
            return {0, e.id};
        case Kind::MouseMove:
        case Kind::MouseDown:
        case Kind::MouseUp:
            // Movement and all buttons share one slot, so a press and release queued together land
            // in different frames. The leading number keeps finger 0, {0, 0}, apart from the
            // mouse, {1, 0}.
            return {1, 0};
        case Kind::Scroll:
            return {2, 0};
        case Kind::KeyDown:
        case Kind::KeyUp:
        case Kind::KeyPress:
            return {3, e.id};
    }
    return {4, 0};
}

// The deltas must be taken before position and time are overwritten. Going from (100, 200) to
// (110, 205) gives a deltaPosition of (10, 5).
void ChangeTouch(int index, const Vector2& position, TouchPhase phase, double now) {
    auto& s = S();
    Touch& t = s.touches[static_cast<size_t>(index)];
    t.deltaPosition = position - t.position;
    t.position = position;
    t.phase = phase;
    t.deltaTime = static_cast<float>(now - s.touchChanged[static_cast<size_t>(index)]);
    s.touchChanged[static_cast<size_t>(index)] = now;
}

// Applies one event; false when it was dropped as meaningless.
bool Apply(const InputEvent& e, double now) {
    auto& s = S();
    switch (e.kind) {
        case Kind::TouchDown: {
            // A finger id may appear only once in the list, since FindTouch stops at the first
            // match and a second entry could not be reached.
            if (FindTouch(e.id) >= 0) {
                Debug::LogWarning("Input: finger " + std::to_string(e.id) +
                                  " went down while already down; event dropped");
                return false;
            }
            Touch t;
            t.fingerId = e.id;
            t.position = e.position;
            t.phase = TouchPhase::Began;
            s.touches.push_back(t);
            s.touchChanged.push_back(now);
            return true;
        }
        case Kind::TouchMove:
        case Kind::TouchUp:
        case Kind::TouchCancel: {
            int i = FindTouch(e.id);
            if (i < 0 || s.touches[static_cast<size_t>(i)].phase == TouchPhase::Ended ||
                s.touches[static_cast<size_t>(i)].phase == TouchPhase::Canceled) {
                Debug::LogWarning("Input: finger " + std::to_string(e.id) +
                                  " is not down; event dropped");
                return false;
            }
            // An up or cancel without a position ends the touch where it last was, giving a zero
            // deltaPosition.
            Vector2 p = e.hasPosition ? e.position : s.touches[static_cast<size_t>(i)].position;
            TouchPhase phase = e.kind == Kind::TouchMove  ? TouchPhase::Moved
                               : e.kind == Kind::TouchUp ? TouchPhase::Ended
                                                         : TouchPhase::Canceled;
            ChangeTouch(i, p, phase, now);
            return true;
        }
        case Kind::MouseMove:
            s.mouse = e.position;
            s.mousePresent = true;
            return true;
        case Kind::MouseDown:
        case Kind::MouseUp: {
            if (!ValidButton(e.id)) {
                Debug::LogWarning("Input: mouse button " + std::to_string(e.id) +
                                  " does not exist; event dropped");
                return false;
            }
            s.mousePresent = true;
            // The position is taken before the button is compared, so even a repeated press moves
            // the mouse.
            if (e.hasPosition) s.mouse = e.position;
            bool down = e.kind == Kind::MouseDown;
            // Returning true still uses up the mouse's slot for this frame, although no down or up
            // edge is reported.
            if (s.buttons[e.id] == down) return true;  // no change to report
            s.buttons[e.id] = down;
            (down ? s.buttonsDown : s.buttonsUp)[e.id] = true;
            return true;
        }
        case Kind::Scroll:
            s.mousePresent = true;
            s.scroll += e.position;
            return true;
        case Kind::KeyDown:
        case Kind::KeyPress:
            // insert reports false in second for a key already held, so repeated downs do not
            // raise keysDown again.
            if (s.keys.insert(e.id).second) s.keysDown.insert(e.id);
            return true;
        case Kind::KeyUp:
            if (s.keys.erase(e.id) > 0) s.keysUp.insert(e.id);
            return true;
    }
    return false;
}

}  // namespace

namespace detail {

void QueueInputEvent(const InputEvent& event) {
    {
        auto& s = S();
        std::lock_guard lock(s.queueMutex);
        s.queue.push_back(event);
    }
    // EnsureHooked asserts the main thread, so other threads post the call instead. The queue lock
    // is already released at this point.
    if (MainThread::IsCurrent()) {
        Input::EnsureHooked();
    } else {
        MainThread::Post([] { Input::EnsureHooked(); });
    }
}

size_t PendingInputEvents() {
    auto& s = S();
    std::lock_guard lock(s.queueMutex);
    return s.queue.size();
}

// Drops only events still waiting; touches, buttons and keys already applied stay as they are.
void ClearInputEvents() {
    auto& s = S();
    std::lock_guard lock(s.queueMutex);
    s.queue.clear();
}

}  // namespace detail

int Input::touchCount() { return static_cast<int>(S().touches.size()); }

Touch Input::GetTouch(int index) {
    assert(index >= 0 && index < touchCount());
    return S().touches[static_cast<size_t>(index)];
}

const std::vector<Touch>& Input::touches() { return S().touches; }

Vector3 Input::mousePosition() { return Vector3(S().mouse); }
bool Input::mousePresent() { return S().mousePresent; }
Vector2 Input::mouseScrollDelta() { return S().scroll; }
// The range check comes first, so an unknown button reads as false instead of indexing outside the
// array.
bool Input::GetMouseButton(int button) { return ValidButton(button) && S().buttons[button]; }
bool Input::GetMouseButtonDown(int button) {
    return ValidButton(button) && S().buttonsDown[button];
}
bool Input::GetMouseButtonUp(int button) { return ValidButton(button) && S().buttonsUp[button]; }

bool Input::GetKey(KeyCode key) { return S().keys.contains(static_cast<int>(key)); }
bool Input::GetKeyDown(KeyCode key) { return S().keysDown.contains(static_cast<int>(key)); }
bool Input::GetKeyUp(KeyCode key) { return S().keysUp.contains(static_cast<int>(key)); }
bool Input::anyKey() { return !S().keys.empty(); }
bool Input::anyKeyDown() { return !S().keysDown.empty(); }

uint64_t Input::AddFrameListener(int order, std::function<void()> listener) {
    ENGINE_ASSERT_MAIN_THREAD();
    auto& l = Listeners();
    uint64_t id = g_nextListenerId++;
    l.push_back(Listener{id, order, std::move(listener)});
    // The stable sort keeps listeners of equal order in registration order, as the new one was
    // appended last.
    std::stable_sort(l.begin(), l.end(),
                     [](const Listener& a, const Listener& b) { return a.order < b.order; });
    EnsureHooked();
    return id;
}

void Input::RemoveFrameListener(uint64_t id) {
    std::erase_if(Listeners(), [id](const Listener& l) { return l.id == id; });
}

void Input::EnsureHooked() {
    ENGINE_ASSERT_MAIN_THREAD();
    if (S().hookId == 0) InstallHook();
}

void Input::ProcessFrame() {
    ENGINE_ASSERT_MAIN_THREAD();
    auto& s = S();
    const double now = Time::unscaledTime();

    // Last frame's news becomes old.
    for (size_t i = 0; i < s.touches.size();) {
        TouchPhase p = s.touches[i].phase;
        if (p == TouchPhase::Ended || p == TouchPhase::Canceled) {
            s.touches.erase(s.touches.begin() + static_cast<std::ptrdiff_t>(i));
            s.touchChanged.erase(s.touchChanged.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // These are the values for a touch without news; ChangeTouch overwrites them if an event
        // for the finger is applied below.
        s.touches[i].phase = TouchPhase::Stationary;
        s.touches[i].deltaPosition = Vector2::zero;
        s.touches[i].deltaTime = static_cast<float>(Time::unscaledDeltaTime());
        ++i;
    }
    // Only the one-frame edges are cleared. buttons and keys persist until a release arrives.
    for (int i = 0; i < kMouseButtons; ++i) s.buttonsDown[i] = s.buttonsUp[i] = false;
    s.scroll = Vector2::zero;
    s.keysDown.clear();
    s.keysUp.clear();

    std::deque<InputEvent> events;
    {
        std::lock_guard lock(s.queueMutex);
        // Swapping takes the whole queue in one short lock, so events are applied and listeners
        // run without holding it. Whatever is queued meanwhile waits for the next frame.
        events.swap(s.queue);
    }
    std::vector<InputEvent> deferred;
    std::set<std::pair<int, int>> used;
    for (const InputEvent& e : events) {
        auto target = Target(e);
        // Once a source is used, its later events all wait, which preserves their order. Down,
        // move and up queued for one finger apply Down now and defer the other two; the next frame
        // applies the move and defers the up again.
        if (used.contains(target)) {
            deferred.push_back(e);
            continue;
        }
        // A dropped event does not use the slot: a move for a finger that is not down can be
        // followed by that finger's down in the same frame.
        if (!Apply(e, now)) continue;
        used.insert(target);
        // The release is deferred at the moment of the press, ahead of later events for that key.
        // Two presses therefore run as down, up, down, up over four frames.
        if (e.kind == Kind::KeyPress) {
            InputEvent up = e;
            up.kind = Kind::KeyUp;
            deferred.push_back(up);
        }
    }
    if (!deferred.empty()) {
        std::lock_guard lock(s.queueMutex);
        // Deferred events are older than anything queued since the swap, so they go back at the
        // front.
        s.queue.insert(s.queue.begin(), deferred.begin(), deferred.end());
    }

    // Iterating over a copy lets a listener add or remove registrations without invalidating the
    // loop; such changes take effect in the next frame.
    const std::vector<Listener> listeners = Listeners();
    for (const Listener& l : listeners) {
        // Catching per listener lets the remaining ones run after one throws.
        try {
            l.fn();
        } catch (...) {
            Debug::LogException(std::current_exception());
        }
    }
}

}  // namespace engine
