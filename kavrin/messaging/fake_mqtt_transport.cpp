/*
 * Plays an MQTT broker in memory so that a test can drive the code behind the transport interface.
 * One mutex guards the connection state, the handlers and the recorded traffic. A handler is
 * copied under the lock and run after its release, on a short-lived thread that the caller joins.
 * The subscription set is filled only while connected and emptied when the connection ends, while
 * the logs of attempts, publications and subscribe calls keep growing.
 */
#include "kavrin/messaging/fake_mqtt_transport.h"

#include <algorithm>
#include <thread>

namespace kavrin::fakes {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Result;
using platform::files::Status;

void FakeMqttTransport::Refuse(std::string error) {
    std::lock_guard lock(m_mutex);
    m_refuse = true;
    m_refuseError = std::move(error);
}

void FakeMqttTransport::Accept() {
    std::lock_guard lock(m_mutex);
    m_refuse = false;
}

// Armed for one use: Connect clears the flag when it acts on it. A refused attempt, or one made
// while already connected, returns earlier and leaves it armed.
void FakeMqttTransport::DropRightAfterNextConnect() {
    std::lock_guard lock(m_mutex);
    m_dropAfterConnect = true;
}

// Works on a copy of the handler, since a handler that calls Publish would deadlock if the
// non-recursive mutex were still held. Neither the connection nor the subscriptions are consulted,
// so a message also arrives while disconnected.
void FakeMqttTransport::Deliver(const std::string& topic, const std::string& text) {
    MessageHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_onMessage;
    }
    if (!handler) return;
    platform::net::MqttMessage message;
    message.topic = topic;
    message.payload.assign(text.begin(), text.end());
    // Capturing locals by reference works only because join comes before they go out of scope. A
    // handler that waits for the calling thread would never finish.
    std::thread receiver([&] { handler(message); });
    receiver.join();
}

void FakeMqttTransport::Drop(const std::string& reason) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_connected) return;
        m_connected = false;
        m_subscriptions.clear();
    }
    // The lock must be released by now, because Report takes the same mutex. The state is already
    // cleared, so the handler sees IsConnected() return false.
    Report(false, reason);
}

// A Drop that follows finds m_connected false and reports nothing, and Disconnect fails with "not
// connected".
void FakeMqttTransport::LoseSilently() {
    std::lock_guard lock(m_mutex);
    m_connected = false;
    m_subscriptions.clear();
}

void FakeMqttTransport::Report(bool requested, const std::string& reason) {
    DisconnectHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_onDisconnect;
    }
    if (!handler) return;
    platform::net::MqttDisconnect event;
    event.requested = requested;
    event.reason = reason;
    std::thread network([&] { handler(event); });
    network.join();
}

std::vector<platform::net::MqttConnectOptions> FakeMqttTransport::connects() const {
    std::lock_guard lock(m_mutex);
    return m_connects;
}

size_t FakeMqttTransport::connectCount() const {
    std::lock_guard lock(m_mutex);
    return m_connects.size();
}

std::vector<Publication> FakeMqttTransport::publications() const {
    std::lock_guard lock(m_mutex);
    return m_publications;
}

std::vector<Publication> FakeMqttTransport::publicationsOn(const std::string& topic) const {
    std::lock_guard lock(m_mutex);
    std::vector<Publication> out;
    for (const auto& p : m_publications) {
        if (p.topic == topic) out.push_back(p);
    }
    return out;
}

std::set<std::string> FakeMqttTransport::subscriptions() const {
    std::lock_guard lock(m_mutex);
    return m_subscriptions;
}

size_t FakeMqttTransport::subscribeCalls(const std::string& topic) const {
    std::lock_guard lock(m_mutex);
    // Counts in the call log, not in the set: subscribing to a topic, reconnecting and subscribing
    // again gives 2 here but one entry in subscriptions().
    return static_cast<size_t>(std::count(m_subscribeCalls.begin(), m_subscribeCalls.end(), topic));
}

std::vector<std::string> FakeMqttTransport::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

bool FakeMqttTransport::hasMessageHandler() const {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_onMessage);
}

void FakeMqttTransport::SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onMessage = std::move(handler);
}

void FakeMqttTransport::SetDisconnectHandler(DisconnectHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onDisconnect = std::move(handler);
}

Status FakeMqttTransport::Connect(const platform::net::MqttConnectOptions& options) {
    std::lock_guard lock(m_mutex);
    // Recorded before the checks, so refused and repeated attempts count in connectCount() too.
    m_connects.push_back(options);
    if (m_connected) return Fail("already connected");
    if (m_refuse) return Fail(options.host + ":" + std::to_string(options.port) + ": " + m_refuseError);
    if (m_dropAfterConnect) {
        // Reports success with m_connected still false and without calling the disconnect handler;
        // IsConnected() or a failing call reveals the loss.
        m_dropAfterConnect = false;
        return Ok();
    }
    m_connected = true;
    m_subscriptions.clear();  // clean session
    return Ok();
}

engine::Task<Status> FakeMqttTransport::ConnectAsync(platform::net::MqttConnectOptions options) {
    return engine::Task<Status>::FromResult(Connect(options));
}

Status FakeMqttTransport::Disconnect() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_connected) return Fail("not connected");
        m_connected = false;
        m_subscriptions.clear();
        m_events.push_back("disconnect");
    }
    Report(true, "");
    return Ok();
}

bool FakeMqttTransport::IsConnected() const {
    std::lock_guard lock(m_mutex);
    return m_connected;
}

Result<int> FakeMqttTransport::Subscribe(std::string_view topic, int qos) {
    std::lock_guard lock(m_mutex);
    if (!m_connected) return Fail("not connected");
    if (qos != 0) return Fail("the fake broker serves QoS 0 only");
    m_subscriptions.insert(std::string(topic));
    m_subscribeCalls.emplace_back(topic);
    // One counter serves Subscribe, Unsubscribe and Publish. Failed calls return earlier and use
    // up no number: after a first subscribe (1) and a rejected publish, the next success gets 2.
    return ++m_nextId;
}

Result<int> FakeMqttTransport::Unsubscribe(std::string_view topic) {
    std::lock_guard lock(m_mutex);
    if (!m_connected) return Fail("not connected");
    m_subscriptions.erase(std::string(topic));
    return ++m_nextId;
}

Result<int> FakeMqttTransport::Publish(std::string_view topic, std::string_view text, int qos, bool retain) {
    std::lock_guard lock(m_mutex);
    if (!m_connected) return Fail("not connected");
    if (qos != 0 || retain) return Fail("publications are QoS 0 without retain");
    m_publications.push_back({std::string(topic), std::string(text)});
    m_events.push_back("publish " + std::string(topic));
    return ++m_nextId;
}

}  // namespace kavrin::fakes
