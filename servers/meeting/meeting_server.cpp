/*
 * Keeps the rooms in step with what is said on the broker. A supervisor thread runs Run, which
 * connects, subscribes, sweeps out silent members and reconnects; the MQTT client calls OnMessage,
 * which hands requests to HandleRequest. Requests, sweeps and AddResource share one pattern: take
 * m_orderMutex, change m_rooms, save the state file, then publish the answer and, where something
 * changed, the status. The separate m_mutex guards just the stop and connection-lost flags that
 * wake the supervisor. Start must load the saved rooms before the thread exists, and Stop has to
 * interrupt a connection attempt before it can join.
 */
#include "servers/meeting/meeting_server.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_write.h"
#include "platform/files/bounded_json.h"

namespace servers::meeting {

using platform::files::Result;
using platform::files::Status;
using Json = nlohmann::json;

namespace {

using namespace std::chrono_literals;

// Lines come from the network thread, the supervisor and callers of AddResource. The static mutex
// is shared by all servers of the process, and the flush makes a line visible at once even when
// stderr was given a buffer.
void WriteToStderr(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "meeting-server: %s\n", line.c_str());
    std::fflush(stderr);
}

// Ids 3 and 7 give "[3,7]"; an empty list gives "[]".
std::string IdList(const std::vector<std::uint32_t>& ids) {
    std::string text;
    for (std::uint32_t id : ids) {
        if (!text.empty()) text += ",";
        text += std::to_string(id);
    }
    return "[" + text + "]";
}

// An outcome without a status means that the room does not exist after the call, for instance
// because its last member left.
std::string MemberCount(const Outcome& outcome) {
    if (!outcome.status) return "room closed";
    return std::to_string(outcome.status->users.size()) + " members";
}

}  // namespace

// The settings parameter is moved from first, so the later initialisers read m_settings; that
// works because m_settings is declared before them. The handlers capture this, which is one reason
// why the class cannot be copied.
MeetingServer::MeetingServer(ServerSettings settings, LogSink log, RoomState::Clock clock)
    : m_settings(std::move(settings)),
      m_topics(m_settings.appId),
      m_log(log ? std::move(log) : LogSink(WriteToStderr)),
      m_rooms(RoomSettings{m_settings.memberLimit, m_settings.aliveTimeout}, std::move(clock)) {
    m_client.SetMessageHandler([this](const platform::net::MqttMessage& message) { OnMessage(message); });
    m_client.SetDisconnectHandler([this](const platform::net::MqttDisconnect& event) { OnDisconnect(event); });
}

MeetingServer::~MeetingServer() { Stop(); }

// m_stopping is not cleared anywhere, so an object is good for one run: after Stop, a second Start
// would leave Run at once.
void MeetingServer::Start() {
    assert(!m_thread.joinable());
    LoadState();
    m_thread = std::thread([this] {
        Run();
        m_done = true;
        m_wake.notify_all();
    });
}

// The join at the end makes the thread unjoinable, so a second call, such as the destructor's
// after an explicit Stop, returns on the first line.
void MeetingServer::Stop() {
    if (!m_thread.joinable()) return;
    {
        // Set under the mutex, so that the supervisor cannot test the flag, miss this change and
        // then sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A Disconnect also cuts short a Connect in progress; repeated in case the
    // supervisor was about to start one when the first arrived.
    while (!m_done) {
        (void)m_client.Disconnect();
        // m_done is set without m_mutex, so its notification can slip in just before this wait;
        // the 20 ms bound covers that and sets the pace of the repeated Disconnect.
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, 20ms, [this] { return m_done.load(); });
    }
    m_thread.join();
}

// Sleeps between two sweeps, but ends early on a stop or a lost connection, so that neither has to
// wait for the sweep interval.
void MeetingServer::WaitFor(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, delay, [this] { return m_stopping || m_lost; });
}

