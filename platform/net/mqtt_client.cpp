/*
 * Runs one broker session at a time on libmosquitto, whose network thread calls the static
 * callbacks while callers block in Connect or Disconnect. The callbacks move `phase` under `mutex`
 * and signal `changed`; Connect waits for that and turns the outcome into a Status. Starting and
 * stopping take lifecycleMutex first and `mutex` inside it, while Subscribe, Unsubscribe and
 * Publish need only `mutex` and the Connected phase. Handlers are copied under handlerMutex and
 * called with no lock held, so they may call back into the client.
 */
#include "platform/net/mqtt_client.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <mosquitto.h>

namespace platform::net {

using files::Fail;
using files::Ok;
using files::Result;
using files::Status;

namespace {

void LibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string LibraryError(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

}  // namespace

// Its address is the user pointer given to mosquitto_new, through which the static callbacks find
// their client, so it must outlive the network thread that TearDown joins.
struct MqttClient::Impl {
    // Connect moves Idle to Connecting, OnConnect settles that as Connected or Failed,
    // OnDisconnect turns anything but Idle into Failed, and TearDown goes back to Idle.
    enum class Phase { Idle, Connecting, Connected, Failed };

    // Serialises Connect, Disconnect and the destructor, which wait for the
    // network thread and so must not hold `mutex` meanwhile.
    std::mutex lifecycleMutex;

    mutable std::mutex mutex;
    std::condition_variable changed;
    mosquitto* handle = nullptr;      // guarded by mutex
    Phase phase = Phase::Idle;        // guarded by mutex
    std::string connectError;         // guarded by mutex
    bool disconnectRequested = false;  // guarded by mutex
    int connectsInProgress = 0;        // guarded by mutex
    bool abortConnect = false;         // guarded by mutex; cleared when no Connect is left

    std::mutex handlerMutex;
    MessageHandler onMessage;        // guarded by handlerMutex
    DisconnectHandler onDisconnect;  // guarded by handlerMutex

    // Set on the network thread while one of our callbacks runs, so that
    // Connect and Disconnect can refuse to wait for their own thread.
    static thread_local const Impl* callbackOwner;

    struct CallbackScope {
        explicit CallbackScope(const Impl* impl) { callbackOwner = impl; }
        ~CallbackScope() { callbackOwner = nullptr; }
    };

    // The mark is per thread and names one client: a handler of client A that calls Connect on
    // client B is not refused.
    bool OnNetworkThread() const { return callbackOwner == this; }

    // Cuts short a Connect that is waiting; called before taking
    // lifecycleMutex, which that Connect holds.
    void AbortConnect() {
        {
            std::lock_guard lock(mutex);
            // With no Connect to clear it again, a flag set now would stay and cancel the next
            // one.
            if (connectsInProgress == 0) return;
            abortConnect = true;
        }
        changed.notify_all();
    }

    // Counts a Connect from its entry (before it waits for lifecycleMutex)
    // to its return, so that an abort also reaches one not yet waiting.
    struct ConnectScope {
        explicit ConnectScope(Impl* impl) : self(impl) {
            std::lock_guard lock(self->mutex);
            ++self->connectsInProgress;
        }
        ~ConnectScope() {
            std::lock_guard lock(self->mutex);
            // Two Connects can overlap, one waiting for the other's lifecycleMutex. The flag
            // survives the count going from 2 to 1, so one abort cancels both.
            if (--self->connectsInProgress == 0) self->abortConnect = false;
        }
        Impl* self;
    };

    // Stops and frees the current handle without reporting anything.
    // Precondition: lifecycleMutex held, not on the network thread.
    void TearDown() {
        mosquitto* old;
        {
            std::lock_guard lock(mutex);
            // Taking the handle away and setting Idle in one step keeps Publish from using a
            // handle about to be freed. Idle also silences the callbacks: the OnDisconnect caused
            // below finds wasConnected false and returns before it calls the handler.
            old = handle;
            handle = nullptr;
            phase = Phase::Idle;
        }
        if (old == nullptr) return;
        mosquitto_disconnect(old);  // stops the loop; harmless when already down
        // Joins the network thread; until then a callback may still use the handle, so destroying
        // it comes last.
        mosquitto_loop_stop(old, false);
        mosquitto_destroy(old);
        std::lock_guard lock(mutex);
        disconnectRequested = false;
    }

