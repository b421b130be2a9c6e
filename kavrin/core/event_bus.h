#pragma once
// EventBus: the process-wide named event bus of the collaboration client.
//
// The meeting state announces its changes under literal event names
// ("ChannelModeChanged", "ShareingChanged", "UserJoin", ...) and the UI and the
// controllers listen. A callback receives the event's payload as a std::any,
// which is empty for events without one; subscribers know each event's payload
// type and read it with std::any_cast.
//
//   subscribe(name, callback)  stores the callback under a new GUID (36-char
//                              text form) and returns that id.
//   unSubscribe(name, id)      false for an empty id or an unknown event or id;
//                              otherwise removes the subscription.
//   publish(name, payload)     false when nobody ever subscribed `name`;
//                              otherwise calls every subscriber once and
//                              returns true, even when none is left.
//
// An event's entry is created by its first subscription and kept when its
// last subscriber leaves, which is why publishing to an emptied event is still
// true. Subscribers are called in the order they subscribed, from a snapshot
// taken when publishing starts: a callback may subscribe, unsubscribe (itself
// or others) or publish; a subscriber removed during a publish still gets that
// publish's call, one added during it does not. An exception thrown by a
// callback propagates out of publish and the remaining subscribers of that
// publish are not called.
//
// Components keep the ids of their subscriptions and drop them when they are
// disabled or destroyed. Statics::ResetAll forgets every event.
//
// Thread rule: main thread only; the bus is not synchronised (checked in
// debug builds). Other threads post to the main thread and publish there.

#include <any>
#include <functional>
#include <string>

namespace kavrin {

class EventBus {
public:
    using Callback = std::function<void(const std::any& payload)>;

    // Precondition: `callback` is callable.
    static std::string subscribe(const std::string& name, Callback callback);
    static bool unSubscribe(const std::string& name, const std::string& id);
    static bool publish(const std::string& name, const std::any& payload = {});
};

}  // namespace kavrin