bool MeetingServer::ConnectOnce() {
    platform::net::MqttConnectOptions options;
    options.host = m_settings.brokerHost;
    options.port = m_settings.brokerPort;
    // A broker drops an existing client when another connects with the same id; the process id
    // keeps two servers on one machine apart.
    options.clientId =
        m_settings.clientId.empty() ? "meeting-" + std::to_string(::getpid()) : m_settings.clientId;
    options.userName = m_settings.userName;
    options.password = m_settings.password;
    // With a clean session the broker forgets the subscriptions of the last connection, which is
    // why they are made anew on each connect.
    options.cleanSession = true;
    options.keepAliveSeconds = 30;
    options.protocol = platform::net::MqttProtocol::V31;
    options.connectTimeout = 5s;
    {
        // Cleared before Connect, not after: a connection that drops right after it was made sets
        // the flag again, and clearing it later would wipe out that news.
        std::lock_guard lock(m_mutex);
        m_lost = false;
    }
    Status connected = m_client.Connect(options);
    if (!connected) {
        Log("cannot connect to the broker: " + connected.error() + "; retrying in " +
            std::to_string(m_settings.retryDelay.count()) + " ms");
        return false;
    }
    // Both subscriptions or none: if one fails, the connection is given up, so that Run sees a
    // disconnected client and starts over instead of serving without requests or without alive
    // messages.
    for (const std::string& topic : {m_topics.RequestFilter(), m_topics.AliveTopic()}) {
        Result<int> subscribed = m_client.Subscribe(topic, 0);
        if (!subscribed) {
            Log("cannot subscribe to " + topic + ": " + subscribed.error());
            (void)m_client.Disconnect();
            return false;
        }
    }
    // Has to come before the next Sweep, which runs on this same thread: after an outage of 60 s
    // with a time-out of 45 s, that sweep would otherwise remove members who were talking all
    // along.
    m_rooms.ForgiveSilence();
    Log("connected to the broker " + options.host + ":" + std::to_string(options.port) + " as " +
        options.clientId + ", listening on " + m_topics.RequestFilter());
    return true;
}

// One round is connect if needed, sleep, sweep. The connection is tested again after the sleep,
// since a loss is one of the things that end it.
void MeetingServer::Run() {
    auto stopping = [this] {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    };
    while (!stopping()) {
        if (!m_client.IsConnected()) {
            if (!ConnectOnce()) {
                if (stopping()) break;
                std::unique_lock lock(m_mutex);
                // Waits for a stop alone. WaitFor would also return on m_lost, and a flag set
                // meanwhile would cut short the pause between two attempts.
                m_wake.wait_for(lock, m_settings.retryDelay, [this] { return m_stopping; });
                continue;
            }
        }
        WaitFor(m_settings.sweepInterval);
        // Without a connection, silence says nothing about the members, and the removals could not
        // be announced.
        if (m_client.IsConnected()) Sweep();
    }
    (void)m_client.Disconnect();
}

// Only wakes the supervisor; the reconnecting is done by Run. A disconnect that this side asked
// for needs no such wake-up.
void MeetingServer::OnDisconnect(const platform::net::MqttDisconnect& event) {
    if (event.requested) return;
    Log("lost the broker connection (" + event.reason + "); reconnecting");
    {
        std::lock_guard lock(m_mutex);
        m_lost = true;
    }
    m_wake.notify_all();
}

// All rooms share the one alive topic, so there the room comes from the message body; for a
// request it comes from the topic. Other topics are ignored.
void MeetingServer::OnMessage(const platform::net::MqttMessage& message) {
    if (message.topic == m_topics.AliveTopic()) {
        // Alive messages are not requests: they only keep their sender in
        // the room, and a sender that is no member is ignored.
        Result<AliveMessage> alive = ParseAlive(message.Text());
        if (alive) (void)m_rooms.Alive(alive->roomCode, alive->id);
        return;
    }
    if (std::optional<std::string> room = m_topics.RoomOfRequest(message.topic)) {
        HandleRequest(*room, message.Text());
    }
}

// A failed send is logged and not repeated, and the change behind it stays. A client that missed
// an answer can still ask for the channel status.
void MeetingServer::Publish(const std::string& room, const std::string& text) {
    Result<int> sent = m_client.Publish(m_topics.ResponseTopic(room), text, 0, false);
    if (!sent) Log(room + ": answer lost: " + sent.error());
}

// Says nothing when nothing changed, nor when the room closed with its last member and has no
// status left.
void MeetingServer::PushStatus(const std::string& room, const Outcome& outcome) {
    if (outcome.changed && outcome.status) Publish(room, StatusAnswer(outcome.status));
}

void MeetingServer::Changed(const Outcome& outcome) {
    if (outcome.changed) SaveState();
}

