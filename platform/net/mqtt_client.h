#pragma once
// MqttClient: one connection to an MQTT broker (protocol 3.1 "MQIsdp" or
// 3.1.1), with an optional TLS layer.
//
// Connect blocks until the broker has accepted or refused the session, the
// attempt failed or timed out, or Disconnect (from another thread) cut it
// short, and says which. While connected, a network thread owned by
// the client receives messages and keeps the connection alive; the message
// and disconnect handlers run on that thread. The client never reconnects by
// itself: when the connection drops, the disconnect handler is told (with
// `requested` false) and the owner decides when to call Connect again, which
// starts over with fresh resources, so retrying forever leaks neither sockets
// nor threads. Disconnect() ends the session and is reported to the handler
// with `requested` true.
//
// The password is kept only for the library's use: it appears in no error
// text, and this client writes no log.
//
// Thread rule: every member is safe from any thread. Connect, Disconnect and
// the destructor must not be called from a handler (they wait for the network
// thread; Connect and Disconnect fail when called there). Publish, Subscribe,
// Unsubscribe and IsConnected may be called from handlers.
// Ownership: the destructor ends the connection without calling the
// handlers, and joins the network thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/bytes.h"
#include "platform/files/result.h"

namespace platform::net {

enum class MqttProtocol {
    V31,   // "MQIsdp", level 3; client ids of at most 23 characters
    V311,  // "MQTT", level 4
};

struct MqttTls {
    std::string caFile;    // PEM file of trusted authorities, or
    std::string caPath;    // a folder of them
    std::string certFile;  // client certificate, when the broker asks for one
    std::string keyFile;
    bool verifyHostName = true;
};

struct MqttConnectOptions {
    std::string host;
    int port = 1883;
    std::string clientId;
    std::string userName;  // empty: none
    std::string password;  // needs a user name
    bool cleanSession = true;
    int keepAliveSeconds = 60;
    MqttProtocol protocol = MqttProtocol::V31;
    std::optional<MqttTls> tls;
    // Bound of the whole attempt: opening the socket, TLS and the broker's
    // answer (resolving the host name is up to the system resolver).
    std::chrono::milliseconds connectTimeout{10000};
};

struct MqttMessage {
    std::string topic;
    files::Bytes payload;
    int qos = 0;
    bool retain = false;

    std::string_view Text() const { return files::AsText(payload); }
};

struct MqttDisconnect {
    bool requested = false;  // the result of Disconnect()
    std::string reason;      // why the connection dropped; empty when requested
};

class MqttClient {
public:
    using MessageHandler = std::function<void(const MqttMessage&)>;
    using DisconnectHandler = std::function<void(const MqttDisconnect&)>;

    MqttClient();
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    void SetMessageHandler(MessageHandler handler);
    void SetDisconnectHandler(DisconnectHandler handler);

    // Fails when already connected.
    files::Status Connect(const MqttConnectOptions& options);
    // Fails when not connected (a dropped connection has been reported
    // already). Also cuts short a Connect waiting on another thread.
    files::Status Disconnect();
    bool IsConnected() const;

    // Each returns the message id of the request sent to the broker; they fail
    // when not connected or when the topic is not valid for the operation.
    files::Result<int> Subscribe(std::string_view topicFilter, int qos);
    files::Result<int> Unsubscribe(std::string_view topicFilter);
    files::Result<int> Publish(std::string_view topic, files::ByteView payload, int qos, bool retain);
    files::Result<int> Publish(std::string_view topic, std::string_view text, int qos, bool retain) {
        return Publish(topic, files::AsBytes(text), qos, retain);
    }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::net
