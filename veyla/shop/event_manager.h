#pragma once
// EventManager: the named event bus of the AR client.
//
// A static registry from event name to an ordered list of callbacks, which
// take no argument or one argument of a fixed type. A registration is
// identified by its owner and its handler, so removing with a freshly built
// callback for the same owner and handler removes the registered one:
//
//     EventManager::AddEvent(EventManagerType::LoadAssetComplete,
//                            EventCallback(this, &SceneHub::LoadBundleComplete));
//     ...
//     EventManager::RemoveEvent(EventManagerType::LoadAssetComplete,
//                               EventCallback(this, &SceneHub::LoadBundleComplete));
//
// A member-function callback whose owner is a scene object or component is
// skipped once that owner has been destroyed.
//
// Registering the same callback twice makes it run twice. Removing takes the
// first matching registration; a list that becomes empty takes its name with
// it; unknown names are ignored. Dispatching invokes the name's callbacks in
// registration order, synchronously; a callback whose argument type differs
// from the dispatch is skipped with an error in the log. Dispatch works on a
// copy of the list, so a handler that changes registrations affects the
// next dispatch only.
//
// Thread rule: main thread only. The registry is reset with engine::Statics.

#include <any>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/engine/object.h"

namespace veyla {

namespace detail {

// The identity of a handler: the owner's address and a text naming the
// handler (a member-function pointer's bytes with its class, or a tag).
struct EventKey {
    const void* owner = nullptr;
    std::string handler;
    bool operator==(const EventKey&) const = default;
};

template <typename C, typename M>
std::string MemberKey(M method) {
    std::string key = typeid(C).name();
    key += '#';
    char bytes[sizeof(M)];
    std::memcpy(bytes, &method, sizeof(M));
    key.append(bytes, sizeof(M));
    return key;
}

// A liveness check for owners that are engine objects; always true for others.
template <typename C>
std::function<bool()> OwnerAlive(C* owner) {
    if constexpr (std::is_base_of_v<engine::Object, C>) {
        engine::Ref<C> ref(owner);
        return [ref] { return static_cast<bool>(ref); };
    } else {
        return {};
    }
}

}  // namespace detail

// A callback without argument.
class EventCallback {
public:
    template <typename C>
    EventCallback(C* owner, void (C::*method)())
        : m_key{owner, detail::MemberKey<C>(method)},
          m_alive(detail::OwnerAlive(owner)),
          m_fn([owner, method] { (owner->*method)(); }) {}

    // A callback identified by `owner` and `tag` (for lambdas).
    EventCallback(const void* owner, std::string tag, std::function<void()> fn)
        : m_key{owner, "tag#" + std::move(tag)}, m_fn(std::move(fn)) {}

    const detail::EventKey& key() const { return m_key; }
    void operator()() const {
        if (!m_alive || m_alive()) m_fn();
    }

private:
    detail::EventKey m_key;
    std::function<bool()> m_alive;
    std::function<void()> m_fn;
};

// A callback taking one argument of type T.
template <typename T>
class EventCallbackOf {
public:
    template <typename C>
    EventCallbackOf(C* owner, void (C::*method)(T))
        : m_key{owner, detail::MemberKey<C>(method)},
          m_alive(detail::OwnerAlive(owner)),
          m_fn([owner, method](const T& arg) { (owner->*method)(arg); }) {}
    template <typename C>
    EventCallbackOf(C* owner, void (C::*method)(const T&))
        : m_key{owner, detail::MemberKey<C>(method)},
          m_alive(detail::OwnerAlive(owner)),
          m_fn([owner, method](const T& arg) { (owner->*method)(arg); }) {}

    EventCallbackOf(const void* owner, std::string tag, std::function<void(const T&)> fn)
        : m_key{owner, "tag#" + std::move(tag)}, m_fn(std::move(fn)) {}

    const detail::EventKey& key() const { return m_key; }
    void operator()(const T& arg) const {
        if (!m_alive || m_alive()) m_fn(arg);
    }

private:
    detail::EventKey m_key;
    std::function<bool()> m_alive;
    std::function<void(const T&)> m_fn;
};

class EventManager {
public:
    static void AddEvent(const std::string& name, EventCallback callback);
    template <typename T>
    static void AddEvent(const std::string& name, EventCallbackOf<T> callback) {
        Add(name, Entry{callback.key(), std::type_index(typeid(T)), {},
                        [cb = std::move(callback)](const void* arg) { cb(*static_cast<const T*>(arg)); }});
    }

    static void RemoveEvent(const std::string& name, const EventCallback& callback);
    template <typename T>
    static void RemoveEvent(const std::string& name, const EventCallbackOf<T>& callback) {
        Remove(name, callback.key(), std::type_index(typeid(T)));
    }

    static void RemoveAllEvents();

    static void DispatchEvent(const std::string& name);
    template <typename T>
    static void DispatchEvent(const std::string& name, const T& arg) {
        Dispatch(name, std::type_index(typeid(T)), &arg);
    }

    // Whether `name` has registrations, and how many.
    static bool HasEvent(const std::string& name);
    static size_t CallbackCount(const std::string& name);

private:
    struct Entry {
        detail::EventKey key;
        std::type_index argType;  // typeid(void) for callbacks without argument
        std::function<void()> fn0;
        std::function<void(const void*)> fn1;
    };
    static std::map<std::string, std::vector<Entry>>& Events();
    static void Add(const std::string& name, Entry entry);
    static void Remove(const std::string& name, const detail::EventKey& key, std::type_index argType);
    static void Dispatch(const std::string& name, std::type_index argType, const void* arg);
};

}  // namespace veyla
