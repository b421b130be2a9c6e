#pragma once
// UIEvent<Args...>: the listener list of a UI control (a button's onClick, a
// toggle's onValueChanged, ...).
//
// AddListener returns an id for RemoveListener; Invoke calls the listeners in
// the order added (listeners added or removed while it runs follow the rules
// of Signal: the ones removed are not called later in that invocation, the
// ones added are called from the next one). A listener that throws is logged
// and the others still run.
//
// Thread rule: main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/engine/input/signal.h"

namespace engine {

template <typename... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    uint64_t AddListener(Listener listener) { return m_signal.Subscribe(std::move(listener)); }
    bool RemoveListener(uint64_t id) { return m_signal.Unsubscribe(id); }
    void RemoveAllListeners() { m_signal.Clear(); }
    size_t listenerCount() const { return m_signal.size(); }
    void Invoke(Args... args) const { m_signal.Emit(args...); }

private:
    Signal<Args...> m_signal;
};

}  // namespace engine
