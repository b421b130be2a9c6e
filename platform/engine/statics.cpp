/*
 * Keeps a named, ordered list of reset functions behind a mutex; Register fills it and ResetAll
 * runs it.
 */
#include "platform/engine/statics.h"

#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> resets;  // guarded by mutex
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

}  // namespace

bool Statics::Register(std::string name, std::function<void()> reset) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (auto& entry : r.resets) {
        // A repeated name replaces the function but keeps its place in the order, so no name runs
        // twice.
        if (entry.first == name) {
            entry.second = std::move(reset);
            return true;
        }
    }
    r.resets.emplace_back(std::move(name), std::move(reset));
    return true;
}

void Statics::ResetAll() {
    std::vector<std::function<void()>> resets;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        // Copied under the lock and run after its release, so a reset may itself call Register
        // without deadlock.
        for (auto& entry : r.resets) resets.push_back(entry.second);
    }
    for (auto& reset : resets) reset();
}

}  // namespace engine
