#pragma once
// RelayServer: the reference RTC relay. Members of a channel connect over
// TCP (protocol: platform/rtc/relay_protocol.h); the relay admits each join
// whose token is the channel token of its channel and uid under the relay's
// secret (platform/rtc/channel_token.h) and whose application id is the
// relay's, then forwards between the members of each channel: who joined and
// who left or dropped, each member's audio and video state, and video
// pictures to the members that want video.
//
// Refusals: a wrong application id or token is answered "refused" and the
// connection is closed once the answer is out. A second join of a uid
// already in the channel takes its place: the older connection is told
// "kicked" and closed, and the others see the uid's state, not a leave and a
// join. Messages that cannot be read are answered "error"; a stream that
// cannot be framed any more closes the connection.
//
// Slow receivers: at most one picture waits for each receiver; a newer one
// replaces it, so a slow member sees fewer frames, never older ones, and the
// others are not held up. Control messages are never dropped: a member that
// lets more than kMaxQueuedControlBytes of them wait is dropped instead.
//
// Hostile input: every frame is judged by its length prefix before its body
// is read. A control message may be kMaxControlBytes long, a picture
// kMaxVideoBytes, and only a joined member may send pictures; anything else
// is answered "error" and the connection closed, without reading the body.
// A connection that has not joined may send kUnjoinedBudgetBytes in all and
// must join within `joinTimeout`. Each connection is read a bounded amount
// per turn, so a member sending a large picture never holds up the others.
//
// Connection floods: each source address may open `sourceBurst` connections
// at once and `sourceConnectsPerSecond` more each second; a connection over
// that is closed (reset) as soon as it is accepted, unread and unanswered,
// and one line a second is logged per source while it goes on. Accepting and
// that refusal run on a thread of their own, so a flood of connections does
// not take the serving thread from the members; the serving thread takes the
// admitted ones after serving the members, at most kAcceptsPerTurn a turn,
// and reads, judges and, when refused, answers and closes a new connection
// in the turn it takes it.
//
// One line is logged per request (join, state, leave, drop), never a token or
// the secret. Pictures are not logged one by one; a member's counts are
// logged when it leaves.
//
// Threads: one thread serves every connection with poll(), another accepts
// them. Start and Stop are called from one thread; port() and the counters
// are safe from any; `log` is called from both threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/result.h"

namespace servers::rtc_relay {

struct RelaySettings {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    std::string appId;
    std::string secret;
    // Time a new connection has to join; a connection told to close gets as
    // long to take its last answer.
    std::chrono::milliseconds joinTimeout{10000};
    // Connections a source address may open at once, and again each second
    // (0: no limit).
    int sourceBurst = 32;
    double sourceConnectsPerSecond = 16;
};

// Longest control message body: a join is a few hundred bytes.
inline constexpr size_t kMaxControlBytes = 4096;
// Longest picture body. The largest encoder configuration (4096 × 4096 at
// the top JPEG quality) makes at most about 14.4 MiB of noise; the members'
// own readers take 16 MiB frames, so that is the bound.
inline constexpr size_t kMaxVideoBytes = (16u << 20) - 1;
// Bytes a connection may send before its join is accepted.
inline constexpr size_t kUnjoinedBudgetBytes = 16 * 1024;
// Control bytes that may wait for a member that does not read.
inline constexpr size_t kMaxQueuedControlBytes = 1u << 20;
// Admitted connections taken in one turn of the serving loop.
inline constexpr int kAcceptsPerTurn = 16;

class RelayServer {
public:
    using LogFn = std::function<void(const std::string& line)>;

    // `log` receives each log line (stderr when empty).
    explicit RelayServer(RelaySettings settings, LogFn log = {});
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds, listens and starts serving; fails with the reason (address in
    // use, bad host) and serves nothing.
    platform::files::Status Start();
    // Closes every connection and stops; safe to call twice.
    void Stop();

    // The port listened on (after Start).
    int port() const { return m_port; }
    // Pictures forwarded to receivers, and those replaced before they went out.
    uint64_t picturesForwarded() const { return m_forwarded; }
    uint64_t picturesReplaced() const { return m_replaced; }
    // Connections closed unread because their source opened too many.
    uint64_t connectionsRefused() const { return m_refusedConnections; }

private:
    struct Connection;
    struct JoinRequest;
    struct Source;
    struct Accepted;
    using Clock = std::chrono::steady_clock;
    void Loop();
    void AcceptLoop();
    void TakeAccepted();
    bool AdmitSource(const std::string& address, Clock::time_point now);
    bool Serve(Connection& c, short revents);
    int PollTimeoutMs(Clock::time_point now) const;
    void CloseExpired(Clock::time_point now);
    void CloseDropped();
    bool Read(Connection& c);
    bool Feed(Connection& c, const uint8_t* bytes, size_t size);
    bool StartFrame(Connection& c);
    void Dispatch(Connection& c);
    bool Write(Connection& c);
    void HandleControl(Connection& c, std::span<const uint8_t> body);
    void HandleJoin(Connection& c, const JoinRequest& join);
    void HandleVideo(Connection& c, std::vector<uint8_t> frame);
    void Leave(Connection& c, int reason);
    void Send(Connection& c, std::vector<uint8_t> frame);
    void Queue(Connection& c, std::shared_ptr<const std::vector<uint8_t>> frame);
    void SendVideo(Connection& c, const std::shared_ptr<const std::vector<uint8_t>>& frame);
    void Broadcast(const Connection& from, const std::vector<uint8_t>& frame);
    void CloseAfterAnswer(Connection& c);
    void Close(Connection& c);
    void LogLine(const std::string& line) const;

    RelaySettings m_settings;
    LogFn m_log;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_acceptStopFd = -1;
    std::atomic<int> m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_forwarded{0};
    std::atomic<uint64_t> m_replaced{0};
    std::atomic<uint64_t> m_refusedConnections{0};
    std::thread m_thread;
    std::thread m_acceptThread;

    // Admitted connections, from the accepting thread to the serving one.
    std::mutex m_acceptedMutex;
    std::vector<Accepted> m_accepted;

    // Accepting thread only: source address -> its connection budget.
    std::map<std::string, Source> m_sources;

    // Serving thread only.
    uint64_t m_nextId = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
    // channel -> uid -> connection id
    std::map<std::string, std::map<uint32_t, uint64_t>> m_channels;
};

}  // namespace servers::rtc_relay
