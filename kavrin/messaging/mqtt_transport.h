#pragma once
// MqttTransport: the one MQTT connection of a meeting, as the meeting's
// transport (MqttManager) uses it.
//
// The interface is the broker connection reduced to what signalling needs:
// a blocking Connect, Disconnect, publish and subscribe at QoS 0, and the two
// handlers through which the connection reports received messages and drops.
// NetMqttTransport is the real one, over the platform's MQTT client; tests put
// a fake in its place through MqttManager::transportFactory.
//
// Contract every implementation keeps:
// - Connect blocks until the broker accepted or refused the session, or the
//   attempt failed; it may be called again after a failure or a drop and then
//   starts over, so retrying forever leaks nothing.
// - The message and disconnect handlers run on the transport's own thread.
//   A drop is reported with `requested` false; the result of Disconnect() with
//   `requested` true. The transport never reconnects by itself.
// - IsConnected() is already false when the disconnect handler runs.
// - Disconnect() lets what was published before it go out first, and cuts
//   short a Connect waiting on another thread.
// - Error texts never contain the password.
//
// Thread rule: every member is safe from any thread, except that Connect and
// Disconnect must not be called from a handler.
// Ownership: held through std::shared_ptr; ConnectAsync keeps the transport
// alive until its attempt has ended.

#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/task.h"
#include "platform/files/result.h"
#include "platform/net/mqtt_client.h"

namespace kavrin {

class MqttTransport : public std::enable_shared_from_this<MqttTransport> {
public:
    using MessageHandler = platform::net::MqttClient::MessageHandler;
    using DisconnectHandler = platform::net::MqttClient::DisconnectHandler;

    virtual ~MqttTransport() = default;

    virtual void SetMessageHandler(MessageHandler handler) = 0;
    virtual void SetDisconnectHandler(DisconnectHandler handler) = 0;

    virtual platform::files::Status Connect(const platform::net::MqttConnectOptions& options) = 0;
    // Runs Connect where blocking is allowed: on the shared worker pool. The
    // task completes with Connect's result; a routine that awaits it resumes
    // on the main thread. Fakes whose Connect never blocks may complete it at
    // once.
    virtual engine::Task<platform::files::Status> ConnectAsync(platform::net::MqttConnectOptions options);
    virtual platform::files::Status Disconnect() = 0;
    virtual bool IsConnected() const = 0;

    // Each returns the message id of the request sent to the broker, or fails
    // when not connected.
    virtual platform::files::Result<int> Subscribe(std::string_view topic, int qos) = 0;
    virtual platform::files::Result<int> Unsubscribe(std::string_view topic) = 0;
    virtual platform::files::Result<int> Publish(std::string_view topic, std::string_view text, int qos,
                                                 bool retain) = 0;
};

// The real transport: one platform MQTT client, reused for every attempt.
class NetMqttTransport : public MqttTransport {
public:
    void SetMessageHandler(MessageHandler handler) override;
    void SetDisconnectHandler(DisconnectHandler handler) override;
    platform::files::Status Connect(const platform::net::MqttConnectOptions& options) override;
    platform::files::Status Disconnect() override;
    bool IsConnected() const override;
    platform::files::Result<int> Subscribe(std::string_view topic, int qos) override;
    platform::files::Result<int> Unsubscribe(std::string_view topic) override;
    platform::files::Result<int> Publish(std::string_view topic, std::string_view text, int qos,
                                         bool retain) override;

private:
    platform::net::MqttClient m_client;
};

}  // namespace kavrin
