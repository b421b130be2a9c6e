#pragma once
// The engine's routine scheduler and delayed-call timers. Internal to the
// engine: components start routines through Component::StartCoroutine and
// delayed calls through Component::Invoke or Timers.
//
// Thread rule: main thread only, except that a Task completion may come from
// any thread (it is handed to the main thread through MainThread::Post).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace engine {

namespace detail {

enum class WaitKind { None, NextFrame, Time, Realtime, EndOfFrame, Predicate, Task };

struct RoutineState {
    int refs = 0;
    Routine top;
    Routine::Handle leaf;
    Component* owner = nullptr;
    WaitKind wait = WaitKind::None;
    double until = 0.0;
    int sinceFrame = 0;
    std::function<bool()> predicate;
    bool negate = false;
    bool running = false;
    bool stopped = false;
    bool finished = false;
};

}  // namespace detail

class Scheduler {
public:
    static Scheduler& Get();

    Coroutine Start(Component* owner, Routine routine);
    void Stop(const detail::RoutinePtr& state);

    // Called by awaitables from inside a routine.
    void Suspend(detail::RoutineState* state, detail::WaitKind kind, double seconds = 0.0,
                 std::function<bool()> predicate = {}, bool negate = false);
    void SuspendNextFrame(detail::RoutineState* state);
    void SuspendOnTask(detail::RoutineState* state,
                       const std::function<void(std::function<void()>)>& onDone);

    // Frame phases.
    void RunRoutinesPhase();
    void RunEndOfFramePhase();

    // Delayed calls: `fn` runs in the Routines phase once `delay` seconds of
    // scaled time have passed (never in the frame that scheduled it), then
    // every `rate` seconds when rate > 0. When `owner` is given the call is
    // dropped once the owner is destroyed.
    uint64_t Delay(std::function<void()> fn, double delay, double rate, Ref<Object> owner);
    void Cancel(uint64_t id);
    bool IsPending(uint64_t id) const;

    void Reset();
    size_t RunningCount() const;

private:
    void Resume(detail::RoutinePtr state);
    void RunTimers();

    struct Timed {
        detail::RoutinePtr state;
        double until;
        int sinceFrame;
    };
    struct DelayedCall {
        uint64_t id;
        std::function<void()> fn;
        double due;
        double rate;
        int sinceFrame;
        Ref<Object> owner;
        bool hasOwner;
    };

    std::vector<detail::RoutinePtr> m_nextFrame, m_nextFrameBatch;
    std::vector<Timed> m_timed, m_realtime;
    std::vector<detail::RoutinePtr> m_endOfFrame;
    std::vector<detail::RoutinePtr> m_predicate;
    std::vector<detail::RoutinePtr> m_taskReady;
    std::vector<DelayedCall> m_delayed;
    uint64_t m_nextDelayId = 1;
    size_t m_running = 0;
    bool m_inEndOfFrame = false;
};

// The delayed-call timer: runs `fn` on the main thread after `seconds` of
// scaled time (at the earliest in the next frame; 0 means the next timer tick).
class Timers {
public:
    static uint64_t DelayCall(double seconds, std::function<void()> fn);
    static uint64_t Repeat(double delay, double rate, std::function<void()> fn);
    static void Cancel(uint64_t id);
};

}  // namespace engine
