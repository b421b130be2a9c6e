#pragma once
// The shared worker pool. Workers::Run(fn) runs `fn` on a pool thread and
// returns a Task with its result (or the exception it threw); a routine that
// awaits the Task resumes on the main thread.
//
// Work on the pool must not touch scene objects; it hands results back through
// the Task or MainThread::Post.
//
// Thread rule: safe from any thread. The pool starts on first use with one
// thread per core less one (at least two) and joins its threads at exit.

#include <exception>
#include <functional>
#include <type_traits>

#include "platform/engine/task.h"

namespace engine {

class Workers {
public:
    template <typename F, typename R = std::invoke_result_t<F>>
    static Task<R> Run(F fn) {
        TaskSource<R> source;
        Task<R> task = source.GetTask();
        Enqueue([source, fn = std::move(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    source.SetResult();
                } else {
                    source.SetResult(fn());
                }
            } catch (...) {
                source.SetException(std::current_exception());
            }
        });
        return task;
    }

    // Runs `job` on a pool thread; exceptions escaping it are logged.
    static void Enqueue(std::function<void()> job);

    static int ThreadCount();
};

}  // namespace engine
