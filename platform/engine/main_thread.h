#pragma once
// The engine's main thread and its action queue.
//
// Scene objects, components, UI and view models belong to the main thread. Other
// threads hand work to it with MainThread::Post; the queue is drained once per
// frame, after the Updates, in the order the actions were posted.

#include <functional>
#include <thread>

namespace engine {

class MainThread {
public:
    // Safe from any thread. Actions posted while the queue is being drained run
    // in the next frame.
    static void Post(std::function<void()> action);

    // True on the thread that owns the engine.
    static bool IsCurrent();

    // Makes the calling thread the main thread. Done by the engine when it
    // starts; tests that run the engine on another thread call it there.
    static void Adopt();

    // Runs every action posted before this call. Main thread only.
    static void Drain();

    // Number of actions waiting. Safe from any thread.
    static size_t Pending();

    // Drops every waiting action (engine reset).
    static void Clear();
};

[[noreturn]] void MainThreadViolation(const char* where);

}  // namespace engine

// Mutators of scene state check their thread in debug builds.
#ifndef NDEBUG
#define ENGINE_ASSERT_MAIN_THREAD()                                   \
    do {                                                              \
        if (!::engine::MainThread::IsCurrent())                       \
            ::engine::MainThreadViolation(__func__);                  \
    } while (0)
#else
#define ENGINE_ASSERT_MAIN_THREAD() \
    do {                            \
    } while (0)
#endif
