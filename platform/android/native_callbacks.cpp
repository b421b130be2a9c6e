/*
 * Posts a string callback to the main thread, finds the target object by name there and offers the
 * call to its receivers.
 */
#include "platform/android/native_callbacks.h"

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"

namespace platform::android {

void NativeCallbacks::Send(const std::string& objectName, const std::string& method,
                           const std::string& payload) {
    engine::MainThread::Post([objectName, method, payload] {
        engine::GameObject* go = engine::GameObject::Find(objectName);
        if (!go) {
            engine::Debug::LogWarning("Host callback " + method + ": no scene object named " +
                                      objectName);
            return;
        }
        // References are collected first because a receiver may add or remove components, which
        // would upset a loop over components() itself.
        std::vector<engine::Ref<engine::Component>> targets;
        for (const auto& c : go->components()) targets.emplace_back(c.get());
        bool handled = false;
        for (auto& ref : targets) {
            // A null reference or a component that is no receiver fails the cast and is skipped;
            // the loop does not stop at the first taker.
            auto* receiver = dynamic_cast<HostMessageReceiver*>(ref.get());
            if (receiver && receiver->OnHostMessage(method, payload)) handled = true;
        }
        if (!handled) {
            engine::Debug::LogWarning("Host callback " + method + ": " + objectName +
                                      " has no such method");
        }
    });
}

}  // namespace platform::android