    static void OnConnect(mosquitto* mosq, void* user, int rc) {
        auto* self = static_cast<Impl*>(user);
        CallbackScope scope(self);
        bool refused = false;
        {
            std::lock_guard lock(self->mutex);
            // TearDown may have set Idle before the answer arrives; acting on it would mark a
            // handle that is being freed as Connected.
            if (self->phase != Phase::Connecting) return;
            if (rc == 0) {
                self->phase = Phase::Connected;
            } else {
                self->phase = Phase::Failed;
                self->connectError = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
                refused = true;
            }
        }
        self->changed.notify_all();
        // Marks the session as ended so the library's loop does not try again.
        if (refused) mosquitto_disconnect(mosq);
    }

    static void OnDisconnect(mosquitto* mosq, void* user, int rc) {
        auto* self = static_cast<Impl*>(user);
        CallbackScope scope(self);
        bool wasConnected;
        bool requested;
        {
            std::lock_guard lock(self->mutex);
            wasConnected = self->phase == Phase::Connected;
            requested = self->disconnectRequested;
            // After a refusal phase is already Failed, and the reason OnConnect stored must not be
            // replaced by this one.
            if (self->phase == Phase::Connecting) {
                self->connectError = "the broker closed the connection without an answer";
            }
            if (self->phase != Phase::Idle) self->phase = Phase::Failed;
        }
        self->changed.notify_all();
        // Reconnecting is the owner's decision, not the library's.
        if (!requested) mosquitto_disconnect(mosq);
        // An attempt that was never accepted is reported by Connect's return value, not through
        // the handler.
        if (!wasConnected) return;
        DisconnectHandler handler;
        {
            std::lock_guard lock(self->handlerMutex);
            handler = self->onDisconnect;
        }
        if (handler) {
            MqttDisconnect event;
            event.requested = requested;
            if (!requested) event.reason = LibraryError(rc);
            handler(event);
        }
    }

