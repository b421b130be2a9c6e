/*
 * Runs coroutines and delayed calls on the engine's frame loop. Start runs a routine up to its
 * first wait; the awaiter there records the innermost suspended frame as the root state's leaf and
 * files the state in a queue for that kind of wait. The two phase functions later take states out
 * of the queues and pass them to Resume, which continues the leaf and cleans up when the routine
 * has ended or been stopped. States are reference counted, since a queue, the owner's list and a
 * Coroutine handle can hold the same one.
 */
#include "platform/engine/routine.h"

#include <algorithm>

#include "platform/engine/component.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"

namespace engine {

namespace detail {

RoutinePtr::RoutinePtr(RoutineState* s) : m_s(s) {
    if (m_s) ++m_s->refs;
}
RoutinePtr::RoutinePtr(const RoutinePtr& o) : m_s(o.m_s) {
    if (m_s) ++m_s->refs;
}
// The count is a plain member of the state, and the last pointer to go deletes it.
RoutinePtr::~RoutinePtr() {
    if (m_s && --m_s->refs == 0) delete m_s;
}

}  // namespace detail

using detail::RoutinePtr;
using detail::RoutineState;
using detail::WaitKind;

bool Coroutine::IsRunning() const {
    return m_state && !m_state->finished && !m_state->stopped;
}

// A finished child hands control straight to the parent that awaited it. A top-level routine has
// no continuation, so the no-op handle returns control to Scheduler::Resume.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation) return p.continuation;
    return std::noop_coroutine();
}

// Starts the child at once, in place of the parent. Both share one root state, so a wait inside
// the child suspends the whole chain and the next Resume enters the child directly.
std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) noexcept {
    auto& cp = child.promise();
    cp.root = parent.promise().root;
    cp.continuation = parent;
    if (cp.root) cp.root->leaf = child;
    return child;
}

void NextFrame::await_suspend(Routine::Handle h) const {
    // The leaf must be set at each wait: after a child has finished it still names the child's
    // frame, which cannot be resumed again.
    h.promise().root->leaf = h;
    Scheduler::Get().SuspendNextFrame(h.promise().root);
}
void WaitForSeconds::await_suspend(Routine::Handle h) const {
    h.promise().root->leaf = h;
    Scheduler::Get().Suspend(h.promise().root, WaitKind::Time, seconds);
}
void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const {
    h.promise().root->leaf = h;
    Scheduler::Get().Suspend(h.promise().root, WaitKind::Realtime, seconds);
}
void WaitForEndOfFrame::await_suspend(Routine::Handle h) const {
    h.promise().root->leaf = h;
    Scheduler::Get().Suspend(h.promise().root, WaitKind::EndOfFrame);
}
void detail::SuspendOnPredicate(Routine::Handle h, const std::function<bool()>& predicate,
                                bool negate) {
    h.promise().root->leaf = h;
    Scheduler::Get().Suspend(h.promise().root, WaitKind::Predicate, 0, predicate, negate);
}

void detail::AwaitTask(Routine::Handle h,
                       const std::function<void(std::function<void()>)>& onDone) {
    h.promise().root->leaf = h;
    Scheduler::Get().SuspendOnTask(h.promise().root, onDone);
}

// ---- Scheduler ------------------------------------------------------------

Scheduler& Scheduler::Get() {
    static Scheduler s;
    return s;
}

namespace {
// The initialiser runs for its side effect, hooking the scheduler into the statics reset.
const bool kRegistered = Statics::Register("engine.Scheduler", [] { Scheduler::Get().Reset(); });
}

Coroutine Scheduler::Start(Component* owner, Routine routine) {
    if (!routine.valid()) return {};
    auto* raw = new RoutineState();
    // Takes the first reference before anything else can hold the state.
    RoutinePtr state(raw);
    raw->owner = owner;
    raw->top = std::move(routine);
    raw->top.m_handle.promise().root = raw;
    raw->leaf = raw->top.m_handle;
    if (owner) owner->m_routines.push_back(state);
    ++m_running;
    Coroutine handle(state);
    // The first step runs inside Start, so a routine without waits has already finished when the
    // handle is returned.
    Resume(std::move(state));
    return handle;
}

// Marks the state and takes it off its owner's list, but leaves it in its wait queue, where the
// phases drop it when they meet it. A second Stop does nothing, which keeps m_running right.
void Scheduler::Stop(const RoutinePtr& stateRef) {
    // `stateRef` may live in the owner's list that is edited below.
    RoutinePtr state = stateRef;
    if (!state || state->finished || state->stopped) return;
    state->stopped = true;
    --m_running;
    if (state->owner) {
        auto& list = state->owner->m_routines;
        auto it = std::find(list.begin(), list.end(), state);
        if (it != list.end()) {
            *it = std::move(list.back());
            // Moving the last entry into the gap avoids shifting the list, at the cost of its
            // order.
            list.pop_back();
        }
    }
    state->predicate = nullptr;
    // A routine that stops itself is destroyed once it next suspends.
    if (!state->running) state->top = Routine{};
}

