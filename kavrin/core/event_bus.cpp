/*
 * Subscriptions live in one function-local map from event name to an ordered list of id and
 * callback pairs, shared by the three static methods. subscribe appends a pair, unSubscribe erases
 * the pair with the matching id, and publish works from a copy of the list.
 */
#include "kavrin/core/event_bus.h"

#include <cassert>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavrin/core/guid.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace kavrin {
namespace {

// Subscriptions of one event in the order they were made. Few per event, so a
// vector beats a map, and it keeps the call order stable.
using Subscribers = std::vector<std::pair<std::string, EventBus::Callback>>;

// Built on first use, so the map is ready whenever another static initialiser reaches it.
std::unordered_map<std::string, Subscribers>& Events() {
    static std::unordered_map<std::string, Subscribers> events;
    return events;
}

// Hands Statics a hook that drops every entry, emptied events included.
const bool kRegistered = engine::Statics::Register("kavrin.EventBus", [] { Events().clear(); });

}  // namespace

std::string EventBus::subscribe(const std::string& name, Callback callback) {
    ENGINE_ASSERT_MAIN_THREAD();
    assert(callback && "EventBus::subscribe needs a callable callback");
    std::string id = NewGuid();
    Events()[name].emplace_back(id, std::move(callback));
    return id;
}

bool EventBus::unSubscribe(const std::string& name, const std::string& id) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (id.empty()) return false;
    auto event = Events().find(name);
    if (event == Events().end()) return false;
    Subscribers& subscribers = event->second;
    for (auto it = subscribers.begin(); it != subscribers.end(); ++it) {
        if (it->first == id) {
            // erase invalidates `it`, so the loop must end here.
            subscribers.erase(it);
            return true;
        }
    }
    return false;
}

bool EventBus::publish(const std::string& name, const std::any& payload) {
    ENGINE_ASSERT_MAIN_THREAD();
    auto event = Events().find(name);
    if (event == Events().end()) return false;
    // A callback that appends or erases would invalidate iterators into the live vector.
    const Subscribers snapshot = event->second;
    for (const auto& subscriber : snapshot) {
        if (subscriber.second) subscriber.second(payload);
    }
    return true;
}

}  // namespace kavrin
