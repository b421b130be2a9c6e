/*
 * Every access to the handler list, the id counter and the disposed flag goes through one
 * non-recursive mutex, and code from outside the class runs only after that mutex is released.
 * Raising copies the callbacks and then calls the copies; disposing sets the flag and then calls
 * the hook. That order lets a callback or hook call back into the same object without deadlocking.
 */
#include "kavrin/core/view_model_base.h"

#include <cassert>

namespace kavrin {

// Only the flag is taken from the source, read under the source's lock. The new object gets its
// own mutex, an empty list and ids starting at 1.
ViewModelBase::ViewModelBase(const ViewModelBase& other) : m_disposed(other.disposed()) {}

ViewModelBase::ViewModelBase(ViewModelBase&& other) noexcept : m_disposed(other.disposed()) {}

ViewModelBase& ViewModelBase::operator=(const ViewModelBase& other) {
    if (this != &other) {
        // Read before m_lock is taken, so the two objects' locks are never held together.
        // Otherwise a = b on one thread and b = a on another could deadlock.
        bool disposed = other.disposed();
        std::lock_guard lock(m_lock);
        m_disposed = disposed;
    }
    return *this;
}

ViewModelBase& ViewModelBase::operator=(ViewModelBase&& other) noexcept {
    return *this = static_cast<const ViewModelBase&>(other);
}

ViewModelBase::HandlerId ViewModelBase::AddPropertyChanged(PropertyChangedHandler handler) {
    assert(handler && "AddPropertyChanged needs a callable handler");
    if (!handler) return 0;
    std::lock_guard lock(m_lock);
    HandlerId id = m_nextId++;
    m_handlers.emplace_back(id, std::move(handler));
    return id;
}

bool ViewModelBase::RemovePropertyChanged(HandlerId id) {
    std::lock_guard lock(m_lock);
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (it->first == id) {
            m_handlers.erase(it);
            return true;
        }
    }
    return false;
}

void ViewModelBase::Dispose() {
    {
        std::lock_guard lock(m_lock);
        if (m_disposed) return;
        // Marked before the hook runs, so a hook that disposes again (directly
        // or through an observer) does not run twice.
        m_disposed = true;
    }
    OnDispose();
}

bool ViewModelBase::disposed() const {
    std::lock_guard lock(m_lock);
    return m_disposed;
}

void ViewModelBase::RaisePropertyChanged(const std::string& propertyName) {
    std::vector<PropertyChangedHandler> snapshot;
    {
        std::lock_guard lock(m_lock);
        snapshot.reserve(m_handlers.size());
        for (const auto& entry : m_handlers) snapshot.push_back(entry.second);
    }
    for (const auto& handler : snapshot) handler(*this, propertyName);
}

}  // namespace kavrin
