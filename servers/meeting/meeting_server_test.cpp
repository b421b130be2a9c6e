/*
 * Tests the server from the outside, over a real Mosquitto broker that each test starts for
 * itself. Peer plays the clients of one room: it publishes requests and alive messages and queues
 * what comes back, and Next walks through that queue with a cursor. The first tests run
 * MeetingServer inside the test process and read its log through LogLines; the later ones start
 * the executable through ServerProcess and check exit codes, the log file and restarts. Waiting is
 * done by polling or condition variables up to a bound, and StatusOnceServing is the usual first
 * step, because requests sent before the server subscribed are lost.
 */
#include "servers/meeting/meeting_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "testing/net/mosquitto_broker.h"

namespace servers::meeting {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using platform::net::MqttClient;
using platform::net::MqttConnectOptions;
using platform::net::MqttMessage;

// An upper limit, not a delay: the waits return as soon as the awaited thing happens, so a
// generous value costs time only in a failing test.
constexpr auto kBound = 10s;
// A process started afresh may take longer on a loaded machine.
constexpr auto kStartBound = 30s;
constexpr const char* kAppId = "testapp";

// A client of one room as the test plays it: publishes requests and alive
// messages, and keeps every answer the room's response topic carried.
class Peer {
public:
    // The handler runs outside the test's own thread, hence the lock. Parsing with exceptions off
    // turns bad text into a discarded value, which is stored like the rest and passed over by Next
    // because it is no object.
    Peer(const fixtures::MosquittoBroker& broker, std::string room, std::string clientId)
        : m_broker(broker), m_room(std::move(room)), m_clientId(std::move(clientId)), m_topics(kAppId) {
        m_client.SetMessageHandler([this](const MqttMessage& message) {
            Json parsed = Json::parse(message.Text(), nullptr, false);
            std::lock_guard lock(m_mutex);
            m_answers.push_back(std::move(parsed));
            m_changed.notify_all();
        });
    }

    // (Re)connects and subscribes the room's response topic.
    ::testing::AssertionResult Connect(const std::string& user = "", const std::string& password = "") {
        MqttConnectOptions options;
        options.host = m_broker.host();
        options.port = m_broker.port();
        options.clientId = m_clientId;
        options.userName = user;
        options.password = password;
        options.connectTimeout = 5s;
        // Lets the same peer connect again, for example after the broker was restarted; answers
        // queued before that stay in m_answers.
        if (m_client.IsConnected()) (void)m_client.Disconnect();
        platform::files::Status connected = m_client.Connect(options);
        if (!connected) return ::testing::AssertionFailure() << connected.error();
        // The response topic belongs to the room, not to one client, so a peer sees the answers to
        // everybody's requests there.
        auto subscribed = m_client.Subscribe(m_topics.ResponseTopic(m_room), 0);
        if (!subscribed) return ::testing::AssertionFailure() << subscribed.error();
        return ::testing::AssertionSuccess();
    }

    // A failed ASSERT leaves just this helper, not the calling test; the test then fails at its
    // next missing answer.
    void Request(const std::string& text) {
        ASSERT_TRUE(m_client.Publish(m_topics.RequestTopic(m_room), text, 0, false));
    }
    void Request(std::uint32_t method, const Json& data) {
        Request(Json{{"method", method}, {"data", data}}.dump(2));
    }
    // The room code goes into the body because the alive topic is the same for all rooms.
    void Alive(std::uint32_t id) {
        const std::string text = Json{{"id", id}, {"roomCode", m_room}}.dump(2);
        ASSERT_TRUE(m_client.Publish(m_topics.AliveTopic(), text, 0, false));
    }