void Scheduler::Suspend(RoutineState* state, WaitKind kind, double seconds,
                        std::function<bool()> predicate, bool negate) {
    state->wait = kind;
    RoutinePtr ptr(state);
    switch (kind) {
        case WaitKind::NextFrame:
            m_nextFrame.push_back(std::move(ptr));
            break;
        case WaitKind::Time:
            // The frame number is stored as well, so that a wait of zero seconds still lasts until
            // a later frame.
            m_timed.push_back(Timed{std::move(ptr), Time::time() + seconds, Time::frameCount()});
            break;
        case WaitKind::Realtime:
            m_realtime.push_back(
                Timed{std::move(ptr), Time::realtimeSinceStartup() + seconds, Time::frameCount()});
            break;
        case WaitKind::EndOfFrame:
            m_endOfFrame.push_back(std::move(ptr));
            break;
        case WaitKind::Predicate:
            state->predicate = std::move(predicate);
            state->negate = negate;
            m_predicate.push_back(std::move(ptr));
            break;
        // Task waits are filed by SuspendOnTask, so there is no queue to join here.
        case WaitKind::Task:
        case WaitKind::None:
            break;
    }
}

void Scheduler::SuspendNextFrame(RoutineState* state) {
    state->wait = WaitKind::NextFrame;
    m_nextFrame.emplace_back(state);
}

void Scheduler::SuspendOnTask(RoutineState* state,
                              const std::function<void(std::function<void()>)>& onDone) {
    state->wait = WaitKind::Task;
    // The counted pointer lives inside the posted action, created and dropped
    // on the main thread; the completing thread only carries the action.
    auto holder = std::make_shared<RoutinePtr>(state);
    onDone([holder] {
        MainThread::Post([holder] {
            RoutinePtr s = std::move(*holder);
            // The routine may have been stopped while the task was still under way.
            if (s->stopped || s->finished) return;
            Scheduler::Get().m_taskReady.push_back(std::move(s));
        });
    });
}

// Continues a routine until its next wait or its end. The pointer is taken by value so that the
// state outlives this call even if the routine stops itself and leaves its owner's list.
void Scheduler::Resume(RoutinePtr state) {
    if (state->stopped || state->finished) return;
    // The routine runs as a callback of its owner, up to the bookkeeping below.
    Engine::CallbackScope scope(state->owner);
    state->wait = WaitKind::None;
    state->running = true;
    state->leaf.resume();
    state->running = false;
    if (state->top.m_handle.done()) {
        state->finished = true;
        // Copied out before `top` is cleared, since the promise holding the error goes with the
        // frame.
        std::exception_ptr error = state->top.m_handle.promise().error;
        // Stop has already done this bookkeeping for a routine that stopped itself and then ran to
        // its end.
        if (!state->stopped) {
            --m_running;
            if (state->owner) {
                auto& list = state->owner->m_routines;
                auto it = std::find(list.begin(), list.end(), state);
                if (it != list.end()) {
                    *it = std::move(list.back());
                    list.pop_back();
                }
            }
        }
        state->top = Routine{};
        if (error) Debug::LogException(error);
    } else if (state->stopped) {
        state->top = Routine{};
    }
}

// Order within the phase: timers, next-frame waits, scaled time, real time, predicates, finished
// tasks. A routine resumed early that then waits on a predicate can have it tested in this same
// phase.
void Scheduler::RunRoutinesPhase() {
    RunTimers();

    m_nextFrameBatch.clear();
    // Waits made during the loop go into the emptied queue and so last until the next phase.
    // Swapping with a member lets both buffers keep their capacity.
    m_nextFrameBatch.swap(m_nextFrame);
    for (auto& s : m_nextFrameBatch) Resume(std::move(s));
    m_nextFrameBatch.clear();

    auto runTimed = [this](std::vector<Timed>& list, double now) {
        if (list.empty()) return;
        std::vector<RoutinePtr> due;
        int frame = Time::frameCount();
        size_t keep = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            auto& t = list[i];
            if (t.state->stopped) continue;
            if (now >= t.until && frame > t.sinceFrame) {
                due.push_back(std::move(t.state));
            } else {
                // Entries still waiting slide down over the due and stopped ones, keeping their
                // order.
                if (keep != i) list[keep] = std::move(t);
                ++keep;
            }
        }
        list.resize(keep);
        // Resumed only after the list is compacted, because a routine may append a new wait to it.
        for (auto& s : due) Resume(std::move(s));
    };
    runTimed(m_timed, Time::time());
    runTimed(m_realtime, Time::realtimeSinceStartup());

    if (!m_predicate.empty()) {
        std::vector<RoutinePtr> batch;
        batch.swap(m_predicate);
        for (auto& s : batch) {
            if (s->stopped) continue;
            bool value = false;
            try {
                value = s->predicate();
            } catch (...) {
                Debug::LogException(std::current_exception());
                Stop(s);
                continue;
            }
            // With negate false the routine goes on once the predicate is true; with negate true,
            // once it is false.
            if (value != s->negate) {
                s->predicate = nullptr;
                Resume(std::move(s));
            } else {
                m_predicate.push_back(std::move(s));
            }
        }
    }

    if (!m_taskReady.empty()) {
        std::vector<RoutinePtr> batch;
        batch.swap(m_taskReady);
        for (auto& s : batch) Resume(std::move(s));
    }
}

