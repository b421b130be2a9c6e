/*
 * Keeps the registry behind the event bus and runs its callbacks. The typed templates and the
 * plain overloads both end in the same Add, Remove and Dispatch, with typeid(void) standing for
 * "no argument". A name stays in the map only while it has callbacks, which HasEvent relies on.
 */
#include "veyla/shop/event_manager.h"

#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace veyla {
std::map<std::string, std::vector<EventManager::Entry>>& EventManager::Events() {
    static std::map<std::string, std::vector<Entry>> events;
    // As a static local this registers the reset once, on first use of the registry.
    static const bool registered = engine::Statics::Register("EventManager", [] { events.clear(); });
    (void)registered;
    return events;
}

void EventManager::AddEvent(const std::string& name, EventCallback callback) {
    // Braced initialisers run left to right, so the key is copied before the callback is moved
    // from.
    Add(name, Entry{callback.key(), std::type_index(typeid(void)), [cb = std::move(callback)] { cb(); }, {}});
}

void EventManager::RemoveEvent(const std::string& name, const EventCallback& callback) {
    Remove(name, callback.key(), std::type_index(typeid(void)));
}

void EventManager::Add(const std::string& name, Entry entry) {
    ENGINE_ASSERT_MAIN_THREAD();
    Events()[name].push_back(std::move(entry));
}

void EventManager::Remove(const std::string& name, const detail::EventKey& key, std::type_index argType) {
    ENGINE_ASSERT_MAIN_THREAD();
    auto& events = Events();
    auto it = events.find(name);
    if (it == events.end()) return;
    auto& list = it->second;
    for (auto e = list.begin(); e != list.end(); ++e) {
        // The type must match as well, since one owner and tag can be registered for different
        // argument types.
        if (e->key == key && e->argType == argType) {
            list.erase(e);
            // The erase invalidates `e`, so the loop must stop here.
            break;
        }
    }
    if (list.empty()) events.erase(it);
}

void EventManager::RemoveAllEvents() {
    ENGINE_ASSERT_MAIN_THREAD();
    Events().clear();
}

void EventManager::DispatchEvent(const std::string& name) { Dispatch(name, std::type_index(typeid(void)), nullptr); }

void EventManager::Dispatch(const std::string& name, std::type_index argType, const void* arg) {
    ENGINE_ASSERT_MAIN_THREAD();
    auto& events = Events();
    auto it = events.find(name);
    if (it == events.end()) return;
    // A handler may add or remove registrations, which would invalidate iterators into the live
    // list.
    const std::vector<Entry> list = it->second;
    for (const Entry& e : list) {
        // Guards the cast in `fn1`: dispatching an int to a callback taking std::string is logged
        // and skipped, and later callbacks still run.
        if (e.argType != argType) {
            engine::Debug::LogError("EventManager: a callback of \"" + name +
                                    "\" takes another argument than the one dispatched");
            continue;
        }
        if (arg == nullptr) {
            e.fn0();
        } else {
            e.fn1(arg);
        }
    }
}

bool EventManager::HasEvent(const std::string& name) { return Events().count(name) > 0; }

size_t EventManager::CallbackCount(const std::string& name) {
    auto& events = Events();
    // Uses find because operator[] would create an empty list and make HasEvent true.
    auto it = events.find(name);
    return it == events.end() ? 0 : it->second.size();
}


}  // namespace veyla
