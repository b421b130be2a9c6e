/*
 * Keeps one MQTT connection up for the meeting and passes text through it both ways. OnEnable
 * starts ConnectLoop, which builds the transport, retries until it is up and then starts
 * KeepAliveLoop; a failed Send or a drop leads back to Connect. Received text goes through
 * Shared::OnMessage to the callbacks of its topic. Shared holds what other threads may touch,
 * under two mutexes and atomics, while the routines and their flags belong to the main thread.
 * After Stop, Connect has no effect until OnEnable runs again.
 */
#include "kavrin/messaging/mqtt_manager.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/meeting_links.h"
#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace kavrin {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Status;
using platform::net::MqttDisconnect;
using platform::net::MqttMessage;

namespace {

std::shared_ptr<MqttTransport> MakeNetTransport() { return std::make_shared<NetMqttTransport>(); }

const bool kRegistered = engine::Statics::Register("kavrin.MqttManager", [] { MqttManager::ResetStatics(); });

}  // namespace

MqttManager::TransportFactory MqttManager::transportFactory = MakeNetTransport;
engine::Ref<MqttManager> MqttManager::s_instance;

void MqttManager::ResetStatics() {
    s_instance.reset();
    transportFactory = MakeNetTransport;
}

// ---- listeners --------------------------------------------------------------

uint64_t ConnectStatusListeners::Add(Listener listener) {
    // Ids start at 1, which leaves 0 free to mean that nothing was registered.
    if (!listener) return 0;
    uint64_t id = m_nextId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

bool ConnectStatusListeners::Remove(uint64_t id) {
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const auto& l) { return l.first == id; });
    if (it == m_listeners.end()) return false;
    m_listeners.erase(it);
    return true;
}

void ConnectStatusListeners::Raise(bool connected) {
    // Copied because a listener may add or remove entries while it runs, which would invalidate
    // iterators into m_listeners. One added meanwhile first hears of the next change.
    auto snapshot = m_listeners;
    for (auto& [id, listener] : snapshot) {
        bool stillThere = std::any_of(m_listeners.begin(), m_listeners.end(),
                                      [id = id](const auto& l) { return l.first == id; });
        if (stillThere) listener(connected);
    }
}

// ---- state shared with the transport's threads ------------------------------

// What the transport's threads touch. The handlers hold it weakly, so a
// handler that fires after the manager is gone does nothing.
struct MqttManager::Shared {
    engine::Ref<MqttManager> self;  // copied on any thread, read on the main thread

    // Serialises Send and guards `mqtt`; also orders the connection state flips
    // of the connect loop (main thread) and the disconnect handler.
    mutable std::mutex lock;
    std::shared_ptr<MqttTransport> mqtt;  // guarded by lock

    std::atomic<bool> connectStatus{false};
    std::atomic<bool> canReconnect{true};
    std::atomic<bool> isPause{false};
    // Stricter than canReconnect: while it is set Connect returns early, and only OnEnable clears
    // it.
    std::atomic<bool> stopped{false};

    mutable std::mutex tableLock;
    std::map<std::string, std::vector<std::pair<CallbackId, TextCallback>>> table;  // guarded by tableLock
    CallbackId nextId = 1;                                                         // guarded by tableLock

    // Precondition: `lock` held. Listeners hear of a change on the main thread.
    void SetConnectStateLocked(bool connected) {
        // Repeated states post nothing: seven refused attempts in a row leave the listeners
        // uncalled.
        if (connectStatus.load() == connected) return;
        connectStatus = connected;
        engine::MainThread::Post([self = self] {
            // The state is read when the action runs, so a true and a false posted before the
            // queue is drained give two calls that both say false.
            if (MqttManager* manager = self.get()) manager->ConnectStatusChanged.Raise(manager->connectStatus());
        });
    }