// Parsing needs no lock. From the lock on, every path keeps it until it has published, so a sweep
// cannot slip its own messages between a join answer and the status that follows.
void MeetingServer::HandleRequest(const std::string& room, std::string_view text) {
    Result<RpcRequest> request = ParseRequest(text);
    if (!request) {
        Log(room + ": unreadable request dropped: " + request.error());
        return;
    }
    const Json& data = request->data;
    std::lock_guard order(m_orderMutex);

    // The answer of methods 4 to 7 for a room that does not exist.
    auto noRoom = [&] {
        Log(room + ": method " + std::to_string(request->method) + " for a room that does not exist");
        Publish(room, StatusAnswer(std::nullopt));
    };
    // Unreadable change data is answered like a refused change.
    auto unchanged = [&](const std::string& error) {
        Log(room + ": method " + std::to_string(request->method) + " refused: " + error);
        // Carries the room's present status, so the code after it answers with the values in
        // force; in a room that does not exist the status is empty and leads to noRoom.
        return Outcome{false, m_rooms.Status(room)};
    };
    auto verdict = [](const Outcome& outcome) { return outcome.changed ? "changed" : "unchanged"; };

    switch (static_cast<RpcMethod>(request->method)) {
        case RpcMethod::JoinChannel: {
            Result<JoinRequest> join = ReadJoin(data);
            if (!join) {
                Log(room + ": unreadable join dropped: " + join.error());
                return;
            }
            JoinOutcome joined = m_rooms.Join(room, *join);
            if (joined.result == JoinResult::Full) {
                Log(room + ": join " + std::to_string(join->id) + " refused, member limit " +
                    std::to_string(m_settings.memberLimit) + " reached");
                Publish(room, JoinRefusal(join->id));
                return;
            }
            Log(room + ": join " + std::to_string(join->id) + (join->isMaster ? " (master)" : "") +
                (joined.result == JoinResult::Rejoined ? " again" : "") + " -> joinNum " +
                std::to_string(joined.joinNum) + ", host " + std::to_string(joined.outcome.status->masterId) +
                ", " + MemberCount(joined.outcome));
            // Saved before the answer goes out, so a crash after the answer does not forget a
            // member who was told of joining. Unlike the other methods this does not look at the
            // changed flag, so a repeated join is written too.
            SaveState();
            Publish(room, JoinAnswer(join->id, joined.joinNum));
            Publish(room, StatusAnswer(joined.outcome.status));
            return;
        }
        case RpcMethod::QuitChannel: {
            Result<std::vector<std::uint32_t>> ids = ReadIdList(data);
            if (!ids) {
                Log(room + ": unreadable quit: " + ids.error());
                Publish(room, QuitAnswer({}));
                return;
            }
            // The answer names those who really left, not those who were asked for: a quit of 42
            // gives [42] the first time and [] when it is repeated.
            QuitOutcome quit = m_rooms.Quit(room, *ids);
            Changed(quit.outcome);
            Log(room + ": quit " + IdList(*ids) + " -> left " + IdList(quit.left) + ", " + MemberCount(quit.outcome));
            Publish(room, QuitAnswer(quit.left));
            PushStatus(room, quit.outcome);
            return;
        }
        case RpcMethod::ChannelStatus: {
            std::optional<ChannelStatus> status = m_rooms.Status(room);
            Log(room + ": channel status" + (status ? "" : " of a room that does not exist"));
            Publish(room, StatusAnswer(status));
            return;
        }
        case RpcMethod::ChannelModelChange: {
            Result<ModeChange> change = ReadModeChange(data);
            Outcome outcome = change ? m_rooms.SetMode(room, change->channelModel, change->shareId)
                                     : unchanged(change.error());
            // From here on the status is known to be there, and the lines below read it without a
            // further test.
            if (!outcome.status) return noRoom();
            Changed(outcome);
            Log(room + ": mode " + (change ? std::to_string(change->channelModel) : "?") + " -> " +
                verdict(outcome) + ", mode " + std::to_string(outcome.status->channelModel) + ", sharer " +
                std::to_string(outcome.status->shareId));
            Publish(room, ModeAnswer(outcome.status->channelModel, outcome.status->shareId));
            PushStatus(room, outcome);
            return;
        }
        // These three take one number and answer with one number, the value in force afterwards:
        // with 42 as host, a request for the stranger 99 is answered with 42.
        case RpcMethod::ShareChange:
        case RpcMethod::MasterChange:
        case RpcMethod::VideoEncode: {
            const auto method = static_cast<RpcMethod>(request->method);
            Outcome outcome;
            const char* what = "";
            if (method == RpcMethod::VideoEncode) {
                what = "video encode";
                Result<int> index = ReadInt(data);
                outcome = index ? m_rooms.SetVideoEncode(room, *index) : unchanged(index.error());
            } else {
                what = method == RpcMethod::ShareChange ? "sharer" : "host";
                Result<std::uint32_t> id = ReadId(data);
                outcome = !id                                 ? unchanged(id.error())
                          : method == RpcMethod::ShareChange ? m_rooms.SetSharer(room, *id)
                                                             : m_rooms.SetHost(room, *id);
            }
            if (!outcome.status) return noRoom();
            Changed(outcome);
            // 64 bits hold an encoder index as well as any 32-bit id, including those above
            // 2147483647.
            const std::int64_t value = method == RpcMethod::VideoEncode ? outcome.status->videoEncode
                                       : method == RpcMethod::ShareChange ? outcome.status->shareId
                                                                          : outcome.status->masterId;
            Log(room + ": " + what + " " + Describe(data) + " -> " + verdict(outcome) + ", now " +
                std::to_string(value));
            Publish(room, ValueAnswer(method, value));
            PushStatus(room, outcome);
            return;
        }
        default:
            Log(room + ": method " + std::to_string(request->method) + " is not served; dropped");
            return;
    }
}

