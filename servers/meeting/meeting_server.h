#pragma once
// MeetingServer: the MQTT side of the meeting server. It keeps one
// connection to the broker, answers every room's RPC requests on the room's
// response topic, tracks the members' alive messages and pushes the room's
// channel status after every change.
//
// Behaviour on the wire:
// - Subscribes "kavrin/<app id>/rpc/request/+" and "kavrin/<app id>/rpc/alive"
//   at QoS 0; publishes at QoS 0 without retain.
// - Every readable request gets its method's answer: a refused change (a
//   sharer or host who is not a member, an unknown mode or encoder index, or
//   unreadable data) is answered with the value that stays in force. A change
//   is followed by a channel status push; a successful join always is, so the
//   joining client gets its status at once, right after its join answer
//   {"method":1,"data":{"id":<id>,"joinNum":<n>},"status":0} (a client sets
//   its meeting up on that answer, so the answer must come first). The
//   member-limit refusal is {"method":1,"data":{"id":<refused id>},"status":1}
//   and changes nothing.
// - A request for a room that does not exist is answered with a channel
//   status whose "user" list is empty: whoever asked is not in a meeting.
//   (A quit there is answered with an empty list of leavers.)
// - Requests whose envelope cannot be read (not JSON, no method, a join
//   without an id) are logged and dropped; there is nobody to answer.
// - The channel status is pushed as {"method":3,"data":{...}} with "user",
//   "channelModel", "shareId", "masterId", "videoEncode", "resources" and
//   "whiteBoardId". Removals (quit or alive time-out) are also announced as a
//   quit answer listing the ids that left.
// - The requests carry no sender, so who may ask for a change cannot be
//   checked here; the broker's access rules decide who can publish.
//
// Connection: Start() returns at once; a supervisor thread connects, retries
// every `retryDelay` while the broker is unreachable, reconnects by itself
// when the connection drops and subscribes again each time. Room state
// survives reconnections, and every member's alive time-out restarts after
// one (their alive messages could not arrive meanwhile). The same thread
// sweeps alive time-outs every `sweepInterval` while connected.
//
// State file: with `stateFile` set, the rooms are written to it (atomically,
// so a crash leaves the old or the new content) after every change, and read
// back by Start(), so that a restarted server goes on with its meetings and
// never tells a member that its room is empty. The file also names the broker
// and the app id it belongs to; a file of another broker or app id is not
// loaded (it is replaced at the first change). An unreadable file is moved
// aside to FILE + ".unreadable" and the server starts without rooms.
//
// Logging: one line per request, per removal and per connection event, to the
// log sink (stderr by default). The password is never logged.
//
// Thread rule: Start, Stop and the destructor from one owning thread; Rooms()
// and AddResource from any thread. Requests are handled on the MQTT network
// thread, sweeps on the supervisor thread; one mutex orders every change with
// its publication, so pushes leave in the order the changes were made.
// Ownership: owns its MQTT client, its threads and the room state; the
// destructor stops the server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/mqtt_client.h"
#include "servers/meeting/room_state.h"
#include "servers/meeting/rpc_messages.h"

namespace servers::meeting {

struct ServerSettings {
    std::string brokerHost = "127.0.0.1";
    int brokerPort = 1883;
    std::string userName;  // empty: connect without credentials
    std::string password;  // never logged
    std::string appId{kDefaultAppId};
    int memberLimit = 5;  // at least 1
    std::chrono::milliseconds aliveTimeout{45000};
    std::chrono::milliseconds retryDelay{2000};
    std::chrono::milliseconds sweepInterval{1000};
    std::string clientId;  // empty: "meeting-" + process id (at most 23 characters)
    std::string stateFile;  // empty: the rooms are not kept across restarts
};

class MeetingServer {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // Precondition: settings.memberLimit >= 1, settings.aliveTimeout > 0.
    // `log` defaults to stderr; `clock` to the steady clock.
    explicit MeetingServer(ServerSettings settings, LogSink log = {}, RoomState::Clock clock = {});
    ~MeetingServer();
    MeetingServer(const MeetingServer&) = delete;
    MeetingServer& operator=(const MeetingServer&) = delete;

    // Restores the rooms from the state file, then starts the supervisor
    // thread. Precondition: not started yet.
    void Start();
    // Disconnects and joins the threads; idempotent.
    void Stop();

    bool IsConnected() const { return m_client.IsConnected(); }
    // The rooms, for a side that reads them (an HTTP API). Changes that the
    // room should hear about go through the members below.
    RoomState& Rooms() { return m_rooms; }
    // Lists a shared file in a room and pushes the new channel status; false
    // when the room does not exist or already lists that url.
    bool AddResource(const std::string& room, const ShareResource& resource);

private:
    void Run();
    // Connects and subscribes; false (logged) when that failed.
    bool ConnectOnce();
    void WaitFor(std::chrono::milliseconds delay);
    void OnMessage(const platform::net::MqttMessage& message);
    void OnDisconnect(const platform::net::MqttDisconnect& event);
    void HandleRequest(const std::string& room, std::string_view text);
    void Sweep();
    void LoadState();
    // Precondition: m_orderMutex held, so that writes leave in change order.
    void SaveState();
    // Precondition: m_orderMutex held.
    void Publish(const std::string& room, const std::string& text);
    void PushStatus(const std::string& room, const Outcome& outcome);
    // Precondition: m_orderMutex held. Saves the state when it changed.
    void Changed(const Outcome& outcome);
    // The broker the state file belongs to, "HOST:PORT".
    std::string StateOwner() const;
    void Log(const std::string& line) const;

    const ServerSettings m_settings;
    const Topics m_topics;
    const LogSink m_log;
    RoomState m_rooms;

    // Orders each change of the rooms with the publication of its answers.
    std::mutex m_orderMutex;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;  // guarded by m_mutex
    bool m_lost = false;      // guarded by m_mutex; the connection dropped
    std::atomic<bool> m_done{false};

    platform::net::MqttClient m_client;
    std::thread m_thread;
};

}  // namespace servers::meeting
