#pragma once
// Routines: resumable work that the engine advances once per frame.
//
// A routine is a C++20 coroutine returning engine::Routine:
//
//     engine::Routine Blink(Light* light) {
//         while (true) {
//             light->Toggle();
//             co_await engine::WaitForSeconds{0.5};
//         }
//     }
//     component->StartCoroutine(Blink(light));
//
// StartCoroutine runs the routine synchronously up to its first suspension.
// A routine belongs to the component that started it: it stops when that
// component stops it (StopCoroutine / StopAllCoroutines), when the component
// is destroyed, or when its scene object is deactivated. A stopped routine
// never resumes; its frame, with everything it holds, is destroyed at once
// (or, when it stops itself, as soon as it next suspends).
//
// Where each awaitable resumes (see frame.h for the phases):
//   NextFrame{}               the Routines phase of the next frame.
//   WaitForSeconds{s}         the Routines phase of the first frame at which
//                             Time::time() has advanced by at least s (scaled);
//                             never the current frame, even for s <= 0.
//   WaitForSecondsRealtime{s} as WaitForSeconds, on unscaled real time.
//   WaitForEndOfFrame{}       the EndFrame phase of this frame (of the next
//                             frame when awaited during EndFrame).
//   WaitUntil(pred)           at once when pred() already holds; else the
//                             Routines phase of the first frame in which it does
//                             (tested once per frame).
//   WaitWhile(pred)           the same, for !pred().
//   another Routine           the child starts at once, synchronously, and
//                             the parent resumes the moment the child ends,
//                             in whichever phase that is. An exception that
//                             escapes the child is rethrown in the parent.
//   engine::Task<T>           the Routines phase of the frame after the task
//                             completed on its thread (at once when it already
//                             has); co_await yields its value or rethrows.
//                             Awaiting an rvalue task moves the value out when
//                             no other handle shares it (a downloaded body is
//                             never copied); awaiting a named task copies the
//                             value and leaves the task readable. A task of a
//                             move-only type is awaited as an rvalue
//                             (`co_await std::move(task)`). See task.h.
//
// An exception that escapes a routine is logged as an error and ends that
// routine only.
//
// Temporaries in a co_await expression. g++ 12 destroys twice a temporary
// created inside a co_await expression when that temporary is an aggregate
// whose members have destructors, or a lambda whose captures have
// destructors, at any depth, both when the routine resumes and when it is
// stopped. Types with constructors are not affected. The rule:
//   - Inside `co_await ...`, never create an aggregate or a capturing lambda
//     that owns data (a std::string, a shared_ptr, a Ref). Name it first.
//   - The engine's awaitables enforce it for themselves: they have
//     constructors, and WaitUntil / WaitWhile built from a temporary predicate
//     that owns data refuse to be awaited as a temporary (their rvalue
//     operator co_await is deleted), so the dangerous form does not compile:
//
//         co_await engine::WaitUntil([this] { return ready; });       // fine
//         co_await engine::WaitUntil(isReady);  // fine: a named predicate
//         auto wait = engine::WaitUntil([self = Ref(this)] { ... });  // fine:
//         co_await wait;                                 // a named awaitable
//         co_await engine::WaitUntil([self = Ref(this)] { ... });  // refused
//
//     (a lambda that captures only references, `this` or plain values is
//     trivially destructible and safe inline).
//   - The rule also holds for your own calls in a co_await expression: an
//     aggregate argument (`co_await Send(Request{url, body})`) or a capturing
//     lambda argument that owns data (`co_await Workers::Run([data] {...})`)
//     must be a named value. Tasks, routines and other types with
//     constructors are safe inline.
// clang is not affected; the rule keeps the code correct on both.
//
// Thread rule: main thread only.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/engine/task.h"

namespace engine {

class Component;
class Routine;

namespace detail {
struct RoutineState;
// A main-thread-only shared pointer to a routine's state (a plain counter:
// routines never cross threads).
class RoutinePtr {
public:
    RoutinePtr() = default;
    explicit RoutinePtr(RoutineState* s);
    RoutinePtr(const RoutinePtr& o);
    RoutinePtr(RoutinePtr&& o) noexcept : m_s(std::exchange(o.m_s, nullptr)) {}
    RoutinePtr& operator=(RoutinePtr o) noexcept {
        std::swap(m_s, o.m_s);
        return *this;
    }
    ~RoutinePtr();
    RoutineState* get() const { return m_s; }
    RoutineState* operator->() const { return m_s; }
    explicit operator bool() const { return m_s != nullptr; }
    friend bool operator==(const RoutinePtr& a, const RoutinePtr& b) { return a.m_s == b.m_s; }

private:
    RoutineState* m_s = nullptr;
};
}  // namespace detail

// A handle to a started routine, for StopCoroutine. Empty when the routine
// could not be started. Copyable; outliving the routine is fine.
class Coroutine {
public:
    Coroutine() = default;
    // True until the routine finishes or is stopped.
    bool IsRunning() const;
    explicit operator bool() const { return static_cast<bool>(m_state); }

private:
    friend class Component;
    friend class Scheduler;
    explicit Coroutine(detail::RoutinePtr s) : m_state(std::move(s)) {}
    detail::RoutinePtr m_state;
};

class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        detail::RoutineState* root = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (m_handle) m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    ~Routine() {
        if (m_handle) m_handle.destroy();
    }

