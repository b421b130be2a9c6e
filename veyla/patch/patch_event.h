#pragma once
// PatchEvent: a list of callbacks with the same arguments, invoked together
// (the patch manager's progress and toast notifications).
//
// Thread rule: safe from any thread. Invoke calls the callbacks on the
// calling thread (a worker, for unzip progress) outside the lock, so a
// callback may add or remove callbacks; receivers of progress only store
// numbers.

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace veyla {

template <typename... Args>
class PatchEvent {
public:
    using Callback = std::function<void(Args...)>;

    // Returns an id for Remove.
    uint64_t Add(Callback fn) {
        std::lock_guard lock(m_mutex);
        m_callbacks.emplace_back(++m_nextId, std::move(fn));
        return m_nextId;
    }
    void Remove(uint64_t id) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_callbacks, [id](const auto& c) { return c.first == id; });
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_callbacks.clear();
    }
    bool empty() const {
        std::lock_guard lock(m_mutex);
        return m_callbacks.empty();
    }
    void Invoke(Args... args) const {
        std::vector<std::pair<uint64_t, Callback>> callbacks;
        {
            std::lock_guard lock(m_mutex);
            callbacks = m_callbacks;
        }
        for (const auto& c : callbacks) c.second(args...);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<uint64_t, Callback>> m_callbacks;  // guarded by m_mutex
    uint64_t m_nextId = 0;                                   // guarded by m_mutex
};

}  // namespace veyla
