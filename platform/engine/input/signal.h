#pragma once
// Signal<Args...>: a list of subscribed handlers that an event source calls.
//
// Subscribe returns a token; Unsubscribe(token) removes that handler and says
// whether it was there. Emit calls the handlers subscribed when it starts, in
// subscription order: a handler removed during an emission is not called later
// in it, one added during an emission is called from the next one. An
// exception escaping a handler is logged (Debug::LogException) and the
// remaining handlers still run, so one faulty subscriber cannot silence the
// others.
//
// Thread rule: main thread only (like the events it carries).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/debug.h"

namespace engine {

using SubscriptionToken = uint64_t;

template <typename... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Null handlers are refused (token 0).
    SubscriptionToken Subscribe(Handler handler) {
        if (!handler) return 0;
        auto entry = std::make_shared<Entry>();
        entry->token = ++m_lastToken;
        entry->handler = std::move(handler);
        m_entries.push_back(std::move(entry));
        return m_entries.back()->token;
    }

    bool Unsubscribe(SubscriptionToken token) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if ((*it)->token == token) {
                (*it)->alive = false;
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear() {
        for (auto& e : m_entries) e->alive = false;
        m_entries.clear();
    }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    void Emit(Args... args) const {
        if (m_entries.empty()) return;
        const std::vector<std::shared_ptr<Entry>> snapshot = m_entries;
        for (const auto& e : snapshot) {
            if (!e->alive) continue;
            try {
                e->handler(args...);
            } catch (...) {
                Debug::LogException(std::current_exception());
            }
        }
    }

private:
    struct Entry {
        SubscriptionToken token = 0;
        Handler handler;
        bool alive = true;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
    SubscriptionToken m_lastToken = 0;
};

}  // namespace engine
