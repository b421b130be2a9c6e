#pragma once
// MqttManager: the MQTT connection of a meeting.
//
// All signalling of a meeting travels as JSON text over this one connection.
// The manager connects with the client id room code + "_" + user id, keeps
// trying every 2 seconds until connected and reconnects after every drop until
// Stop(); while connected it publishes the keep-alive on the alive topic every
// 15 seconds. It publishes text (QoS 0, no retain) and hands received text to
// the callbacks registered for the exact topic. The message handlers of the
// meeting (MqttMessageBase) subscribe through it.
//
// Timing: the connect loop and the keep-alive loop are routines of this
// component (real-time waits), and each blocking connect runs on the worker
// pool, so the loops follow the engine clock and never block a frame.
//
// Threads:
// - Main thread only: lifecycle, Connect, Subscribe, UnSubscribe, Stop,
//   ConnectStatusChanged (listeners are always called on the main thread,
//   through the action queue, with the state at the time they run).
// - Safe from any thread: Send (serialised by a lock, since the keep-alive and
//   the handlers both send), ConnectStatus, AddMsgReceivedCallback,
//   RemoveMsgReceviedCallback, RemoveALLCallback.
// - Received-text callbacks run on the transport's receive thread, in the
//   order they were added; they must queue any work for the main thread.
//
// Ownership: the scene object owns the component; Instance() is a weak view
// (null after Stop). The password is never logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kavrin/messaging/mqtt_transport.h"
#include "platform/engine/component.h"

namespace kavrin {

// The listeners of the connection state. Main thread only.
class ConnectStatusListeners {
public:
    using Listener = std::function<void(bool connected)>;

    // Returns an id for Remove (never 0). Precondition: `listener` is callable.
    uint64_t Add(Listener listener);
    // False when `id` is not registered. A listener may remove itself (or
    // others) while it is being called.
    bool Remove(uint64_t id);
    size_t Count() const { return m_listeners.size(); }

    // Calls every listener from a snapshot, in the order they were added; one
    // removed during the call is not called any more.
    void Raise(bool connected);

private:
    std::vector<std::pair<uint64_t, Listener>> m_listeners;
    uint64_t m_nextId = 1;
};

class MqttManager : public engine::Component {
public:
    using TextCallback = std::function<void(const std::string& text)>;
    using CallbackId = uint64_t;
    using TransportFactory = std::function<std::shared_ptr<MqttTransport>()>;

    static constexpr double kRetrySeconds = 2.0;
    static constexpr double kKeepAliveSeconds = 15.0;
    static constexpr int kMqttKeepAliveSeconds = 60;

    MqttManager();
    ~MqttManager() override;

    // The enabled manager of the meeting, or null (none yet, or stopped).
    static MqttManager* Instance() { return s_instance.get(); }

    // Makes the transport of the first attempt; NetMqttTransport unless tests
    // put a fake here. Reset with engine::Statics.
    static TransportFactory transportFactory;
    static void ResetStatics();

    const std::string& mqttClientID() const { return m_mqttClientID; }
    const std::string& keepAliveMessage() const { return m_keepAliveMessage; }

    // Starts the connect loop unless one is running. Does nothing once stopped.
    void Connect();
    // Publishes `text` (QoS 0, no retain). When not connected the text is
    // dropped and a reconnect is started.
    void Send(const std::string& topic, const std::string& text);
    // Subscribes one topic at QoS `qos`; nothing when `topic` is empty or the
    // connection is down.
    void Subscribe(const std::string& topic, int qos = 0);
    // Unsubscribes one topic; errors are ignored.
    void UnSubscribe(const std::string& topic);

    // Appends `callback` to the topic's list; returns its id.
    CallbackId AddMsgReceivedCallback(const std::string& topic, TextCallback callback);
    // Id 0 removes the topic's whole entry; another id removes that callback.
    // An unknown topic or id is ignored.
    void RemoveMsgReceviedCallback(const std::string& topic, CallbackId id = 0);
    void RemoveALLCallback();
    // Number of callbacks of `topic` (0 when it has no entry).
    size_t CallbackCount(const std::string& topic) const;

    // Ends the connection for good: no reconnect, the dispatch table cleared,
    // the state reported false, Instance cleared. What was sent before goes
    // out first. Safe to call twice.
    void Stop();

    // True when a transport exists and is connected.
    bool ConnectStatus() const;
    // The state last reported to the listeners.
    bool connectStatus() const;
    bool isStarting() const { return m_isStarting; }
    bool canReconnect() const;
    bool isCheckAlive() const { return m_isCheckAlive; }
    bool isPause() const;

    ConnectStatusListeners ConnectStatusChanged;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

private:
    struct Shared;

    engine::Routine ConnectLoop();
    engine::Routine KeepAliveLoop();
    platform::files::Status FinishAttempt(const std::shared_ptr<MqttTransport>& transport,
                                          platform::files::Status result);

    static engine::Ref<MqttManager> s_instance;

    std::shared_ptr<Shared> m_shared;  // also held (weakly) by the transport's handlers
    std::string m_mqttClientID;
    std::string m_keepAliveMessage;
    bool m_isStarting = false;
    bool m_isCheckAlive = false;
    engine::Coroutine m_connectLoop;
    engine::Coroutine m_keepAliveLoop;
};

}  // namespace kavrin