void Scheduler::RunEndOfFramePhase() {
    if (m_endOfFrame.empty()) return;
    // Taking the batch out first means that a routine which waits for the end of frame again runs
    // once per phase, not in a loop.
    std::vector<RoutinePtr> batch;
    batch.swap(m_endOfFrame);
    m_inEndOfFrame = true;
    for (auto& s : batch) Resume(std::move(s));
    m_inEndOfFrame = false;
}

uint64_t Scheduler::Delay(std::function<void()> fn, double delay, double rate, Ref<Object> owner) {
    uint64_t id = m_nextDelayId++;
    // Read before `owner` is moved. It tells a call that never had an owner, which runs
    // regardless, from one whose owner has since been destroyed, which is dropped.
    bool hasOwner = static_cast<bool>(owner);
    m_delayed.push_back(DelayedCall{id, std::move(fn), Time::time() + std::max(delay, 0.0), rate,
                                    Time::frameCount(), std::move(owner), hasOwner});
    return id;
}

void Scheduler::Cancel(uint64_t id) {
    for (auto& d : m_delayed) {
        // Only emptied, not erased, because a callback may cancel while RunTimers is walking the
        // list by index. The entry is removed at the end of that pass.
        if (d.id == id) d.fn = nullptr;
    }
}

bool Scheduler::IsPending(uint64_t id) const {
    return std::any_of(m_delayed.begin(), m_delayed.end(),
                       [id](const DelayedCall& d) { return d.id == id && d.fn; });
}

void Scheduler::RunTimers() {
    if (m_delayed.empty()) return;
    double now = Time::time();
    int frame = Time::frameCount();
    // Calls scheduled while running are appended and wait for a later frame.
    size_t count = m_delayed.size();
    for (size_t i = 0; i < count; ++i) {
        auto& d = m_delayed[i];
        if (!d.fn || (d.hasOwner && !d.owner)) {
            d.fn = nullptr;
            continue;
        }
        if (now < d.due || frame <= d.sinceFrame) continue;
        // Runs from a copy, so a callback that cancels itself does not destroy the function being
        // executed.
        std::function<void()> fn = d.fn;
        Component* owner = d.hasOwner ? dynamic_cast<Component*>(d.owner.get()) : nullptr;
        if (d.rate > 0) {
            d.due += d.rate;
            // Missed beats are skipped, not caught up. With due 1.0 and rate 0.5, running at 1.2
            // sets 1.5; running at 2.0 would also give 1.5, already past, so it becomes 2.5.
            if (d.due <= now) d.due = now + d.rate;
        } else {
            // Cleared before the call, so IsPending is already false for a one-shot inside its own
            // callback.
            d.fn = nullptr;
        }
        // `fn` may append to m_delayed, so `d` is not used after this.
        Engine::CallbackScope scope(owner);
        try {
            fn();
        } catch (...) {
            Debug::LogException(std::current_exception());
        }
    }
    std::erase_if(m_delayed, [](const DelayedCall& d) { return !d.fn; });
}

void Scheduler::Reset() {
    // Frames of still-running routines are destroyed with the states.
    m_nextFrame.clear();
    m_nextFrameBatch.clear();
    m_timed.clear();
    m_realtime.clear();
    m_endOfFrame.clear();
    m_predicate.clear();
    m_taskReady.clear();
    m_delayed.clear();
    m_nextDelayId = 1;
    m_running = 0;
}

size_t Scheduler::RunningCount() const { return m_running; }

uint64_t Timers::DelayCall(double seconds, std::function<void()> fn) {
    return Scheduler::Get().Delay(std::move(fn), seconds, 0, {});
}
uint64_t Timers::Repeat(double delay, double rate, std::function<void()> fn) {
    return Scheduler::Get().Delay(std::move(fn), delay, rate, {});
}
void Timers::Cancel(uint64_t id) { Scheduler::Get().Cancel(id); }

}  // namespace engine
