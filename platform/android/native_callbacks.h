#pragma once
// String callbacks from the host app to a named scene object.
//
// The host addresses one string argument to a method of a scene object by the
// object's name ("NativeMessager", "OnReaciveCameraSize", "1280,720").
// Components that take such callbacks implement HostMessageReceiver; delivery
// happens on the main thread, in the next frame, to every receiver on the first
// active object of that name.
//
// Thread rule: Send is safe from any thread.

#include <string>

namespace platform::android {

class HostMessageReceiver {
public:
    virtual ~HostMessageReceiver() = default;
    // Returns false when this receiver has no method of that name.
    virtual bool OnHostMessage(const std::string& method, const std::string& payload) = 0;
};

class NativeCallbacks {
public:
    // Queues the callback. When it is delivered and no object or method of that
    // name exists, a warning is logged and nothing else happens.
    static void Send(const std::string& objectName, const std::string& method,
                     const std::string& payload);
};

}  // namespace platform::android
