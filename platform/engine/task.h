#pragma once
// engine::Task<T>: the result of work that finishes on another thread.
//
// A Task is a shared handle to one result slot, copyable when its value type
// is (a task of a move-only type is move-only). The producer holds a
// TaskSource<T> and completes it exactly once, from any thread, with a value or
// an exception. Consumers either poll (`IsDone`), block (`Wait`, never on the
// main thread of a running engine), register a completion callback, or — the
// usual way — `co_await` the task inside an engine::Routine, which resumes on
// the main thread in the frame after completion (see routine.h).
//
// Ownership of the value: `Result()` reads it in place. `co_await` on an
// rvalue task (`co_await Workers::Run(...)`, `co_await std::move(task)`) and
// `TakeResult()` move it out when no other Task handle shares the result, so a
// large value (a downloaded body) is never copied; the result is then consumed
// and reading it again through a handle is a programmer error (asserts, throws
// std::logic_error). With other handles alive, or awaiting a named task, the
// value is copied and stays readable. Producers (TaskSource) do not count.
//
// Thread rule: every member is safe from any thread. Completion callbacks run on
// the thread that completes the task (or at once, on the registering thread,
// when the task is already done); they must not block.

#include <atomic>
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
            } else if constexpr (!std::is_void_v<T> && sizeof...(V) > 0) {
                m_slot.value.emplace(std::forward<V>(value)...);
            } else if constexpr (!std::is_void_v<T> && std::is_default_constructible_v<T>) {
                m_slot.value.emplace();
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
        CheckReadable();
        if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*m_slot.value);
    }

    // Precondition: done. Moves the value out when `handles` is the only
    // handle on this result (it is then consumed: a later read throws), else
    // copies it. Rethrows the stored exception.
    T Take() requires(!std::is_void_v<T>) {
        std::lock_guard lock(m_mutex);
        CheckReadable();
        if (m_handles.load() == 1) {
            m_consumed = true;
            return std::move(*m_slot.value);
        }
        if constexpr (std::is_copy_constructible_v<T>) {
            return *m_slot.value;
        } else {
            throw std::logic_error("Task value of a move-only type taken while another handle shares it");
        }
    }

    // The number of Task handles on this result (producers not counted).
    void AddHandle() { m_handles.fetch_add(1, std::memory_order_relaxed); }
    void DropHandle() { m_handles.fetch_sub(1, std::memory_order_acq_rel); }

    std::exception_ptr Error() const {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    // Caller holds m_mutex.
    void CheckReadable() const {
        assert(m_done && "Task::Result() before the task is done");
        if (!m_done) throw std::logic_error("Task result read before the task is done");
        if (m_error) std::rethrow_exception(m_error);
        assert(!m_consumed && "Task value read after it was moved out (co_await, TakeResult)");
        if (m_consumed) throw std::logic_error("Task value read after it was moved out");
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::atomic<int> m_handles{0};
    bool m_done = false;                                  // guarded by m_mutex
    bool m_consumed = false;                              // guarded by m_mutex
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
    // Handles share one result. A task of a move-only type is itself move-only.
    Task(const Task& other)
        requires(std::is_void_v<T> || std::is_copy_constructible_v<T>)
        : m_state(other.m_state) {
        if (m_state) m_state->AddHandle();
    }
    Task(Task&& other) noexcept = default;
    Task& operator=(const Task& other)
        requires(std::is_void_v<T> || std::is_copy_constructible_v<T>)
    {
        Task copy(other);
        std::swap(m_state, copy.m_state);
        return *this;
    }
    Task& operator=(Task&& other) noexcept {
        Task moved(std::move(other));
        std::swap(m_state, moved.m_state);
        return *this;
    }
    ~Task() {
        if (m_state) m_state->DropHandle();
    }

    bool valid() const { return static_cast<bool>(m_state); }
    bool IsDone() const { return m_state && m_state->IsDone(); }
    bool IsFaulted() const { return IsDone() && m_state->Error() != nullptr; }

    // Blocks the calling thread until done. Never call it on the main thread
    // while the engine runs: the work may need a main-thread step to finish.
    void Wait() const { m_state->Wait(); }

    // Precondition: IsDone(). Returns the value (a const reference for non-void
    // T) or rethrows the exception the work ended with. Throws std::logic_error
    // (and asserts) once a co_await or TakeResult moved the value out.
    decltype(auto) Result() const { return m_state->Get(); }

    // Precondition: IsDone(). The value, moved out when this is the task's only
    // handle (the result is consumed: reading it again through any handle is an
    // error), copied when other handles share it. Awaiting an rvalue task does
    // this; see routine.h.
    T TakeResult() requires(!std::is_void_v<T>) { return m_state->Take(); }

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
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {
        m_state->AddHandle();
    }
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
        static_assert(sizeof...(V) > 0 || std::is_void_v<T> || std::is_default_constructible_v<T>,
                      "SetResult() without a value needs a default-constructible T");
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