    // The next answer of `method` after the last one returned; none when
    // nothing came within `bound`.
    std::optional<Json> Next(std::uint32_t method, std::chrono::milliseconds bound = kBound) {
        // Answers of other methods that are passed on the way are skipped for good. With 1, 3, 1,
        // 3 in the queue, Next(1), Next(1), Next(3) returns the last one, and the first status
        // cannot be fetched any more. Calls therefore have to follow the order in which the
        // answers are sent.
        std::unique_lock lock(m_mutex);
        std::optional<Json> found;
        m_changed.wait_for(lock, bound, [&] {
            // The cursor keeps its place between wake-ups, so each new message goes on from where
            // the last look ended.
            for (; m_cursor < m_answers.size(); ++m_cursor) {
                const Json& answer = m_answers[m_cursor];
                if (answer.is_object() && answer.value("method", 0u) == method) {
                    found = answer;
                    ++m_cursor;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Asks for the channel status until the server answers: it may still be
    // connecting, and requests sent before it subscribed are lost.
    std::optional<Json> StatusOnceServing() {
        // Starts with an empty queue, so that a status from before, say from before a restart, is
        // not taken for a sign that the server is serving now.
        Drain();
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            // After a broker restart the peer has lost its connection too and may need several
            // attempts.
            if (!m_client.IsConnected() && !Connect()) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            // The server does not read the data of a status request, so the 1 is arbitrary.
            Request(3, 1);
            // Hands back the "data" part alone, while Next gives the whole message. A slow server
            // may answer several of the repeated requests, which is why some callers drain the
            // queue afterwards.
            if (std::optional<Json> status = Next(3, 300ms)) return (*status)["data"];
        }
        return std::nullopt;
    }

    // Skips whatever arrived so far.
    void Drain() {
        // Moves the cursor and keeps the messages; later calls of Next see just what arrives from
        // now on.
        std::lock_guard lock(m_mutex);
        m_cursor = m_answers.size();
    }

private:
    // A reference, so the broker has to outlive the peer; the tests declare it first. Host and
    // port are read anew at each Connect.
    const fixtures::MosquittoBroker& m_broker;
    const std::string m_room;
    const std::string m_clientId;
    const Topics m_topics;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_answers;  // guarded by m_mutex
    std::size_t m_cursor = 0;     // guarded by m_mutex
    // Declared last and so destroyed first, before the mutex and the queue that its message
    // handler uses.
    MqttClient m_client;
};

// Collects the server's log lines.
class LogLines {
public:
    // The sink points back to this object, so a test declares its LogLines before the server that
    // writes to it.
    MeetingServer::LogSink Sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - m_start);
            m_lines.push_back(std::to_string(ms.count()) + " ms: " + line);
            m_added.notify_all();
        };
    }
    // Waits up to `bound` for a line holding `part`.
    bool WaitFor(const std::string& part, std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(m_mutex);
        // Searches all lines from the start at each wake-up, so a line logged before the call
        // counts as well.
        return m_added.wait_for(lock, bound, [&] {
            return std::any_of(m_lines.begin(), m_lines.end(),
                               [&](const std::string& line) { return line.find(part) != std::string::npos; });
        });
    }
    bool Contains(const std::string& part) {
        std::lock_guard lock(m_mutex);
        for (const std::string& line : m_lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Used as the message of failing checks, with the time of each line since the test began.
    std::string All() {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const std::string& line : m_lines) all += line + "\n";
        return all;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::vector<std::string> m_lines;  // guarded by m_mutex
};

// Retries and sweeps are made quick to keep the tests short. The alive time-out stays at 45 s
// unless a test changes it, so peers that send no alive messages are not removed during the test.
ServerSettings SettingsFor(const fixtures::MosquittoBroker& broker) {
    ServerSettings settings;
    settings.brokerHost = broker.host();
    settings.brokerPort = broker.port();
    settings.appId = kAppId;
    settings.retryDelay = 200ms;
    settings.sweepInterval = 50ms;
    settings.clientId = "meeting-test";
    return settings;
}

// The pair {42, 0} becomes id 42, nickname "user42", platform 0, joinNum 0, matching what JoinData
// sends. JSON arrays compare in order, so the members have to be listed in the order in which the
// server reports them.
Json UserList(std::initializer_list<std::pair<std::uint32_t, int>> idsAndNumbers) {
    Json users = Json::array();
    for (auto [id, joinNum] : idsAndNumbers) {
        users.push_back({{"id", id}, {"nickName", "user" + std::to_string(id)}, {"platform", 0}, {"joinNum", joinNum}});
    }
    return users;
}

Json JoinData(std::uint32_t id, bool isMaster = false) {
    return {{"id", id}, {"nickName", "user" + std::to_string(id)}, {"platform", 0}, {"isMaster", isMaster}};
}

// One meeting from its first join to its last quit. The parts build on each other: the later
// expectations hold only with the members, host and sharer that the earlier requests left behind.
TEST(MeetingServer, AnswersAMeetingsRequestsAndPushesTheStatusAfterEachChange) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    LogLines log;
    MeetingServer server(SettingsFor(broker), log.Sink());
    server.Start();
    Peer peer(broker, "R1", "R1_peer");
    ASSERT_TRUE(peer.Connect());

    // Before anyone joined, the room has nobody in it.
    std::optional<Json> empty = peer.StatusOnceServing();
    ASSERT_TRUE(empty) << log.All();
    EXPECT_EQ(*empty, Json::parse(R"({"user":[]})"));
    // The wait above may have sent more than one status request; a late answer, still with an
    // empty room, must not be mistaken for the push after the join.
    peer.Drain();

    peer.Request(1, JoinData(42, true));
    EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":42,"joinNum":0},"status":0})"));
    std::optional<Json> status = peer.Next(3);
    ASSERT_TRUE(status);
    const Json& first = (*status)["data"];
    // The first member becomes sharer and host without asking for the sharing, and the encoder
    // index starts at 2.
    EXPECT_EQ(first["user"], UserList({{42, 0}}));
    EXPECT_EQ(first["channelModel"], 0);
    EXPECT_EQ(first["shareId"], 42);
    EXPECT_EQ(first["masterId"], 42);
    EXPECT_EQ(first["videoEncode"], 2);
    EXPECT_EQ(first["resources"], Json::array());
    ASSERT_TRUE(first["whiteBoardId"].is_string());
    const std::string board = first["whiteBoardId"];
    EXPECT_FALSE(board.empty());

