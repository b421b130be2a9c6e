#pragma once
// IDispatch: runs actions on one thread, handed to it from any thread.
// MainThreadDispatch, its only kind, is bound to the thread that makes it
// (the engine's main thread) and runs what it was given after each camera
// render.
//
// Dispatch(action, repeating):
//   - an empty action is ignored;
//   - a one-off action dispatched on the target thread runs at once;
//   - anything else joins the pending list; after the next camera render
//     the pending list is taken whole and run in order, outside the lock,
//     so an action added while the list runs waits for the next render;
//   - a repeating action goes back into the pending list each time it has
//     run, and so runs after every render until Release().
// Release() leaves the render hook and drops both lists.
//
// Thread rule: Dispatch is safe from any thread; Release, the flush and
// destruction happen on the target thread. Only `pending` is shared, under
// `queueLock`.

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veyla {

class IDispatch {
  public:
    virtual ~IDispatch() = default;
    virtual void Dispatch(std::function<void()> action, bool repeating = false) = 0;
    virtual void Release() = 0;
    // The flush step that runs after each camera render.
    virtual void Flush() = 0;

  protected:
    struct Entry {
        std::function<void()> action;
        bool repeating = false;
    };
    std::thread::id targetThread;
    std::vector<Entry> pending;  // guarded by queueLock
    std::vector<Entry> executing;
    std::uint64_t updateLoop = 0;  // the after-render hook, 0 when released
    std::mutex queueLock;
};

class MainThreadDispatch : public IDispatch {
  public:
    MainThreadDispatch();
    ~MainThreadDispatch() override;
    MainThreadDispatch(const MainThreadDispatch&) = delete;
    MainThreadDispatch& operator=(const MainThreadDispatch&) = delete;

    void Dispatch(std::function<void()> action, bool repeating = false) override;
    void Release() override;
    void Flush() override;

    // Actions waiting for the next render (for tests and progress).
    std::size_t PendingCount();
};

}  // namespace veyla