    // Starts a reconnect on the main thread (now, when called there).
    void RequestReconnect() {
        if (stopped) return;
        // On the main thread the attempt starts inside this call, so the caller must not hold
        // `lock`: Connect runs ConnectLoop, which takes it.
        if (engine::MainThread::IsCurrent()) {
            if (MqttManager* manager = self.get()) manager->Connect();
            return;
        }
        engine::MainThread::Post([self = self] {
            if (MqttManager* manager = self.get()) manager->Connect();
        });
    }

    // Receive thread.
    void OnMessage(const MqttMessage& message) {
        if (isPause) return;
        std::string text(message.Text());
        // Copied out so that the callbacks run without tableLock, which is not recursive: one that
        // adds or removes a callback would otherwise deadlock. A callback removed after the copy
        // can still get this text.
        std::vector<TextCallback> callbacks;
        {
            std::lock_guard guard(tableLock);
            auto it = table.find(message.topic);
            if (it != table.end()) {
                for (const auto& entry : it->second) callbacks.push_back(entry.second);
            }
        }
        for (const auto& callback : callbacks) callback(text);
        engine::Debug::Log("mqtt接收消息： " + text);
    }

    // The transport's thread.
    void OnDisconnect(const MqttDisconnect& event) {
        {
            std::lock_guard guard(lock);
            SetConnectStateLocked(false);
        }
        engine::Debug::LogError("mqtt disconnect");
        // Our own Disconnect (Stop) is reported too; that one must not reconnect.
        if (!event.requested && canReconnect && !stopped) RequestReconnect();
    }
};

// ---- the component ------------------------------------------------------------