    // Numbers given as text are read too.
    peer.Request(R"({"method":"1","data":{"id":"43","nickName":"user43","platform":"0","isMaster":false}})");
    EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":43,"joinNum":1},"status":0})"));
    // The joining of 43 is pushed to the whole room, with both members in it.
    status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"]["user"], UserList({{42, 0}, {43, 1}}));

    // The answer is compared in full, while pushed looks at just those fields of the status that
    // the step is about.
    struct Step {
        const char* name;
        std::uint32_t method;
        Json data;
        Json answer;
        std::function<bool(const Json&)> pushed;  // empty: no status follows
    };
    // Each step starts from the state the one before left, so they cannot be reordered: 42 can be
    // dropped as sharer in the removal because step two made it the sharer. In the braces, a plain
    // 42 is a JSON number, {42} is the array [42], and pairs that start with a string form an
    // object.
    const Step steps[] = {
        {"whiteboard by 43", 4, {{"channelModel", 2}, {"shareId", 43}}, {{"channelModel", 2}, {"shareId", 43}},
         [](const Json& s) { return s["channelModel"] == 2 && s["shareId"] == 43; }},
        {"42 shares", 5, 42, 42, [](const Json& s) { return s["channelModel"] == 2 && s["shareId"] == 42; }},
        {"a stranger as host is refused", 6, 99, 42, {}},
        {"43 becomes host", 6, 43, 43, [](const Json& s) { return s["masterId"] == 43; }},
        {"encoder 1", 7, 1, 1, [](const Json& s) { return s["videoEncode"] == 1; }},
        {"encoder 9 is refused", 7, 9, 1, {}},
        {"the host removes 42", 2, {42}, {42},
         [](const Json& s) {
             // The sharer left: sharing falls to the host.
             return s["user"] == UserList({{43, 1}}) && s["shareId"] == 43 && s["masterId"] == 43;
         }},
        {"42 leaving again changes nothing", 2, {42}, Json::array(), {}},
    };
    for (const Step& step : steps) {
        peer.Request(step.method, step.data);
        // The answer is fetched before the push, in the order in which the server publishes them;
        // the other way round, Next(3) would skip the answer.
        std::optional<Json> answer = peer.Next(step.method);
        ASSERT_TRUE(answer) << step.name;
        EXPECT_EQ((*answer)["data"], step.answer) << step.name;
        if (step.pushed) {
            std::optional<Json> pushed = peer.Next(3);
            ASSERT_TRUE(pushed) << step.name;
            EXPECT_TRUE(step.pushed((*pushed)["data"])) << step.name << ": " << pushed->dump();
            // The board was made with the room and has to stay the same through all changes of
            // mode, sharer and host.
            EXPECT_EQ((*pushed)["data"]["whiteBoardId"], board) << step.name;
        }
    }

    // A file listed by the HTTP side reaches the room.
    EXPECT_TRUE(server.AddResource("R1", {"/files/R1/a.pdf", "user43", 43, "a.pdf"}));
    status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"]["resources"],
              Json::parse(R"([{"url":"/files/R1/a.pdf","nickName":"user43","uploader":43,"fileName":"a.pdf"}])"));

    // Garbage is dropped and logged; the server goes on answering.
    peer.Request("not json");
    peer.Request(R"({"method":1,"data":{"nickName":"no id"}})");
    // This readable request comes after the two bad ones and is handled after them, so once it is
    // answered both log lines are there and can be checked without waiting.
    peer.Request(3, 43);
    status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"]["user"], UserList({{43, 1}}));
    EXPECT_TRUE(log.Contains("R1: unreadable request dropped")) << log.All();
    EXPECT_TRUE(log.Contains("R1: unreadable join dropped")) << log.All();

    // The last one out closes the room: its next status is empty again.
    peer.Request(2, {43});
    EXPECT_EQ(peer.Next(2), Json::parse(R"({"method":2,"data":[43]})"));
    // The close is not pushed, since the room has no status left, so it has to be asked for.
    peer.Request(3, 43);
    status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"], Json::parse(R"({"user":[]})"));
    server.Stop();
}