    bool valid() const { return static_cast<bool>(m_handle); }

    // Awaiting a child routine.
    struct ChildAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() const {
            if (child && child.promise().error) std::rethrow_exception(child.promise().error);
        }
    };
    ChildAwaiter operator co_await() && noexcept { return ChildAwaiter{m_handle}; }
    ChildAwaiter operator co_await() & noexcept { return ChildAwaiter{m_handle}; }

private:
    friend class Scheduler;
    explicit Routine(Handle h) : m_handle(h) {}
    Handle m_handle;
};

// ---- awaitables -----------------------------------------------------------

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

struct WaitForSeconds {
    double seconds = 0.0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

struct WaitForSecondsRealtime {
    double seconds = 0.0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

struct WaitForEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

namespace detail {

// True when a predicate argument is a temporary that owns data (a lambda with
// captures that have destructors, a std::function prvalue): see "Temporaries
// in a co_await expression" in the file comment.
template <typename F>
inline constexpr bool kOwningTemporary =
    !std::is_lvalue_reference_v<F> && !std::is_trivially_destructible_v<std::remove_cvref_t<F>>;

void SuspendOnPredicate(Routine::Handle h, const std::function<bool()>& predicate, bool negate);

// The common body of WaitUntil and WaitWhile. `MustBeNamed` is set when the
// predicate was built from a temporary that owns data: the awaitable then only
// awaits as a named value (lvalue).
template <bool Negate, bool MustBeNamed>
class PredicateWait {
public:
    template <typename F>
        requires(!std::is_base_of_v<PredicateWait, std::remove_cvref_t<F>> &&
                 std::is_invocable_r_v<bool, F&>)
    explicit PredicateWait(F&& predicate) : m_predicate(std::forward<F>(predicate)) {}

    bool await_ready() const { return m_predicate() != Negate; }
    void await_suspend(Routine::Handle h) const { SuspendOnPredicate(h, m_predicate, Negate); }
    void await_resume() const noexcept {}

    const PredicateWait& operator co_await() const& noexcept
        requires MustBeNamed
    {
        return *this;
    }
    // Deleted: this awaitable holds a predicate made from a temporary that owns
    // data. Name it first (`auto wait = engine::WaitUntil(...); co_await wait;`)
    // or name the predicate; see routine.h.
    void operator co_await() const&& requires MustBeNamed = delete;

private:
    std::function<bool()> m_predicate;
};

}  // namespace detail

template <bool MustBeNamed = false>
class WaitUntil : public detail::PredicateWait<false, MustBeNamed> {
public:
    using detail::PredicateWait<false, MustBeNamed>::PredicateWait;
};
template <typename F>
WaitUntil(F&&) -> WaitUntil<detail::kOwningTemporary<F>>;

template <bool MustBeNamed = false>
class WaitWhile : public detail::PredicateWait<true, MustBeNamed> {
public:
    using detail::PredicateWait<true, MustBeNamed>::PredicateWait;
};
template <typename F>
WaitWhile(F&&) -> WaitWhile<detail::kOwningTemporary<F>>;

namespace detail {
// Suspends `h` until the task completes; `onDone(fn)` registers `fn` with the
// task and is called before AwaitTask returns.
void AwaitTask(Routine::Handle h, const std::function<void(std::function<void()>)>& onDone);
}  // namespace detail

// The awaiter of a Task. Built by operator co_await: from an rvalue task it
// owns the handle and moves the value out when it holds the task's last
// handle; from a named (lvalue) task it copies the value and leaves the task
// readable.
template <typename T>
class TaskAwaiter {
public:
    TaskAwaiter(Task<T> task, bool mayMove) : m_task(std::move(task)), m_mayMove(mayMove) {}

    bool await_ready() const { return m_task.IsDone(); }
    void await_suspend(Routine::Handle h) const {
        detail::AwaitTask(h, [this](std::function<void()> fn) { m_task.OnDone(std::move(fn)); });
    }
    decltype(auto) await_resume() {
        if constexpr (std::is_void_v<T>) {
            m_task.Result();
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return m_mayMove ? m_task.TakeResult() : T(m_task.Result());
        } else {
            return m_task.TakeResult();
        }
    }

private:
    Task<T> m_task;
    bool m_mayMove;
};

template <typename T>
TaskAwaiter<T> operator co_await(Task<T>&& task) {
    return TaskAwaiter<T>(std::move(task), true);
}

template <typename T>
TaskAwaiter<T> operator co_await(const Task<T>& task) {
    static_assert(std::is_void_v<T> || std::is_copy_constructible_v<T>,
                  "a task of a move-only type is awaited as an rvalue: co_await std::move(task)");
    return TaskAwaiter<T>(task, false);
}

}  // namespace engine