// One save covers all the rooms of a sweep and comes before the first announcement. A room whose
// last member timed out gets the quit answer but no status.
void MeetingServer::Sweep() {
    std::lock_guard order(m_orderMutex);
    std::vector<Expiry> expired = m_rooms.ExpireSilent();
    if (!expired.empty()) SaveState();
    for (const Expiry& expiry : expired) {
        Log(expiry.room + ": alive time-out, removed " + IdList(expiry.left) + ", " + MemberCount(expiry.outcome));
        Publish(expiry.room, QuitAnswer(expiry.left));
        PushStatus(expiry.room, expiry.outcome);
    }
}

// Takes the same lock as requests and sweeps, so an HTTP thread's status push keeps its place
// among theirs.
bool MeetingServer::AddResource(const std::string& room, const ShareResource& resource) {
    std::lock_guard order(m_orderMutex);
    Outcome outcome = m_rooms.AddResource(room, resource);
    Changed(outcome);
    if (outcome.changed) {
        Log(room + ": file listed: " + resource.fileName);
        PushStatus(room, outcome);
    }
    return outcome.changed;
}

// The state file's own bounds: far above any real server's rooms (a room of
// five members with a hundred files is about 20 KB), and as deep as it is
// written.
constexpr platform::files::JsonLimits kStateLimits{.maxBytes = 256 * 1024 * 1024, .maxDepth = 8};

std::string MeetingServer::StateOwner() const {
    return m_settings.brokerHost + ":" + std::to_string(m_settings.brokerPort);
}

// Runs without m_orderMutex, which is fine only while the supervisor thread does not exist yet.
void MeetingServer::LoadState() {
    const std::filesystem::path path = m_settings.stateFile;
    if (path.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        Log("no state file " + path.string() + " yet; starting without rooms");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // Renaming keeps the old content for inspection; left in place, it would be overwritten by the
    // next SaveState.
    auto refuse = [&](const std::string& why) {
        std::filesystem::path aside = path;
        aside += ".unreadable";
        std::filesystem::rename(path, aside, ec);
        Log("state file " + path.string() + " is unreadable (" + why + "); moved to " + aside.string() +
            ", starting without rooms");
    };
    if (!in) return refuse("cannot read it");
    Result<Json> saved = platform::files::ParseJson<Json>(content.str(), kStateLimits);
    if (!saved) return refuse(saved.error());
    if (!saved->is_object() || !saved->contains("rooms")) return refuse("no \"rooms\"");
    const std::string broker = saved->value("broker", "");
    const std::string appId = saved->value("appId", "");
    if (broker != StateOwner() || appId != m_settings.appId) {
        Log("state file " + path.string() + " belongs to broker " + broker + ", app id " + appId +
            "; starting without rooms");
        return;
    }
    Status loaded = m_rooms.LoadRooms((*saved)["rooms"]);
    if (!loaded) return refuse(loaded.error());
    Log("restored " + std::to_string(m_rooms.RoomCount()) + " rooms from " + path.string());
}

// Writes all rooms each time, not just the changed one. A failure is logged and the service goes
// on; the next change tries again with the full state.
void MeetingServer::SaveState() {
    if (m_settings.stateFile.empty()) return;
    const std::filesystem::path path = m_settings.stateFile;
    Json state;
    state["broker"] = StateOwner();
    state["appId"] = m_settings.appId;
    state["rooms"] = m_rooms.SaveRooms();
    std::error_code ec;
    // A bare file name has no parent path and needs no folder. The error code is not looked at,
    // because a missing folder shows up as a failed write just below.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // Compact output. The replace handler matters: a nickname with broken UTF-8 would otherwise
    // make dump throw, while here the bad bytes become replacement characters.
    Status written = platform::files::WriteFileAtomic(
        path, state.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!written) Log("cannot write the state file " + path.string() + ": " + written.error());
}

void MeetingServer::Log(const std::string& line) const { m_log(line); }

}  // namespace servers::meeting