// Three joins for two places, sent without waiting in between. The answers come back in the order
// of the requests, so the third one is the refusal.
TEST(MeetingServer, MemberLimitRefusesWithStatusOneAndKeepsTheMembers) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    ServerSettings settings = SettingsFor(broker);
    settings.memberLimit = 2;
    LogLines log;
    MeetingServer server(settings, log.Sink());
    server.Start();
    Peer peer(broker, "R2", "R2_peer");
    ASSERT_TRUE(peer.Connect());
    ASSERT_TRUE(peer.StatusOnceServing()) << log.All();
    peer.Drain();

    peer.Request(1, JoinData(1));
    peer.Request(1, JoinData(2));
    // Asks to be master as well; the check at the end that 1 is still the host shows that a
    // refused join leaves no trace.
    peer.Request(1, JoinData(3, true));
    EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":1,"joinNum":0},"status":0})"));
    EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":2,"joinNum":1},"status":0})"));
    EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":3},"status":1})"));
    EXPECT_TRUE(log.Contains("R2: join 3 refused, member limit 2 reached")) << log.All();

    // The refused client leaves the way every client does; the others stay.
    peer.Request(2, {3});
    // Member 3 was never in the room, so the list of those who left is empty, but the quit is
    // still answered.
    EXPECT_EQ(peer.Next(2), Json::parse(R"({"method":2,"data":[]})"));
    peer.Drain();
    peer.Request(3, 1);
    std::optional<Json> status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"]["user"], UserList({{1, 0}, {2, 1}}));
    EXPECT_EQ((*status)["data"]["masterId"], 1);
}

