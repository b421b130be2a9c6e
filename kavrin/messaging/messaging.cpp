/*
 * Connects the meeting state's start links to the transport and the channel control handler. Both
 * starters reuse a running instance and create one otherwise. The transport should be started
 * first: the handler is put on its game object, and without a transport it gets an object of its
 * own and sends nothing.
 */
#include "kavrin/messaging/messaging.h"

#include <memory>

#include "kavrin/core/meeting_links.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/messaging/messaging_links.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "platform/engine/game_object.h"
#include "platform/engine/statics.h"

namespace kavrin {
namespace {

constexpr const char* kTransportObject = "MqttManager";

const bool kRegistered = engine::Statics::Register("kavrin.MessagingLinks", [] { MessagingLinks::Reset(); });

void StartSignalling(std::function<void()> onFirstConnect) {
    MqttManager* manager = MqttManager::Instance();
    if (!manager) {
        engine::GameObject* go = engine::GameObject::Create(kTransportObject);
        manager = go->AddComponent<MqttManager>();
    }
    // Add returns the listener's id after the lambda has been built, so the lambda reads the id
    // through this shared cell to remove itself.
    auto listener = std::make_shared<uint64_t>(0);
    engine::Ref<MqttManager> ref(manager);
    *listener = manager->ConnectStatusChanged.Add(
        [ref, listener, onFirstConnect = std::move(onFirstConnect)](bool connected) {
            // Reports of a lost or failed connection leave the listener in place for the next one.
            if (!connected || !ref) return;
            ref->ConnectStatusChanged.Remove(*listener);
            if (onFirstConnect) onFirstConnect();
        });
}

void StartChannelControl(bool isMaster) {
    GlobalMessage* handler = GlobalMessage::Instance();
    if (!handler) {
        MqttManager* manager = MqttManager::Instance();
        engine::GameObject* go =
            manager ? manager->gameObject() : engine::GameObject::Create("GlobalMessage");
        handler = go->AddComponent<GlobalMessage>();
    }
    handler->JoinChannel(isMaster);
}

}  // namespace

void RegisterMessaging() {
    MeetingLinks::startSignalling = StartSignalling;
    MeetingLinks::startChannelControl = StartChannelControl;
}

}  // namespace kavrin