MqttManager::MqttManager() : m_shared(std::make_shared<Shared>()) {
    m_shared->self = engine::Ref<MqttManager>(this);
    // Room code A1 and user 42 give A1_42. The identity is read once here, so both must be set
    // before the component is made.
    m_mqttClientID = ChannelManager::Channel.code + "_" + std::to_string(ChannelManager::Me.id);
    nlohmann::ordered_json alive;
    alive["id"] = ChannelManager::Me.id;
    alive["roomCode"] = ChannelManager::Channel.code;
    // Indented by two spaces. Invalid UTF-8 in the room code is replaced instead of making dump
    // throw.
    m_keepAliveMessage = alive.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

MqttManager::~MqttManager() = default;

void MqttManager::OnEnable() {
    m_shared->stopped = false;
    s_instance = engine::Ref<MqttManager>(this);
    MeetingLinks::stopTransport = [self = engine::Ref<MqttManager>(this)] {
        if (self) self->Stop();
    };
    Connect();
}

void MqttManager::OnDisable() {
    engine::Debug::Log("mqtt断开");
    Stop();
}

void MqttManager::OnDestroy() {
    if (s_instance.get() == this) s_instance.reset();
}

// Only receiving looks at this flag; sending, the keep-alive and the connection go on during a
// pause.
void MqttManager::OnApplicationPause(bool paused) { m_shared->isPause = paused; }

void MqttManager::Connect() {
    ENGINE_ASSERT_MAIN_THREAD();
    if (m_shared->stopped) return;
    // A running keep-alive loop sees this after its current wait and ends; a successful attempt
    // starts a new one.
    m_isCheckAlive = false;
    if (m_isStarting) return;
    m_shared->canReconnect = true;
    // Set before the loop starts, since its first attempt may finish inside StartCoroutine and
    // clear the flag again.
    m_isStarting = true;
    // A loop that connected rests 2 seconds before it ends; a drop within that
    // rest starts over here rather than running two loops.
    if (m_connectLoop.IsRunning()) StopCoroutine(m_connectLoop);
    m_connectLoop = StartCoroutine(ConnectLoop());
    // Without a running loop nothing would clear the flag, and later calls would return at the
    // check above.
    if (!m_connectLoop) m_isStarting = false;
}

engine::Routine MqttManager::ConnectLoop() {
    std::shared_ptr<Shared> shared = m_shared;
    while (!ConnectStatus() && shared->canReconnect) {
        std::shared_ptr<MqttTransport> transport;
        {
            std::lock_guard guard(shared->lock);
            // One transport serves all attempts; Stop takes it away, so a manager that is enabled
            // again builds a new one.
            if (!shared->mqtt && transportFactory) shared->mqtt = transportFactory();
            transport = shared->mqtt;
        }
        Status result = Ok();
        if (!transport) {
            result = Fail("no MQTT transport");
        } else {
            // A strong pointer here would form a cycle, because Shared owns the transport and the
            // transport keeps the handlers.
            std::weak_ptr<Shared> weak = shared;
            transport->SetMessageHandler([weak](const MqttMessage& message) {
                if (auto s = weak.lock()) s->OnMessage(message);
            });
            transport->SetDisconnectHandler([weak](const MqttDisconnect& event) {
                if (auto s = weak.lock()) s->OnDisconnect(event);
            });
            platform::net::MqttConnectOptions options;
            options.host = Config::mqttIP;
            options.port = Config::port;
            options.clientId = m_mqttClientID;
            options.userName = Config::userName;
            options.password = Config::password;
            options.cleanSession = true;
            options.keepAliveSeconds = kMqttKeepAliveSeconds;
            options.protocol = platform::net::MqttProtocol::V31;
            // An exception counts as a failed attempt; left uncaught it would end the loop with
            // m_isStarting still set, and no retry would follow.
            try {
                result = co_await transport->ConnectAsync(std::move(options));
            } catch (const std::exception& e) {
                result = Fail(e.what());
            }
        }
        if (!shared->canReconnect) co_return;  // stopped while the attempt ran
        result = FinishAttempt(transport, std::move(result));
        if (result) {
            // Cleared before the rest below, so that a drop during the rest gets through Connect.
            m_isStarting = false;
            if (m_keepAliveLoop.IsRunning()) StopCoroutine(m_keepAliveLoop);
            m_keepAliveLoop = StartCoroutine(KeepAliveLoop());
            engine::Debug::Log("mqtt连接成功");
        } else {
            engine::Debug::Log("mqtt connect error: " + result.error());
        }
        // Follows success and failure alike. Attempts that are refused at once fall at about 0, 2,
        // 4 seconds and so on.
        co_await engine::WaitForSecondsRealtime{kRetrySeconds};
    }
    m_isStarting = false;
    // Asked to connect while the connection was up (a publish that failed):
    // Connect() ended the keep-alive, which must go on.
    if (ConnectStatus() && !m_isCheckAlive) {
        // m_isCheckAlive is still set after an ordinary success, so this runs only when Connect
        // has cleared it.
        if (m_keepAliveLoop.IsRunning()) StopCoroutine(m_keepAliveLoop);
        m_keepAliveLoop = StartCoroutine(KeepAliveLoop());
    }
}

Status MqttManager::FinishAttempt(const std::shared_ptr<MqttTransport>& transport, Status result) {
    std::lock_guard guard(m_shared->lock);
    // Checked under the lock that the disconnect handler takes: a connection
    // that dropped before this point is reported as a failure, one that drops
    // after it is reported by the handler, so the state is never left true.
    if (result && transport && transport->IsConnected()) {
        m_shared->SetConnectStateLocked(true);
        return Ok();
    }
    m_shared->SetConnectStateLocked(false);
    if (result) return Fail("the connection dropped as soon as it was made");
    return result;
}

engine::Routine MqttManager::KeepAliveLoop() {
    // Set before the first Send: if that one fails, Connect clears the flag and the loop must see
    // it.
    m_isCheckAlive = true;
    while (m_isCheckAlive) {
        Send(Config::alive_topic(), m_keepAliveMessage);
        co_await engine::WaitForSecondsRealtime{kKeepAliveSeconds};
    }
}

void MqttManager::Send(const std::string& topic, const std::string& text) {
    {
        // The check and the publish share one lock, so Stop cannot take the transport away between
        // them.
        std::lock_guard guard(m_shared->lock);
        if (m_shared->mqtt && m_shared->mqtt->IsConnected()) {
            auto id = m_shared->mqtt->Publish(topic, text, 0, false);
            if (id) {
                engine::Debug::Log("mqtt发送： " + topic + ":  " + std::to_string(*id));
                return;
            }
        }
    }
    // Reached with the lock released, since on the main thread this runs into ConnectStatus, which
    // locks the same mutex. A Publish that fails on a live connection ends up here too.
    m_shared->RequestReconnect();
    engine::Debug::LogError("mqtt发送失败： 启动重连");
}

void MqttManager::Subscribe(const std::string& topic, int qos) {
    if (topic.empty()) return;
    std::lock_guard guard(m_shared->lock);
    // The topic is not remembered: sessions are clean, so callers must subscribe again after each
    // new connection.
    if (!m_shared->mqtt || !m_shared->mqtt->IsConnected()) return;
    auto id = m_shared->mqtt->Subscribe(topic, qos);
    if (!id) engine::Debug::LogWarning("mqtt订阅失败： " + topic + ": " + id.error());
}

void MqttManager::UnSubscribe(const std::string& topic) {
    std::lock_guard guard(m_shared->lock);
    if (m_shared->mqtt) (void)m_shared->mqtt->Unsubscribe(topic);
}

MqttManager::CallbackId MqttManager::AddMsgReceivedCallback(const std::string& topic, TextCallback callback) {
    std::lock_guard guard(m_shared->tableLock);
    // Never 0, because 0 tells RemoveMsgReceviedCallback to drop the whole topic.
    CallbackId id = m_shared->nextId++;
    m_shared->table[topic].emplace_back(id, std::move(callback));
    return id;
}

void MqttManager::RemoveMsgReceviedCallback(const std::string& topic, CallbackId id) {
    std::lock_guard guard(m_shared->tableLock);
    auto it = m_shared->table.find(topic);
    if (it == m_shared->table.end()) return;
    if (id == 0) {
        m_shared->table.erase(it);
        return;
    }
    auto& list = it->second;
    auto entry = std::find_if(list.begin(), list.end(), [id](const auto& e) { return e.first == id; });
    if (entry != list.end()) list.erase(entry);
}

void MqttManager::RemoveALLCallback() {
    std::lock_guard guard(m_shared->tableLock);
    m_shared->table.clear();
}

size_t MqttManager::CallbackCount(const std::string& topic) const {
    std::lock_guard guard(m_shared->tableLock);
    auto it = m_shared->table.find(topic);
    return it == m_shared->table.end() ? 0 : it->second.size();
}

void MqttManager::Stop() {
    ENGINE_ASSERT_MAIN_THREAD();
    // The flags come first, so that the disconnect below and a Send on another thread start no new
    // loop.
    m_shared->stopped = true;
    m_isStarting = false;
    m_shared->canReconnect = false;
    RemoveALLCallback();
    m_isCheckAlive = false;
    if (m_connectLoop) StopCoroutine(m_connectLoop);
    if (m_keepAliveLoop) StopCoroutine(m_keepAliveLoop);
    std::shared_ptr<MqttTransport> transport;
    {
        std::lock_guard guard(m_shared->lock);
        // Leaves mqtt null, so other threads see no connection from here on and a second Stop
        // skips the disconnect.
        transport = std::move(m_shared->mqtt);
    }
    // Outside the lock: Disconnect waits for the transport's thread, whose
    // handlers may be sending.
    if (transport) {
        transport->SetMessageHandler(nullptr);
        (void)transport->Disconnect();
        // Removed last, so that the requested disconnect is still reported through OnDisconnect.
        transport->SetDisconnectHandler(nullptr);
    }
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->SetConnectStateLocked(false);
    }
    if (s_instance.get() == this) s_instance.reset();
}

// Asks the transport itself, unlike connectStatus, which gives the state last announced.
bool MqttManager::ConnectStatus() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->mqtt && m_shared->mqtt->IsConnected();
}

bool MqttManager::connectStatus() const { return m_shared->connectStatus; }
bool MqttManager::canReconnect() const { return m_shared->canReconnect; }
bool MqttManager::isPause() const { return m_shared->isPause; }

}  // namespace kavrin