    static void OnMessage(mosquitto*, void* user, const mosquitto_message* message) {
        auto* self = static_cast<Impl*>(user);
        CallbackScope scope(self);
        MessageHandler handler;
        {
            std::lock_guard lock(self->handlerMutex);
            handler = self->onMessage;
        }
        if (!handler) return;
        MqttMessage out;
        // The library frees the message once this callback returns, so topic and payload are
        // copied.
        out.topic = message->topic != nullptr ? message->topic : "";
        const auto* bytes = static_cast<const std::uint8_t*>(message->payload);
        if (bytes != nullptr && message->payloadlen > 0) out.payload.assign(bytes, bytes + message->payloadlen);
        out.qos = message->qos;
        out.retain = message->retain;
        handler(out);
    }
};

thread_local const MqttClient::Impl* MqttClient::Impl::callbackOwner = nullptr;

MqttClient::MqttClient() : m_impl(std::make_unique<Impl>()) { LibraryInit(); }

// Clearing the handlers first keeps late messages and the end of the session from the owner. A
// handler that a callback has already copied still finishes, and TearDown waits for it.
MqttClient::~MqttClient() {
    {
        std::lock_guard lock(m_impl->handlerMutex);
        m_impl->onMessage = nullptr;
        m_impl->onDisconnect = nullptr;
    }
    m_impl->AbortConnect();
    std::lock_guard lifecycle(m_impl->lifecycleMutex);
    m_impl->TearDown();
}

// A handler copied by OnMessage just before this may still run after the call returns. An empty
// function means messages are dropped.
void MqttClient::SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(m_impl->handlerMutex);
    m_impl->onMessage = std::move(handler);
}

void MqttClient::SetDisconnectHandler(DisconnectHandler handler) {
    std::lock_guard lock(m_impl->handlerMutex);
    m_impl->onDisconnect = std::move(handler);
}

Status MqttClient::Connect(const MqttConnectOptions& options) {
    if (m_impl->OnNetworkThread()) return Fail("Connect cannot be called from an MQTT handler");
    Impl::ConnectScope counted(m_impl.get());
    std::lock_guard lifecycle(m_impl->lifecycleMutex);
    if (IsConnected()) return Fail("already connected");
    // A connection that dropped left its stopped handle behind.
    m_impl->TearDown();

    const std::string where = options.host + ":" + std::to_string(options.port);
    if (options.host.empty()) return Fail("no broker host given");
    if (options.userName.empty() && !options.password.empty()) return Fail("a password needs a user name");

    // A null id makes the library generate one, which it allows only with a clean session;
    // otherwise mosquitto_new returns null with errno set to EINVAL.
    mosquitto* mosq = mosquitto_new(options.clientId.empty() ? nullptr : options.clientId.c_str(),
                                    options.cleanSession, m_impl.get());
    if (mosq == nullptr) return Fail(std::string("cannot create an MQTT client: ") + std::strerror(errno));
    // Only for failures before the handle is stored in Impl; after that TearDown would free it a
    // second time.
    auto giveUp = [&](std::string error) {
        mosquitto_destroy(mosq);
        return Status(Fail(std::move(error)));
    };

    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION,
                         options.protocol == MqttProtocol::V31 ? MQTT_PROTOCOL_V31 : MQTT_PROTOCOL_V311);
    if (!options.userName.empty()) {
        int rc = mosquitto_username_pw_set(mosq, options.userName.c_str(),
                                           options.password.empty() ? nullptr : options.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return giveUp("cannot set the credentials: " + LibraryError(rc));
    }
    if (options.tls) {
        const MqttTls& tls = *options.tls;
        // The library takes null, not an empty string, as "not given". It needs caFile or caPath,
        // and takes certFile and keyFile only as a pair.
        auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        int rc = mosquitto_tls_set(mosq, orNull(tls.caFile), orNull(tls.caPath), orNull(tls.certFile),
                                   orNull(tls.keyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return giveUp("cannot set up TLS: " + LibraryError(rc));
        mosquitto_tls_insecure_set(mosq, !tls.verifyHostName);
    }
    mosquitto_connect_callback_set(mosq, &Impl::OnConnect);
    mosquitto_disconnect_callback_set(mosq, &Impl::OnDisconnect);
    mosquitto_message_callback_set(mosq, &Impl::OnMessage);

    {
        std::lock_guard lock(m_impl->mutex);
        // Must be set before the network thread starts, because OnConnect ignores an answer in any
        // other phase.
        m_impl->phase = Impl::Phase::Connecting;
        m_impl->connectError.clear();
        m_impl->disconnectRequested = false;
        // Catches an abort that came while this call waited for lifecycleMutex or prepared the
        // handle; a later one is caught by the wait below.
        if (m_impl->abortConnect) {
            m_impl->phase = Impl::Phase::Idle;
            mosquitto_destroy(mosq);
            return Fail(where + ": connecting was cancelled");
        }
    }
    // Asynchronous, so that the whole attempt (socket, TLS, the broker's
    // answer) is bounded by the time-out and can be cut short by Disconnect.
    int rc = mosquitto_connect_async(mosq, options.host.c_str(), options.port, options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::string error = "cannot connect to " + where + ": " + LibraryError(rc);
        {
            std::lock_guard lock(m_impl->mutex);
            m_impl->phase = Impl::Phase::Idle;
        }
        return giveUp(std::move(error));
    }
    {
        std::lock_guard lock(m_impl->mutex);
        // From here TearDown frees the handle. It is stored before the loop starts because a
        // handler may publish as soon as phase is Connected.
        m_impl->handle = mosq;
    }
    rc = mosquitto_loop_start(mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_impl->TearDown();
        return Fail("cannot start the MQTT network thread: " + LibraryError(rc));
    }

    std::unique_lock lock(m_impl->mutex);
    // The predicate is tested before the first wait, so an answer that is already in is not
    // missed. The result is false only when the time ran out with phase still Connecting and no
    // abort.
    bool answered = m_impl->changed.wait_for(lock, options.connectTimeout, [&] {
        return m_impl->phase != Impl::Phase::Connecting || m_impl->abortConnect;
    });
    // If the broker accepted but an abort came before this thread woke, the abort wins and the new
    // session is torn down.
    if (answered && !m_impl->abortConnect && m_impl->phase == Impl::Phase::Connected) return Ok();
    std::string error = m_impl->abortConnect ? "connecting was cancelled"
                        : answered           ? m_impl->connectError
                                             : "no answer from the broker within " +
                                         std::to_string(options.connectTimeout.count()) + " ms";
    // TearDown locks `mutex` itself and joins a thread whose callbacks lock it too.
    lock.unlock();
    m_impl->TearDown();
    return Fail(where + ": " + error);
}

Status MqttClient::Disconnect() {
    if (m_impl->OnNetworkThread()) return Fail("Disconnect cannot be called from an MQTT handler");
    // A waiting Connect holds lifecycleMutex, so without the abort the next line could block for
    // the rest of its time-out.
    m_impl->AbortConnect();
    std::lock_guard lifecycle(m_impl->lifecycleMutex);
    mosquitto* mosq;
    bool wasConnected;
    {
        std::lock_guard lock(m_impl->mutex);
        mosq = m_impl->handle;
        wasConnected = m_impl->phase == Impl::Phase::Connected;
        // phase stays Connected here so that OnDisconnect tells the handler, with `requested`
        // true. Going straight to TearDown would set Idle first and the handler would hear
        // nothing.
        m_impl->disconnectRequested = true;
    }
    // The network thread sends the DISCONNECT, reports it and ends.
    if (mosq != nullptr && wasConnected) mosquitto_disconnect(mosq);
    // Waits until the thread has ended, so the disconnect handler has returned before this method
    // does.
    if (mosq != nullptr) mosquitto_loop_stop(mosq, false);
    m_impl->TearDown();
    // A connection that dropped earlier ends up here too, after its leftover handle was freed.
    if (!wasConnected) return Fail("not connected");
    return Ok();
}

bool MqttClient::IsConnected() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->phase == Impl::Phase::Connected;
}

// The lock is held across the library call because TearDown needs it to take the handle away, so
// the handle cannot be freed meanwhile. The call does not wait for the broker: an id means the
// request was handed over, not granted. Unsubscribe and Publish work the same way.
Result<int> MqttClient::Subscribe(std::string_view topicFilter, int qos) {
    const std::string topic(topicFilter);
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->phase != Impl::Phase::Connected) return Fail("not connected");
    int mid = 0;
    int rc = mosquitto_subscribe(m_impl->handle, &mid, topic.c_str(), qos);
    if (rc != MOSQ_ERR_SUCCESS) return Fail("cannot subscribe to \"" + topic + "\": " + LibraryError(rc));
    return mid;
}

Result<int> MqttClient::Unsubscribe(std::string_view topicFilter) {
    const std::string topic(topicFilter);
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->phase != Impl::Phase::Connected) return Fail("not connected");
    int mid = 0;
    int rc = mosquitto_unsubscribe(m_impl->handle, &mid, topic.c_str());
    if (rc != MOSQ_ERR_SUCCESS) return Fail("cannot unsubscribe from \"" + topic + "\": " + LibraryError(rc));
    return mid;
}

Result<int> MqttClient::Publish(std::string_view topic, files::ByteView payload, int qos, bool retain) {
    const std::string name(topic);
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->phase != Impl::Phase::Connected) return Fail("not connected");
    int mid = 0;
    int rc = mosquitto_publish(m_impl->handle, &mid, name.c_str(), static_cast<int>(payload.size()),
                               payload.data(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) return Fail("cannot publish to \"" + name + "\": " + LibraryError(rc));
    return mid;
}

}  // namespace platform::net
