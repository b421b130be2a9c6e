#pragma once
// ViewModelBase: the property-change notifier every view model derives from.
//
// A view model holds observable state (a member's status, the channel status,
// the share view state, ...). The UI and other observers add a handler and are
// told, synchronously and in the order they were added, the sender and the name
// of each property that changed. Setters of derived classes go through
// SetProperty, which raises the name only when the value really changes.
//
// Handlers are identified by the id AddPropertyChanged returns (a
// std::function cannot be compared); ids are never reused by one object.
// RaisePropertyChanged calls the handlers from a snapshot of the list taken
// under the lock, so a handler may add or remove handlers (its own included)
// while it runs; a handler removed during a raise may still get that one call.
//
// Dispose() runs the OnDispose() hook of the derived class the first time only
// and marks the object disposed; the destructor does not dispose (a derived
// class's hook cannot run from the base destructor), so owners call Dispose.
//
// Copying or moving a view model copies its derived state and its disposed
// flag, never its handlers: handlers observe one object, not a value. A copy
// starts with none; an assignment keeps the target's own handlers.
//
// Thread rule: adding, removing and raising are safe from any thread (the list
// is guarded by a mutex; handlers run on the raising thread, outside the lock).
// Derived view models are main thread only, like every other piece of UI state.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavrin {

class ViewModelBase {
public:
    using PropertyChangedHandler =
        std::function<void(ViewModelBase& sender, const std::string& propertyName)>;
    // 0 is never a valid id.
    using HandlerId = std::uint64_t;

    ViewModelBase() = default;
    ViewModelBase(const ViewModelBase& other);
    ViewModelBase(ViewModelBase&& other) noexcept;
    ViewModelBase& operator=(const ViewModelBase& other);
    ViewModelBase& operator=(ViewModelBase&& other) noexcept;
    virtual ~ViewModelBase() = default;

    // Precondition: `handler` is callable (an empty function is a programmer
    // error; in release builds it is ignored and 0 is returned).
    virtual HandlerId AddPropertyChanged(PropertyChangedHandler handler);
    // False when `id` is not (or no longer) registered.
    virtual bool RemovePropertyChanged(HandlerId id);

    // Calls OnDispose() the first time; later calls do nothing.
    virtual void Dispose();
    bool disposed() const;

    // Calls every handler once with this object and `propertyName`.
    virtual void RaisePropertyChanged(const std::string& propertyName);

protected:
    // Hook for releasing what the view model holds (event-bus subscriptions).
    virtual void OnDispose() {}

    // Stores `value` in `field` and raises `name` when they differ (by ==).
    // Returns whether the value changed. The field alone decides T, so
    // SetProperty(m_joinTime, 0, "JoinTime") works for an int64 field.
    template <class T>
    bool SetProperty(T& field, const std::type_identity_t<T>& value, const char* name) {
        if (field == value) return false;
        field = value;
        RaisePropertyChanged(name);
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<HandlerId, PropertyChangedHandler>> m_handlers;  // guarded by m_lock
    HandlerId m_nextId = 1;                                                // guarded by m_lock
    bool m_disposed = false;                                               // guarded by m_lock
};

}  // namespace kavrin
