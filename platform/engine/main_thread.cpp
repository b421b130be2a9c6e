/*
 * Keeps one process-wide queue of actions that any thread may fill and the main thread empties,
 * and remembers which thread is the main one so that callers can be checked against it.
 */
#include "platform/engine/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace engine {
namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> actions;  // guarded by mutex
};

Queue& TheQueue() {
    static Queue q;
    return q;
}

std::atomic<std::thread::id>& MainId() {
    // Until Adopt is called, the main thread is whichever thread first reached this line.
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

}  // namespace

void MainThread::Post(std::function<void()> action) {
    auto& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.actions.push_back(std::move(action));
}

bool MainThread::IsCurrent() { return MainId().load() == std::this_thread::get_id(); }

void MainThread::Adopt() { MainId().store(std::this_thread::get_id()); }

void MainThread::Drain() {
    auto& q = TheQueue();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(q.mutex);
        // Taking the whole batch lets the actions run unlocked, so one that calls Post does not
        // deadlock on the mutex.
        batch.swap(q.actions);
    }
    for (auto& action : batch) action();
}

size_t MainThread::Pending() {
    auto& q = TheQueue();
    std::lock_guard lock(q.mutex);
    return q.actions.size();
}

void MainThread::Clear() {
    auto& q = TheQueue();
    // Declared before the lock, so it is destroyed after the unlock: destructors of captured
    // objects run without the mutex held.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(q.mutex);
    dropped.swap(q.actions);
}

void MainThreadViolation(const char* where) {
    std::fprintf(stderr,
                 "engine: %s called off the main thread; scene objects belong to the main "
                 "thread: use engine::MainThread::Post to run this on it\n",
                 where);
    std::abort();
}

}  // namespace engine
