#pragma once
// MqttMessageBase: the base of every MQTT message handler of a meeting.
//
// A handler listens on some topics of the room. It subscribes them whenever
// the connection is up and drops them when it goes down: the session is
// clean, so the broker keeps no subscription across a reconnect. Handlers
// declare their topics in Subscribe(), one Add per topic.
//
// Lifecycle: enabling the handler runs Init() (no MqttManager: the handler
// disables itself); disabling it unregisters its connection listener and
// unsubscribes everything; going to the background sets isAppPasue.
//
// Threads: the component is main thread only. The callbacks given to Add run
// on the transport's receive thread; they may only read the ReceiveGate and
// must hand their work to the main thread (PostToMain), which skips a handler
// destroyed meanwhile.
//
// Overridable, in this order: OnEnable, OnConnectChanged, Subscribe,
// UnSubscribe, OnDisable, OnApplicationPause (overrides call the base).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kavrin/messaging/mqtt_manager.h"
#include "platform/engine/component.h"
#include "platform/engine/main_thread.h"

namespace kavrin {

class MqttMessageBase : public engine::Component {
public:
    using TextCallback = MqttManager::TextCallback;

    // What a receive callback may look at from the receive thread.
    struct ReceiveGate {
        std::atomic<bool> isAppPasue{false};
        engine::Ref<MqttMessageBase> handler;  // read on the main thread only
    };

    MqttMessageBase();

    // Takes MqttManager::Instance(); without one the handler disables itself.
    // Subscribes at once when connected, and listens to the connection state.
    void Init();
    // Records `topic` with `callback`, subscribes it (QoS 0) and registers the
    // callback; nothing when the topic is recorded already. While the
    // connection is down the topic is recorded but not subscribed.
    void Add(const std::string& topic, TextCallback callback);

    // true: Subscribe(); false: UnSubscribe().
    virtual void OnConnectChanged(bool connected);
    virtual void Subscribe() = 0;
    // Unsubscribes every recorded topic and removes its callback.
    virtual void UnSubscribe();

    MqttManager* mqtt() const { return m_mqtt.get(); }
    const std::map<std::string, MqttManager::CallbackId>& messages() const { return m_messages; }
    bool isAppPasue() const { return m_gate->isAppPasue; }
    const std::shared_ptr<ReceiveGate>& gate() const { return m_gate; }

    // Runs `work(handler)` on the main thread unless the handler is gone by
    // then. Safe from any thread.
    template <class Handler, class Work>
    static void PostToMain(const std::shared_ptr<ReceiveGate>& gate, Work work) {
        engine::MainThread::Post([gate, work = std::move(work)]() mutable {
            if (MqttMessageBase* h = gate->handler.get()) work(static_cast<Handler&>(*h));
        });
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnApplicationPause(bool paused) override;

private:
    engine::Ref<MqttManager> m_mqtt;
    std::map<std::string, MqttManager::CallbackId> m_messages;
    uint64_t m_listenerId = 0;
    std::shared_ptr<ReceiveGate> m_gate;
};

}  // namespace kavrin
