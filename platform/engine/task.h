#pragma once
// engine::Task<T>: the result of work that finishes on another thread.
//
// A Task is a shared, copyable handle to one result slot. The producer holds a
// TaskSource<T> and completes it exactly once, from any thread, with a value or
// an exception. Consumers either poll (`IsDone`), block (`Wait`, never on the
// main thread of a running engine), register a completion callback, or — the
// usual way — `co_await` the task inside an engine::Routine, which resumes on
// the main thread in the frame after completion (see routine.h).
//
// Thread rule: every member is safe from any thread. Completion callbacks run on
// the thread that completes the task (or at once, on the registering thread,
// when the task is already done); they must not block.

#include <cassert>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

namespace detail {

template <typename T>
struct TaskValue {
    std::optional<T> value;
};
template <>
struct TaskValue<void> {};

template <typename T>
class TaskState {
public:
    bool IsDone() const {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

    void Wait() const {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_done; });
    }

    // Runs `fn` once the task is done: at once on this thread when it already
    // is, else on the completing thread.
    void OnDone(std::function<void()> fn) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_done) {
                m_callbacks.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }

    template <typename... V>
    bool Complete(std::exception_ptr error, V&&... value) {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(m_mutex);
            if (m_done) return false;
            if (error) {
                m_error = std::move(error);
            } else if constexpr (!std::is_void_v<T>) {
                m_slot.value.emplace(std::forward<V>(value)...);
            }
            m_done = true;
            callbacks.swap(m_callbacks);
        }
        m_cv.notify_all();
        for (auto& cb : callbacks) cb();
        return true;
    }

    // Precondition: done. Rethrows the stored exception.
    decltype(auto) Get() const {
        std::lock_guard lock(m_mutex);
        assert(m_done && "Task::Result() before the task is done");
        if (!m_done) throw std::logic_error("Task result read before the task is done");
        if (m_error) std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*m_slot.value);
    }

    std::exception_ptr Error() const {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_done = false;                                  // guarded by m_mutex
    TaskValue<T> m_slot;                                  // guarded by m_mutex
    std::exception_ptr m_error;                           // guarded by m_mutex
    std::vector<std::function<void()>> m_callbacks;       // guarded by m_mutex
};

}  // namespace detail

template <typename T>
class TaskSource;

template <typename T = void>
class Task {
public:
    using ValueType = T;

    // An empty handle; valid() is false. Awaiting or reading it is an error.
    Task() = default;

    bool valid() const { return static_cast<bool>(m_state); }
    bool IsDone() const { return m_state && m_state->IsDone(); }
    bool IsFaulted() const { return IsDone() && m_state->Error() != nullptr; }

    // Blocks the calling thread until done. Never call it on the main thread
    // while the engine runs: the work may need a main-thread step to finish.
    void Wait() const { m_state->Wait(); }

    // Precondition: IsDone(). Returns the value (a const reference for non-void
    // T) or rethrows the exception the work ended with.
    decltype(auto) Result() const { return m_state->Get(); }

    std::exception_ptr Error() const { return m_state ? m_state->Error() : nullptr; }

    // See the file comment for where `fn` runs.
    void OnDone(std::function<void()> fn) const { m_state->OnDone(std::move(fn)); }

    // A task that is already complete.
    template <typename U = T>
    static Task FromResult(U&& value) requires(!std::is_void_v<T>);
    static Task Completed() requires(std::is_void_v<T>);
    static Task FromException(std::exception_ptr error);

private:
    friend class TaskSource<T>;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::TaskState<T>> m_state;
};

// The producing side of a Task. Copyable; completing it a second time is
// ignored and reported by the return value.
template <typename T = void>
class TaskSource {
public:
    TaskSource() : m_state(std::make_shared<detail::TaskState<T>>()) {}

    Task<T> GetTask() const { return Task<T>(m_state); }

    template <typename... V>
    bool SetResult(V&&... value) {
        return m_state->Complete(nullptr, std::forward<V>(value)...);
    }
    bool SetException(std::exception_ptr error) { return m_state->Complete(std::move(error)); }

private:
    std::shared_ptr<detail::TaskState<T>> m_state;
};

template <typename T>
template <typename U>
Task<T> Task<T>::FromResult(U&& value) requires(!std::is_void_v<T>) {
    TaskSource<T> source;
    source.SetResult(std::forward<U>(value));
    return source.GetTask();
}

template <typename T>
Task<T> Task<T>::Completed() requires(std::is_void_v<T>) {
    TaskSource<void> source;
    source.SetResult();
    return source.GetTask();
}

template <typename T>
Task<T> Task<T>::FromException(std::exception_ptr error) {
    TaskSource<T> source;
    source.SetException(std::move(error));
    return source.GetTask();
}

}  // namespace engine
