/*
 * Queues actions from other threads and runs them from an after-render hook. Flush moves the queue
 * out under the lock and runs it unlocked, so actions may call Dispatch again.
 */
#include "veyla/mapping/dispatch.h"

#include "platform/engine/render/render_system.h"

namespace veyla {

MainThreadDispatch::MainThreadDispatch() {
    targetThread = std::this_thread::get_id();
    updateLoop = engine::RenderSystem::AddAfterRenderHook([this] { Flush(); });
}

MainThreadDispatch::~MainThreadDispatch() { Release(); }

void MainThreadDispatch::Dispatch(std::function<void()> action, bool repeating) {
    if (!action) return;
    // Runs before anything already queued, so call order is not kept between the two ways.
    if (!repeating && std::this_thread::get_id() == targetThread) {
        action();
        return;
    }
    std::lock_guard lock(queueLock);
    pending.push_back(Entry{std::move(action), repeating});
}

void MainThreadDispatch::Release() {
    // Makes a second Release harmless, as when the destructor follows an explicit one.
    if (updateLoop != 0) {
        engine::RenderSystem::RemoveAfterRenderHook(updateLoop);
        updateLoop = 0;
    }
    {
        std::lock_guard lock(queueLock);
        pending.clear();
    }
    executing.clear();
}

void MainThreadDispatch::Flush() {
    {
        std::lock_guard lock(queueLock);
        executing.swap(pending);
    }
    // Moved out first: an action may Release() the dispatcher.
    std::vector<Entry> run;
    run.swap(executing);
    for (Entry& e : run) {
        e.action();
        // A zero hook means the action released the dispatcher, so it must not be queued again.
        if (e.repeating && updateLoop != 0) {
            std::lock_guard lock(queueLock);
            pending.push_back(std::move(e));
        }
    }
}

std::size_t MainThreadDispatch::PendingCount() {
    std::lock_guard lock(queueLock);
    return pending.size();
}

}  // namespace veyla
