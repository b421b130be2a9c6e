/*
 * Moves the blocking connect onto the worker pool and hands the other operations straight to the
 * platform client, whose results and errors come back unchanged. NetMqttTransport adds no state or
 * locking of its own around that client.
 */
#include "kavrin/messaging/mqtt_transport.h"

#include "platform/engine/workers.h"

namespace kavrin {

using platform::files::Result;
using platform::files::Status;

// The transport must already be owned by a shared_ptr, because shared_from_this throws otherwise.
engine::Task<Status> MqttTransport::ConnectAsync(platform::net::MqttConnectOptions options) {
    // The pool job holds the transport, so dropping it meanwhile (Stop) cannot
    // pull it out from under a Connect that is still waiting.
    std::shared_ptr<MqttTransport> self = shared_from_this();
    // The options move into the job, so they outlive the caller's frame while Connect waits.
    return engine::Workers::Run([self, options = std::move(options)]() -> Status {
        return self->Connect(options);
    });
}

void NetMqttTransport::SetMessageHandler(MessageHandler handler) {
    m_client.SetMessageHandler(std::move(handler));
}

void NetMqttTransport::SetDisconnectHandler(DisconnectHandler handler) {
    m_client.SetDisconnectHandler(std::move(handler));
}

Status NetMqttTransport::Connect(const platform::net::MqttConnectOptions& options) {
    return m_client.Connect(options);
}

Status NetMqttTransport::Disconnect() { return m_client.Disconnect(); }

bool NetMqttTransport::IsConnected() const { return m_client.IsConnected(); }

Result<int> NetMqttTransport::Subscribe(std::string_view topic, int qos) {
    return m_client.Subscribe(topic, qos);
}

Result<int> NetMqttTransport::Unsubscribe(std::string_view topic) { return m_client.Unsubscribe(topic); }

Result<int> NetMqttTransport::Publish(std::string_view topic, std::string_view text, int qos, bool retain) {
    return m_client.Publish(topic, text, qos, retain);
}

}  // namespace kavrin