// Of two members one goes on sending alive messages; the other has to go within the time-out, then
// the first one too once it stops.
TEST(MeetingServer, MembersWhoseAliveMessagesStopAreRemoved) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    ServerSettings settings = SettingsFor(broker);
    // Wide enough for the loop below, which sends an alive message about every 100 ms, and short
    // enough to see both removals within the bound.
    settings.aliveTimeout = 600ms;
    LogLines log;
    MeetingServer server(settings, log.Sink());
    server.Start();
    Peer peer(broker, "R3", "R3_peer");
    ASSERT_TRUE(peer.Connect());
    ASSERT_TRUE(peer.StatusOnceServing()) << log.All();

    peer.Request(1, JoinData(1));
    peer.Request(1, JoinData(2));
    ASSERT_TRUE(peer.Next(1));
    ASSERT_TRUE(peer.Next(1));
    peer.Drain();

    // Only member 1 keeps talking.
    std::optional<Json> removed;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!removed && std::chrono::steady_clock::now() < deadline) {
        peer.Alive(1);
        // Also paces the loop: each turn waits up to 100 ms for the quit answer before the next
        // alive message is sent.
        removed = peer.Next(2, 100ms);
    }
    ASSERT_TRUE(removed) << log.All();
    // Just member 2 may be listed; a 1 in here would mean that its alive messages did not count.
    EXPECT_EQ((*removed)["data"], Json::parse("[2]"));
    EXPECT_TRUE(log.Contains("R3: alive time-out, removed [2]")) << log.All();
    std::optional<Json> status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"]["user"], UserList({{1, 0}}));
    EXPECT_EQ((*status)["data"]["shareId"], 1);

    // Once member 1 falls silent too, the room goes.
    EXPECT_EQ(peer.Next(2), Json::parse(R"({"method":2,"data":[1]})"));
    peer.Drain();
    // The room closed with its last member, so no status was pushed and it has to be asked for.
    peer.Request(3, 1);
    status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"], Json::parse(R"({"user":[]})"));
}

// Takes the broker away three times: before the server's first connection, in the middle of a
// meeting, and just before the server is stopped.
TEST(MeetingServer, WaitsForTheBrokerAndReconnectsByItselfKeepingTheRooms) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    Peer peer(broker, "R4", "R4_peer");
    // A broker that has answered a client is in its main loop: a SIGTERM that
    // arrives earlier can be lost, and Stop would then time out.
    ASSERT_TRUE(peer.Connect());
    platform::files::Status stopped = broker.Stop();
    ASSERT_TRUE(stopped) << stopped.error();
    LogLines log;
    MeetingServer server(SettingsFor(broker), log.Sink());
    server.Start();
    ASSERT_TRUE(log.WaitFor("cannot connect to the broker")) << log.All();
    EXPECT_FALSE(server.IsConnected());

    // The server copied host and port when it was built, so it can find the broker again only at
    // the same address.
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(peer.StatusOnceServing()) << log.All();
    peer.Request(1, JoinData(7, true));
    peer.Request(1, JoinData(8));
    ASSERT_TRUE(peer.Next(1));
    ASSERT_TRUE(peer.Next(1));
    // Mode and sharer are moved away from their starting values, so that the check after the
    // restart can tell kept rooms from newly made ones.
    peer.Request(4, {{"channelModel", 2}, {"shareId", 8}});
    ASSERT_TRUE(peer.Next(4));

    ASSERT_TRUE(broker.Restart());
    std::optional<Json> status = peer.StatusOnceServing();
    ASSERT_TRUE(status) << log.All();
    // Nobody joined again after the restart, so these members can only come from the state that
    // the server kept in memory; no state file is set here.
    EXPECT_EQ((*status)["user"], UserList({{7, 0}, {8, 1}}));
    EXPECT_EQ((*status)["channelModel"], 2);
    EXPECT_EQ((*status)["shareId"], 8);
    EXPECT_EQ((*status)["masterId"], 7);
    EXPECT_TRUE(server.IsConnected()) << log.All();
    EXPECT_TRUE(log.Contains("lost the broker connection")) << log.All();

    // New requests are served on the new connection.
    peer.Request(1, JoinData(9));
    // The join number goes on from the kept members 0 and 1, and the answer proves that the server
    // subscribed again on the new connection.
    EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":9,"joinNum":2},"status":0})")) << log.All();

    // Stopping while the broker is away does not hang on the retry loop.
    ASSERT_TRUE(broker.Stop());
    const auto before = std::chrono::steady_clock::now();
    server.Stop();
    // Well above the retry delay of 200 ms, yet low enough to notice a Stop that waits for the
    // broker.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// The executable: flags, the password file, and a clean exit on SIGTERM.
