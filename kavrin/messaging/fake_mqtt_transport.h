#pragma once
// FakeMqttTransport: an MQTT transport for tests, with a broker played by the
// test.
//
// Connect answers at once (no worker), with the next queued result or the
// default (accept, unless Refuse() was called). Publications, subscriptions
// and the order of publish / disconnect events are recorded. Deliver and Drop
// run the message and disconnect handlers on a thread of their own, as a real
// connection does, and wait for them to return.
//
// Thread rule: every member is safe from any thread.

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kavrin/messaging/mqtt_transport.h"

namespace kavrin::fakes {

struct Publication {
    std::string topic;
    std::string text;
};

class FakeMqttTransport : public MqttTransport {
public:
    // Every later attempt fails with `error` until Accept().
    void Refuse(std::string error = "connection refused");
    void Accept();
    // The next attempt reports success but the connection is gone by the time
    // the caller looks (it dropped before the owner heard of it).
    void DropRightAfterNextConnect();

    // The broker sends `text` on `topic` (ignores subscriptions).
    void Deliver(const std::string& topic, const std::string& text);
    // The connection drops; the disconnect handler is told.
    void Drop(const std::string& reason = "connection lost");
    // The connection is gone but nobody has been told yet.
    void LoseSilently();

    std::vector<platform::net::MqttConnectOptions> connects() const;
    size_t connectCount() const;
    std::vector<Publication> publications() const;
    std::vector<Publication> publicationsOn(const std::string& topic) const;
    std::set<std::string> subscriptions() const;
    size_t subscribeCalls(const std::string& topic) const;
    // "publish <topic>", "disconnect", in the order they happened.
    std::vector<std::string> events() const;
    bool hasMessageHandler() const;

    // MqttTransport.
    void SetMessageHandler(MessageHandler handler) override;
    void SetDisconnectHandler(DisconnectHandler handler) override;
    platform::files::Status Connect(const platform::net::MqttConnectOptions& options) override;
    engine::Task<platform::files::Status> ConnectAsync(platform::net::MqttConnectOptions options) override;
    platform::files::Status Disconnect() override;
    bool IsConnected() const override;
    platform::files::Result<int> Subscribe(std::string_view topic, int qos) override;
    platform::files::Result<int> Unsubscribe(std::string_view topic) override;
    platform::files::Result<int> Publish(std::string_view topic, std::string_view text, int qos,
                                         bool retain) override;

private:
    void Report(bool requested, const std::string& reason);

    mutable std::mutex m_mutex;
    bool m_refuse = false;
    std::string m_refuseError;
    bool m_dropAfterConnect = false;
    bool m_connected = false;
    int m_nextId = 0;
    MessageHandler m_onMessage;
    DisconnectHandler m_onDisconnect;
    std::vector<platform::net::MqttConnectOptions> m_connects;
    std::vector<Publication> m_publications;
    std::set<std::string> m_subscriptions;
    std::vector<std::string> m_subscribeCalls;
    std::vector<std::string> m_events;
};

}  // namespace kavrin::fakes
