/*
 * Keeps a message handler subscribed while the MQTT connection is up. Init finds the manager and
 * listens for connection changes, which subscribe or unsubscribe. Add records each topic with its
 * callback id in m_messages, so that UnSubscribe can undo exactly those.
 */
#include "kavrin/messaging/mqtt_message_base.h"

namespace kavrin {

MqttMessageBase::MqttMessageBase() : m_gate(std::make_shared<ReceiveGate>()) {
    m_gate->handler = engine::Ref<MqttMessageBase>(this);
}

void MqttMessageBase::OnEnable() { Init(); }

void MqttMessageBase::Init() {
    m_mqtt = engine::Ref<MqttManager>(MqttManager::Instance());
    if (!m_mqtt) {
        SetEnabled(false);
        return;
    }
    if (m_mqtt->ConnectStatus()) Subscribe();
    // Init may run again, and the old listener would otherwise stay registered beside the new one.
    if (m_listenerId) m_mqtt->ConnectStatusChanged.Remove(m_listenerId);
    engine::Ref<MqttMessageBase> self(this);
    m_listenerId = m_mqtt->ConnectStatusChanged.Add([self](bool connected) {
        if (MqttMessageBase* handler = self.get()) handler->OnConnectChanged(connected);
    });
}

void MqttMessageBase::Add(const std::string& topic, TextCallback callback) {
    // A topic already held keeps its first callback, so adding it again does not deliver its text
    // twice.
    if (m_messages.count(topic)) return;
    MqttManager* manager = m_mqtt.get();
    if (!manager) return;
    manager->Subscribe(topic, 0);
    m_messages[topic] = manager->AddMsgReceivedCallback(topic, std::move(callback));
}

void MqttMessageBase::OnConnectChanged(bool connected) {
    if (connected) {
        Subscribe();
    } else {
        UnSubscribe();
    }
}

void MqttMessageBase::UnSubscribe() {
    if (MqttManager* manager = m_mqtt.get()) {
        for (const auto& [topic, id] : m_messages) {
            manager->UnSubscribe(topic);
            manager->RemoveMsgReceviedCallback(topic, id);
        }
    }
    // Emptied so that Add registers the topics again after the next connect.
    m_messages.clear();
}

void MqttMessageBase::OnDisable() {
    if (MqttManager* manager = m_mqtt.get(); manager && m_listenerId) {
        manager->ConnectStatusChanged.Remove(m_listenerId);
    }
    m_listenerId = 0;
    UnSubscribe();
}

void MqttMessageBase::OnApplicationPause(bool paused) { m_gate->isAppPasue = paused; }

}  // namespace kavrin