class ServerProcess {
public:
    // Starts the executable with its stderr sent to a temporary file, which the other methods
    // read. The child has its own copy of args after the fork, so the pointers in argv stay valid
    // until exec. If exec fails, the child ends with 127, which Finish then reports.
    explicit ServerProcess(const std::vector<std::string>& args) {
        char pattern[] = "/tmp/meeting-server-log-XXXXXX";
        const int fd = ::mkstemp(pattern);
        // mkstemp writes the real name over the X characters, so the path is taken after the call.
        m_logPath = pattern;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fd, 2);
            std::vector<char*> argv{const_cast<char*>(MEETING_SERVER_EXECUTABLE)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fd);
    }
    // Ends a process that a failed check left running. A pid that was already waited for has been
    // set to -1, because the system may have given that number to another process.
    ~ServerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove(m_logPath);
    }

    // The exit status after `signal` (0: none sent), or -1 when it did not
    // end within the bound.
    int Finish(int signal) {
        if (signal != 0) ::kill(m_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Polled without blocking, so that a process that hangs makes the test fail at the
            // bound instead of hanging it as well.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A death by signal gives 128 plus its number, as a shell does: SIGKILL, which is
                // 9, gives 137. That keeps it apart from a regular exit code 2.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // Reads the file from the start on each call, so it works while the process is still writing
    // and after it has ended.
    std::string Log() const {
        std::ifstream in(m_logPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits up to the bound for a line holding `part`.
    bool WaitForLog(const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (Log().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Finding the process ended also collects its exit status and drops it, so Finish can no
    // longer report it. Call this before Finish and only where the process should still be
    // running.
    bool IsRunning() {
        if (m_pid <= 0) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
        m_pid = -1;
        return false;
    }
    // Ends it at once, as a crash or an operator's kill -9 would.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_logPath;
};

// Three runs of the program: a complete one against a broker that asks for a password, and two
// with a member limit of 0, once from a file and once from a flag, which have to end by themselves
// with code 2.
TEST(MeetingServerProcess, RunsWithFlagsAndStopsCleanlyOnSigterm) {
    const std::string password = "pr0cess-secret";
    fixtures::MosquittoBroker broker(fixtures::BrokerOptions{{{"meeting", password}}});
    ASSERT_TRUE(broker.Start());
    char folder[] = "/tmp/meeting-server-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string passwordFile = std::string(folder) + "/password";
    // The broker knows the password without the line end, so the answers below come only if the
    // program leaves it out. The unnamed stream is closed at the end of this statement, and the
    // text is in the file before the process starts.
    std::ofstream(passwordFile) << password << "\n";

    {
        // With a limit of 1 the second join must be refused, which shows that the flag reached the
        // rooms.
        ServerProcess process({"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--user", "meeting",
                               "--password-file", passwordFile, "--app-id", kAppId, "--member-limit", "1",
                               "--alive-timeout", "30", "--state", std::string(folder) + "/state.json"});
        Peer peer(broker, "P1", "P1_peer");
        ASSERT_TRUE(peer.Connect("meeting", password));
        ASSERT_TRUE(peer.StatusOnceServing()) << process.Log();
        peer.Request(1, JoinData(5));
        EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":5,"joinNum":0},"status":0})"));
        peer.Request(1, JoinData(6));
        EXPECT_EQ(peer.Next(1), Json::parse(R"({"method":1,"data":{"id":6},"status":1})"));

        EXPECT_EQ(process.Finish(SIGTERM), 0) << process.Log();
        const std::string log = process.Log();
        EXPECT_NE(log.find("P1: join 5 -> joinNum 0"), std::string::npos) << log;
        EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
        // The password was read and used by this run, so this checks that no log line gives it
        // away.
        EXPECT_EQ(log.find(password), std::string::npos) << log;
    }
    {
        // A config file gives the settings; bad values end the program at once.
        const std::string config = std::string(folder) + "/bad.json";
        std::ofstream(config) << R"({"member-limit": 0})";
        ServerProcess process({"--config", config});
        // Signal 0 means none is sent: the program has to end of its own accord.
        EXPECT_EQ(process.Finish(0), 2);
        // For a value from the file the message has to name the key as it is written there, with
        // the hyphen; the flag's case below expects the words "member limit".
        EXPECT_NE(process.Log().find("member-limit"), std::string::npos) << process.Log();
    }
    {
        ServerProcess process({"--member-limit", "0"});
        EXPECT_EQ(process.Finish(0), 2);
        EXPECT_NE(process.Log().find("member limit"), std::string::npos) << process.Log();
    }
    std::filesystem::remove_all(folder);
}

// Arrays nested `depth` deep: "[[[...]]]".
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Declared before the process that writes into it, so that the folder is removed after that
// process has ended.
struct ProcessFolder {
    ProcessFolder() {
        char pattern[] = "/tmp/meeting-server-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~ProcessFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// A parser that recurses once per level could use up its stack on such input and take the whole
// server down. The test checks that the messages are refused, that the process is still alive, and
// that both rooms are served afterwards.
TEST(MeetingServerProcess, DeeplyNestedMessagesAreRefusedAndOtherRoomsGoOnBeingServed) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    ProcessFolder folder;
    ServerProcess process({"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--app-id", kAppId,
                           "--state", folder.path + "/state.json"});
    Peer attacker(broker, "D1", "D1_peer");
    ASSERT_TRUE(attacker.Connect());
    ASSERT_TRUE(attacker.StatusOnceServing()) << process.Log();
    attacker.Request(1, JoinData(1));
    ASSERT_TRUE(attacker.Next(1)) << process.Log();

    // About 40 KB each: an array 20,000 deep as the data of a request, as an
    // id inside one, and as the id of an alive message.
    const std::string deep = Nested(20000);
    // The first message is refused while reading a request's data, the second has the nesting in
    // the id of a join; both exceed the limit of 8 levels by far.
    attacker.Request(R"({"method":6,"data":)" + deep + "}");
    attacker.Request(R"({"method":1,"data":{"id":)" + deep + R"(,"nickName":"x"}})");
    // A plain client, since Peer::Alive takes a number and cannot send a nested id.
    MqttClient alive;
    MqttConnectOptions options;
    options.host = broker.host();
    options.port = broker.port();
    options.clientId = "D1_alive";
    ASSERT_TRUE(alive.Connect(options));
    ASSERT_TRUE(alive.Publish(Topics(kAppId).AliveTopic(), R"({"id":)" + deep + R"(,"roomCode":"D1"})", 0, false));

    // The server logged the refusals and answers another room.
    Peer other(broker, "D2", "D2_peer");
    ASSERT_TRUE(other.Connect());
    other.Request(1, JoinData(2));
    EXPECT_EQ(other.Next(1), Json::parse(R"({"method":1,"data":{"id":2,"joinNum":0},"status":0})")) << process.Log();
    // The attacked room too.
    attacker.Drain();
    attacker.Request(3, 1);
    // Member 1 is still the one member: the bad join added nobody and the bad host change removed
    // nobody.
    std::optional<Json> status = attacker.Next(3);
    ASSERT_TRUE(status) << process.Log();
    EXPECT_EQ((*status)["data"]["user"], UserList({{1, 0}}));
    // Comes before Finish, which would not tell a process that had already died from one that
    // stopped on the signal unless the code differed.
    EXPECT_TRUE(process.IsRunning());
    EXPECT_EQ(process.Finish(SIGTERM), 0) << process.Log();
    const std::string log = process.Log();
    EXPECT_NE(log.find("D1: unreadable request dropped: JSON nested deeper than 8 levels"), std::string::npos) << log;
}

// Runs three processes over one state file: the first is killed in the middle of a meeting, the
// second has to continue that meeting, and the third, on another broker, must not take it over.
TEST(MeetingServerProcess, AKilledServerRestartsWithItsRoomsAndSilentMembersTimeOutAsUsual) {
    fixtures::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    ProcessFolder folder;
    // The folder "state" does not exist yet; the server has to create it with its first save.
    const std::string stateFile = folder.path + "/state/rooms.json";
    const std::vector<std::string> args = {"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--app-id",
                                           kAppId, "--state", stateFile, "--alive-timeout", "3"};
    Peer peer(broker, "K1", "K1_peer");
    ASSERT_TRUE(peer.Connect());
    std::optional<Json> before;
    {
        ServerProcess first(args);
        ASSERT_TRUE(peer.StatusOnceServing()) << first.Log();
        peer.Request(1, JoinData(1, true));
        peer.Request(1, JoinData(2));
        ASSERT_TRUE(peer.Next(1));
        ASSERT_TRUE(peer.Next(1));
        peer.Request(4, {{"channelModel", 2}, {"shareId", 2}});
        ASSERT_TRUE(peer.Next(4));
        peer.Alive(1);
        peer.Alive(2);
        peer.Drain();
        peer.Request(3, 1);
        // Holds the whole message, while after further down holds just the "data" part; the
        // comparison takes that into account.
        before = peer.Next(3);
        ASSERT_TRUE(before) << first.Log();
        // SIGKILL gives the process no chance to save anything on its way out, so the file must
        // already hold the last change.
        first.Kill();
    }
    ASSERT_TRUE(std::filesystem::exists(stateFile));

    ServerProcess second(args);
    // Answers of the first process would otherwise look like answers of the second.
    peer.Drain();
    // Both members still talk while the server comes back (their time-outs
    // restart when it connects, and a loaded machine may take a while to
    // answer the first status).
    std::optional<Json> after;
    const auto serving = std::chrono::steady_clock::now() + kStartBound;
    while (!after && std::chrono::steady_clock::now() < serving) {
        peer.Alive(1);
        peer.Alive(2);
        peer.Request(3, 1);
        // Ends the loop with the first status of the second process; if the rooms had not been
        // restored, it would have an empty user list and fail the comparison.
        if (std::optional<Json> answer = peer.Next(3, 300ms)) after = (*answer)["data"];
    }
    ASSERT_TRUE(after) << second.Log();
    // The same meeting: members, join numbers, mode, sharer, host, whiteboard.
    EXPECT_EQ(*after, (*before)["data"]) << second.Log();
    EXPECT_TRUE(second.WaitForLog("restored 1 rooms from " + stateFile)) << second.Log();

    // Member 1 goes on talking; member 2 is gone now and times out as usual.
    std::optional<Json> removed;
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!removed && std::chrono::steady_clock::now() < deadline) {
        peer.Alive(1);
        // Alive messages for member 1 go out about every 100 ms against a time-out of 3 s, so only
        // the silent member 2 can expire.
        removed = peer.Next(2, 100ms);
    }
    ASSERT_TRUE(removed) << second.Log();
    EXPECT_EQ((*removed)["data"], Json::parse("[2]"));
    std::optional<Json> status = peer.Next(3);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["data"]["user"], UserList({{1, 0}}));
    EXPECT_EQ(second.Finish(SIGTERM), 0) << second.Log();

    // A state file of another broker is not taken for this one's.
    fixtures::MosquittoBroker otherBroker;
    ASSERT_TRUE(otherBroker.Start());
    // Same file and app id, but another port, so the broker noted in the file does not match.
    ServerProcess third({"--broker", "127.0.0.1:" + std::to_string(otherBroker.port()), "--app-id", kAppId,
                         "--state", stateFile});
    // Uses the room code K1 again: if the file were loaded after all, the status would show member
    // 1 instead of an empty list.
    Peer stranger(otherBroker, "K1", "K1_other");
    ASSERT_TRUE(stranger.Connect());
    std::optional<Json> empty = stranger.StatusOnceServing();
    ASSERT_TRUE(empty) << third.Log();
    EXPECT_EQ(*empty, Json::parse(R"({"user":[]})"));
    EXPECT_TRUE(third.WaitForLog("belongs to broker")) << third.Log();
}

}  // namespace
}  // namespace servers::meeting
