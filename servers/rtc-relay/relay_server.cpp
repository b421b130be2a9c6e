/*
 * Relays control messages and pictures between the members of a channel over TCP, using two
 * threads. The accept thread takes connections, applies a budget per source address and hands the
 * admitted ones over under a mutex, waking the loop thread through an eventfd. The loop thread
 * alone owns connections and channels: it polls, reads length-prefixed frames, dispatches them as
 * control or video, and queues the results on the receivers. Output is written when a socket is
 * ready; control messages are kept in order, while a waiting picture gives way to a newer one. A
 * connection that must go is either marked, to be closed later in the turn or after its last
 * answer, or closed through Close, which also tells its channel. Start has to succeed before
 * anything runs, and Stop joins both threads before it frees what they share.
 */
#include "servers/rtc-relay/relay_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <fmt/format.h>

#include "platform/files/bounded_json.h"
#include "platform/rtc/channel_token.h"
#include "platform/rtc/relay_protocol.h"
#include "platform/rtc/rtc_types.h"

namespace servers::rtc_relay {

namespace relay = platform::rtc::relay;
namespace rtc = platform::rtc;

// What the loop thread keeps for one client. m_connections owns it, and channels refer to it by id
// rather than by pointer, so a lookup that finds nothing simply means it is gone. Nothing here
// closes the descriptor on destruction; Close and Stop do that.
struct RelayServer::Connection {
    struct Out {
        // Shared and constant, so one broadcast or picture can wait in many queues without a copy
        // for each receiver.
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        // Decides whether a newer picture may take this entry's place, and whether its bytes count
        // towards the control limit.
        bool video = false;
    };

    uint64_t id = 0;
    int fd = -1;
    std::string peer;
    // The frame being read: its 5-byte head (length, type) first, then the
    // whole frame once the head was judged.
    uint8_t head[5] = {0};
    size_t headHave = 0;
    // Holds the head as well as the body, so a picture can be forwarded as it stands without being
    // framed again.
    std::vector<uint8_t> frame;
    size_t frameHave = 0;
    bool inBody = false;
    // Adds up the announced sizes of the messages sent while not joined, to hold them under a
    // total and not just a limit for each.
    size_t bytesBeforeJoin = 0;
    // Before a join: when it must have joined; once told to close: when it
    // is closed even if its last answer has not gone out.
    Clock::time_point deadline = Clock::time_point::max();

    std::deque<Out> out;
    size_t outOffset = 0;     // bytes of out.front() already written
    // Pictures are left out of this sum; SendVideo limits those by replacing them.
    size_t queuedControlBytes = 0;
    // Once set, nothing more is read from the connection, and it is closed as soon as its queue is
    // empty or its deadline passes.
    bool closeWhenFlushed = false;
    bool dropped = false;     // to be closed at the end of the turn

    bool joined = false;
    // The channel and uid mean something only while joined is true; Leave does not clear them.
    std::string channel;
    uint32_t uid = 0;
    bool audio = false;
    bool video = false;
    bool receiveVideo = false;
    uint64_t picturesIn = 0;
    uint64_t picturesOut = 0;
};

// A source address's connection budget: a bucket of `sourceBurst` tokens
// refilled at `sourceConnectsPerSecond`.
struct RelayServer::Source {
    double tokens = 0;
    Clock::time_point at;
    Clock::time_point loggedAt;
    uint64_t refusedSinceLog = 0;
};

// An admitted socket on its way from the accept thread to the loop thread. The descriptor belongs
// to whichever list holds it, so Stop closes those still waiting.
struct RelayServer::Accepted {
    int fd = -1;
    sockaddr_storage addr{};
};

struct RelayServer::JoinRequest {
    std::string appId;
    std::string channel;
    // Empty when the message gave no usable uid, which HandleJoin refuses before it looks at the
    // token.
    std::optional<uint32_t> uid;
    std::string token;
    bool audio = false;
    bool video = false;
    bool receiveVideo = false;
};

namespace {

// How long a connection told to close may take to read its last answer.
constexpr std::chrono::milliseconds kCloseLinger{2000};

// Gives text for log lines only; nothing looks a connection up by it. IPv6 addresses are printed
// without brackets, so the port is what follows the last colon.
std::string PeerName(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = {0};
    int port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
    }
    return fmt::format("{}:{}", host, port);
}

// The address without the port: what a source's budget is kept for.
std::string AddressOf(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, host, sizeof host);
    } else if (addr.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, host, sizeof host);
    }
    return host;
}

// Source budgets kept before the full ones are forgotten.
constexpr size_t kMaxSources = 4096;

std::vector<uint8_t> StateOf(uint32_t uid, bool audio, bool video) {
    return relay::EncodeControl({{"type", "state"}, {"uid", uid}, {"audio", audio}, {"video", video}});
}

bool ValidChannel(const std::string& name) {
    // Only 1 to 64 printable ASCII characters without spaces pass, so an accepted name can stand
    // bare in the log's key=value lines. Bytes from 0x80 up fail whether char is signed or not: as
    // negative values they miss the lower bound, as positive ones the upper.
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

const char* OnOff(bool v) { return v ? "on" : "off"; }

std::vector<uint8_t> ErrorOf(const std::string& message) {
    return relay::EncodeControl({{"type", "error"}, {"message", message}});
}

// Outside text quoted back in an answer or a log line: never more than a
// few dozen bytes of it.
std::string Quoted(const std::string& text) {
    constexpr size_t kMax = 32;
    // A 40-byte text comes back as its first 32 bytes followed by "... (40 bytes)"; one of 32
    // bytes is returned whole.
    if (text.size() <= kMax) return text;
    return text.substr(0, kMax) + fmt::format("... ({} bytes)", text.size());
}

// A control body: one JSON object with a text "type", read through the
// bounded parser so that a deep or long body is refused before any tree is
// built.
platform::files::Result<nlohmann::json> ParseControlBody(std::span<const uint8_t> body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const platform::files::JsonLimits limits{.maxBytes = kMaxControlBytes, .maxDepth = 4};
    if (auto bounds = platform::files::CheckJsonBounds(text, limits); !bounds) {
        return platform::files::Fail("control message refused: " + bounds.error());
    }
    // The parser's own message quotes the input; the answer does not.
    auto parsed = platform::files::ParseJson(text, limits);
    if (!parsed) return platform::files::Fail("control message is not JSON");
    // The callers look fields up by name, so arrays, numbers and other non-objects are turned away
    // here.
    if (!parsed->is_object()) return platform::files::Fail("control message is not a JSON object");
    auto type = parsed->find("type");
    if (type == parsed->end() || !type->is_string()) return platform::files::Fail("control message has no type");
    return parsed;
}

}  // namespace

RelayServer::RelayServer(RelaySettings settings, LogFn log) : m_settings(std::move(settings)), m_log(std::move(log)) {}

RelayServer::~RelayServer() { Stop(); }

// Called from the accept thread, when it refuses a source, as well as from the loop thread, so a
// log function that is passed in must cope with calls from both.
void RelayServer::LogLine(const std::string& line) const {
    if (m_log) {
        m_log(line);
    } else {
        std::fprintf(stderr, "rtc-relay: %s\n", line.c_str());
    }
}

platform::files::Status RelayServer::Start() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_settings.port);
    if (int rc = ::getaddrinfo(m_settings.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return platform::files::Fail("cannot use host " + m_settings.host + ": " + ::gai_strerror(rc));
    }
    std::string error = "no address for " + m_settings.host;
    // Tries the addresses the host resolves to in turn and stops at the first one that can be
    // listened on; the others are not used.
    for (addrinfo* a = found; a && m_listenFd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Lets a restarted relay bind its port again while connections of the earlier run are
        // still in TIME_WAIT.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
            m_listenFd = fd;
            sockaddr_storage bound{};
            socklen_t len = sizeof bound;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
            m_port = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                                : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
        } else {
            // The text is built before the close below, which could change errno. If a later
            // address succeeds, it is never returned.
            error = fmt::format("cannot listen on {}:{}: {}", m_settings.host, m_settings.port, std::strerror(errno));
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (m_listenFd < 0) return platform::files::Fail(error);
    // Both eventfds must exist and m_stop must be false before the threads start, since the
    // threads use them at once.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_acceptStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return platform::files::Ok();
}

void RelayServer::Stop() {
    // Without a running thread there is nothing to release, so a second call, or the destructor
    // after a failed Start, does nothing.
    if (!m_thread.joinable()) return;
    // Set before the wake-ups, so that a thread returning from poll finds it and leaves its loop.
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_acceptStopFd, &one, sizeof one);
    n = ::write(m_wakeFd, &one, sizeof one);
    m_acceptThread.join();
    m_thread.join();
    // Both threads have ended by now, so the containers can be emptied without the mutex. Members
    // are not told; they see their connection close.
    for (auto& [id, c] : m_connections) ::close(c->fd);
    m_connections.clear();
    m_channels.clear();
    for (const Accepted& a : m_accepted) ::close(a.fd);
    m_accepted.clear();
    m_sources.clear();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    ::close(m_acceptStopFd);
    m_listenFd = m_wakeFd = m_acceptStopFd = -1;
}

void RelayServer::Loop() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    // One turn polls, serves the ready connections, takes new ones, then closes what was dropped
    // or has expired. The closing comes last because serving either group can mark connections as
    // dropped.
    while (!m_stop) {
        fds.clear();
        ids.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        for (auto& [id, c] : m_connections) {
            // A connection that is closing is polled only for writing, so input it still sends
            // cannot keep waking the loop. Poll reports errors and hang-ups even when no events
            // are asked for.
            short events = c->closeWhenFlushed ? 0 : POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            // Pushed in step with fds, whose entry 0 is the wake descriptor, so ids[i] belongs to
            // fds[i + 1].
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), PollTimeoutMs(Clock::now())) < 0) {
            if (errno == EINTR) continue;
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents & POLLIN) {
            // Reading resets the counter however many wake-ups were written; unread, it would make
            // every poll return at once.
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        // The connections there are first, then new ones.
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = m_connections.find(ids[i]);
            if (it == m_connections.end()) continue;  // closed while serving another
            Connection& c = *it->second;
            if (c.dropped) continue;
            if (!Serve(c, fds[i + 1].revents)) Close(c);
        }
        TakeAccepted();
        CloseDropped();
        CloseExpired(Clock::now());
    }
}

// Returns false when the caller must close the connection: on an error, at the end of its input,
// or when its last answer has gone out. It does not close by itself, so the reference stays valid
// until the caller acts.
bool RelayServer::Serve(Connection& c, short revents) {
    if (revents & (POLLERR | POLLNVAL)) return false;
    if ((revents & (POLLIN | POLLHUP)) && !c.closeWhenFlushed) {
        if (!Read(c)) return false;
        // A refusal goes out at once: the connection need not wait a turn
        // to be answered and closed.
        if (c.closeWhenFlushed) revents |= POLLOUT;
    }
    if ((revents & POLLOUT) && !Write(c)) return false;
    return !(c.closeWhenFlushed && c.out.empty());
}

int RelayServer::PollTimeoutMs(Clock::time_point now) const {
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [id, c] : m_connections) first = std::min(first, c->deadline);
    // A timeout of -1 sleeps until a descriptor is ready. This is the case when every connection
    // has joined and none is closing, as joining removes the deadline.
    if (first == Clock::time_point::max()) return -1;
    if (first <= now) return 0;
    // Rounded up, so the deadline has passed when poll returns.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - now) + std::chrono::milliseconds(1);
    // With 2.4 ms left the cast gives 2 and the added one makes 3. Longer waits are cut to a
    // minute, after which the loop simply works the timeout out again.
    return static_cast<int>(std::min<int64_t>(left.count(), 60'000));
}

void RelayServer::CloseExpired(Clock::time_point now) {
    // The ids are collected first because Close erases from the map being walked. A joined member
    // has no deadline, so what expires here is either a connection that never joined in time or
    // one already told to close.
    std::vector<uint64_t> expired;
    for (const auto& [id, c] : m_connections) {
        if (c->deadline <= now) expired.push_back(id);
    }
    for (uint64_t id : expired) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) continue;
        Connection& c = *it->second;
        if (!c.closeWhenFlushed) {
            LogLine(fmt::format("closing {}: no join within {} ms", c.peer, m_settings.joinTimeout.count()));
        }
        Close(c);
    }
}

void RelayServer::CloseDropped() {
    // Closing a member tells the others, which may drop one of them in turn.
    while (true) {
        // The search starts over after each Close, since that changes the map and may mark further
        // members. It ends because every pass removes one connection.
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [](const auto& entry) { return entry.second->dropped; });
        if (it == m_connections.end()) return;
        Close(*it->second);
    }
}

void RelayServer::AcceptLoop() {
    while (!m_stop) {
        // The stop descriptor is never read, so once written it stays readable and poll cannot
        // block again before m_stop is seen.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_acceptStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const auto now = Clock::now();
        std::vector<Accepted> admitted;
        // The listening socket is non-blocking, so this takes everything that is waiting until
        // accept4 fails. The whole batch shares one time, so no budget refills while it is being
        // worked through.
        while (!m_stop) {
            Accepted a;
            socklen_t len = sizeof a.addr;
            a.fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&a.addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (a.fd < 0) break;
            if (!AdmitSource(AddressOf(a.addr), now)) {
                // Closed with a reset: nothing of it is read, answered or kept.
                const linger reset{1, 0};
                ::setsockopt(a.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(a.fd);
                ++m_refusedConnections;
                continue;
            }
            int one = 1;
            ::setsockopt(a.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            admitted.push_back(a);
        }
        if (admitted.empty()) continue;
        {
            std::lock_guard lock(m_acceptedMutex);
            m_accepted.insert(m_accepted.end(), admitted.begin(), admitted.end());
        }
        const uint64_t one = 1;
        // Written after the list is filled, so the loop finds the new sockets when it wakes.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void RelayServer::TakeAccepted() {
    std::vector<Accepted> taken;
    {
        std::lock_guard lock(m_acceptedMutex);
        // A limit for each turn, so a rush of new connections cannot keep the loop away from the
        // members it already has.
        const size_t count = std::min(m_accepted.size(), static_cast<size_t>(kAcceptsPerTurn));
        taken.assign(m_accepted.begin(), m_accepted.begin() + static_cast<std::ptrdiff_t>(count));
        m_accepted.erase(m_accepted.begin(), m_accepted.begin() + static_cast<std::ptrdiff_t>(count));
        if (!m_accepted.empty()) {
            // The rest next turn: the loop must not sleep on them.
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        }
    }
    const auto now = Clock::now();
    for (const Accepted& a : taken) {
        auto owned = std::make_unique<Connection>();
        Connection& c = *owned;
        c.id = m_nextId++;
        c.fd = a.fd;
        c.peer = PeerName(a.addr);
        c.deadline = now + m_settings.joinTimeout;
        m_connections[c.id] = std::move(owned);
        // What it sent with its connection is read now (a join, or what is
        // to be refused), not a turn later.
        if (!Serve(c, POLLIN)) Close(c);
    }
}

// Takes one token from the address's bucket, or refuses. With a burst of 3 and a rate of 2 a
// second, three connections at once empty the bucket and a fourth is refused; half a second later
// 0.5 * 2 gives one token back, and one more gets in. Runs on the accept thread only, so m_sources
// needs no lock while that thread lives.
bool RelayServer::AdmitSource(const std::string& address, Clock::time_point now) {
    if (m_settings.sourceBurst <= 0) return true;
    const double burst = m_settings.sourceBurst;
    const double rate = m_settings.sourceConnectsPerSecond;
    auto refilled = [&](const Source& s) {
        return std::min(burst, s.tokens + std::chrono::duration<double>(now - s.at).count() * rate);
    };
    if (m_sources.size() >= kMaxSources) {
        // A full bucket is the same as that of an address not seen before, so forgetting it loses
        // nothing. If too many remain that are not full, all go, which keeps the map bounded.
        std::erase_if(m_sources, [&](const auto& entry) { return refilled(entry.second) >= burst; });
        if (m_sources.size() >= kMaxSources) m_sources.clear();
    }
    auto [it, fresh] = m_sources.try_emplace(address);
    Source& s = it->second;
    s.tokens = fresh ? burst : refilled(s);
    // Stored on a refusal as well, together with the part of a token gained so far, so the same
    // stretch of time is not credited twice.
    s.at = now;
    if (s.tokens >= 1) {
        s.tokens -= 1;
        return true;
    }
    ++s.refusedSinceLog;
    // At most one line a second for each source. Refusals in between are only counted, and the
    // total appears with the next refusal that is logged.
    if (now - s.loggedAt >= std::chrono::seconds(1)) {
        LogLine(fmt::format("refusing connections from {}: more than {} at once or {:g} a second ({} refused)", address,
                            m_settings.sourceBurst, rate, s.refusedSinceLog));
        s.loggedAt = now;
        s.refusedSinceLog = 0;
    }
    return false;
}

// Reads until the socket is empty or the turn's budget is spent. Returns false when the peer has
// closed or failed, true when the connection stays, even if it has just been told to close.
bool RelayServer::Read(Connection& c) {
    uint8_t buffer[64 * 1024];
    // A bounded amount per turn, so one busy sender cannot starve the rest.
    size_t budget = 1u << 20;
    while (budget > 0) {
        ssize_t n = 0;
        // Bytes missing from the current frame, or 0 between frames. Only a remainder of at least
        // the buffer's size is received straight into the frame, so that read can never run into
        // the next message.
        const size_t left = c.inBody ? c.frame.size() - c.frameHave : 0;
        if (left >= sizeof buffer) {
            // The rest of a large picture goes straight into its frame.
            n = ::recv(c.fd, c.frame.data() + c.frameHave, std::min(left, budget), 0);
            if (n > 0) {
                c.frameHave += static_cast<size_t>(n);
                if (c.frameHave == c.frame.size()) Dispatch(c);
            }
        } else {
            // A stranger has no use for more than a join at a time.
            const size_t want = c.joined ? sizeof buffer : kMaxControlBytes + 5;
            n = ::recv(c.fd, buffer, std::min(want, budget), 0);
            if (n > 0 && !Feed(c, buffer, static_cast<size_t>(n))) return false;
        }
        if (n == 0) return false;
        // An empty socket or an interrupted call is no failure; the next poll picks the connection
        // up again.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // A refusal or a drop ends the reading here, and whatever the peer sent after it stays
        // unread.
        if (c.closeWhenFlushed || c.dropped) return true;
        budget -= std::min(budget, static_cast<size_t>(n));
    }
    return true;
}

// Cuts a run of bytes into frames, whatever way they were split on the network. Head and body
// progress live in the connection, so a frame may end in the middle of one read and go on in the
// next, and one read may hold several frames.
bool RelayServer::Feed(Connection& c, const uint8_t* bytes, size_t size) {
    while (size > 0 && !c.closeWhenFlushed && !c.dropped) {
        if (!c.inBody) {
            const size_t take = std::min(size, sizeof c.head - c.headHave);
            std::memcpy(c.head + c.headHave, bytes, take);
            c.headHave += take;
            bytes += take;
            size -= take;
            if (c.headHave >= 4 && c.head[0] == 0 && c.head[1] == 0 && c.head[2] == 0 && c.head[3] == 0) {
                StartFrame(c);  // a zero length needs no type byte to be refused
                return true;
            }
            if (c.headHave < sizeof c.head) return true;
            if (!StartFrame(c)) return true;  // refused: nothing more is read
            // A message with nothing after its type is complete with its head. Without this check
            // it would wait for the next bytes to arrive before being handled.
            if (c.frameHave == c.frame.size()) {
                Dispatch(c);
                continue;
            }
        }
        const size_t take = std::min(size, c.frame.size() - c.frameHave);
        std::memcpy(c.frame.data() + c.frameHave, bytes, take);
        c.frameHave += take;
        bytes += take;
        size -= take;
        if (c.frameHave == c.frame.size()) Dispatch(c);
    }
    return true;
}

// Judges a complete head before any memory is set aside for the body. The length is big-endian and
// counts the type byte but not itself: 00 00 00 0B means 10 bytes of body and a frame of 4 + 11 =
// 15 bytes, of which the head already fills 5. Returns false after queueing an error and marking
// the connection to close.
bool RelayServer::StartFrame(Connection& c) {
    const uint32_t length = (static_cast<uint32_t>(c.head[0]) << 24) | (static_cast<uint32_t>(c.head[1]) << 16) |
                            (static_cast<uint32_t>(c.head[2]) << 8) | static_cast<uint32_t>(c.head[3]);
    const uint8_t type = c.head[4];
    std::string refusal;
    if (length == 0) {
        refusal = "message length 0 out of range";
    } else if (type == static_cast<uint8_t>(relay::MessageType::Control)) {
        // Zero was ruled out above, so subtracting the type byte cannot wrap around to a huge
        // number.
        if (length - 1 > kMaxControlBytes) {
            refusal = fmt::format("control message of {} bytes, at most {}", length - 1, kMaxControlBytes);
        }
    } else if (type == static_cast<uint8_t>(relay::MessageType::Video)) {
        if (!c.joined) {
            refusal = "picture before join";
        } else if (length - 1 > kMaxVideoBytes) {
            refusal = fmt::format("picture of {} bytes, at most {}", length - 1, kMaxVideoBytes);
        }
    } else {
        refusal = "unknown message type " + std::to_string(type);
    }
    if (refusal.empty() && !c.joined) {
        // The announced size is counted, not what has arrived, so the limit takes effect before
        // the body is read.
        c.bytesBeforeJoin += 4 + static_cast<size_t>(length);
        if (c.bytesBeforeJoin > kUnjoinedBudgetBytes) {
            refusal = fmt::format("{} bytes sent without joining, at most {}", c.bytesBeforeJoin, kUnjoinedBudgetBytes);
        }
    }
    if (!refusal.empty()) {
        // The stream cannot be trusted past a refused head: answer and close.
        LogLine(fmt::format("closing {}: {}", c.peer, refusal));
        // The member leaves its channel before it is answered, so the others hear of it at once
        // and not only when the socket closes.
        if (c.joined) Leave(c, static_cast<int>(rtc::UserOfflineReason::Dropped));
        Send(c, ErrorOf(refusal));
        CloseAfterAnswer(c);
        return false;
    }
    c.frame.assign(4 + static_cast<size_t>(length), 0);
    std::memcpy(c.frame.data(), c.head, sizeof c.head);
    c.frameHave = sizeof c.head;
    c.inBody = true;
    return true;
}

void RelayServer::Dispatch(Connection& c) {
    // The frame is moved out and the reading state reset before the handler runs, so the
    // connection is ready for the next head whatever the handler does.
    std::vector<uint8_t> frame = std::move(c.frame);
    c.frame = {};
    c.frameHave = 0;
    c.headHave = 0;
    c.inBody = false;
    if (frame[4] == static_cast<uint8_t>(relay::MessageType::Control)) {
        HandleControl(c, std::span<const uint8_t>(frame).subspan(5));
    } else {
        HandleVideo(c, std::move(frame));
    }
}

bool RelayServer::Write(Connection& c) {
    while (!c.out.empty()) {
        const auto& bytes = *c.out.front().bytes;
        // MSG_NOSIGNAL turns a write to a closed connection into an error for this one peer;
        // otherwise SIGPIPE would by default end the process.
        const ssize_t n = ::send(c.fd, bytes.data() + c.outOffset, bytes.size() - c.outOffset, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.outOffset += static_cast<size_t>(n);
        // A short write means the socket is full for now. The offset stays, and the rest goes out
        // when poll reports it writable.
        if (c.outOffset < bytes.size()) return true;
        if (c.out.front().video) {
            ++c.picturesOut;
        } else {
            c.queuedControlBytes -= bytes.size();
        }
        c.out.pop_front();
        c.outOffset = 0;
    }
    return true;
}

void RelayServer::Send(Connection& c, std::vector<uint8_t> frame) {
    Queue(c, std::make_shared<const std::vector<uint8_t>>(std::move(frame)));
}

// Appends a control message to a connection's queue. A reader that falls too far behind is only
// marked here, because Broadcast may be walking the channel's members and closing would erase from
// that map. CloseDropped finishes it later in the turn.
void RelayServer::Queue(Connection& c, std::shared_ptr<const std::vector<uint8_t>> frame) {
    if (c.dropped) return;
    if (c.queuedControlBytes + frame->size() > kMaxQueuedControlBytes) {
        // Control messages are never dropped, so the member is.
        LogLine(fmt::format("dropping {}: it does not read what it is sent ({} bytes wait)", c.peer,
                            c.queuedControlBytes));
        c.dropped = true;
        return;
    }
    c.queuedControlBytes += frame->size();
    c.out.push_back({std::move(frame), false});
}

void RelayServer::CloseAfterAnswer(Connection& c) {
    c.closeWhenFlushed = true;
    // The shorter of the two limits applies: a join timeout of 500 ms gives 500 ms, one of 10 s
    // gives the 2 s linger.
    c.deadline = Clock::now() + std::min<std::chrono::milliseconds>(m_settings.joinTimeout, kCloseLinger);
}

void RelayServer::SendVideo(Connection& c, const std::shared_ptr<const std::vector<uint8_t>>& frame) {
    if (c.dropped) return;
    // A picture that has not started to go out is replaced by the newer one.
    for (size_t i = 0; i < c.out.size(); ++i) {
        // A picture partly written has to finish, or the receiver would get the start of one and
        // the end of another. So at most two wait: with A half sent, B is queued behind it, and C
        // then takes B's place in the queue.
        if (!c.out[i].video || (i == 0 && c.outOffset > 0)) continue;
        c.out[i].bytes = frame;
        ++m_replaced;
        return;
    }
    c.out.push_back({frame, true});
    ++m_forwarded;
}

// Queues a message for every other member of the sender's channel. The sender must still have its
// channel name set, but need not be marked as joined.
void RelayServer::Broadcast(const Connection& from, const std::vector<uint8_t>& frame) {
    auto channel = m_channels.find(from.channel);
    if (channel == m_channels.end()) return;
    auto shared = std::make_shared<const std::vector<uint8_t>>(frame);
    for (const auto& [uid, id] : channel->second) {
        if (id == from.id) continue;
        auto it = m_connections.find(id);
        if (it != m_connections.end()) Queue(*it->second, shared);
    }
}

void RelayServer::HandleControl(Connection& c, std::span<const uint8_t> body) {
    auto parsed = ParseControlBody(body);
    if (!parsed) {
        // A message that cannot be parsed is answered but does not end the connection, since its
        // frame was complete and the next one can still be found.
        Send(c, ErrorOf(parsed.error()));
        return;
    }
    const nlohmann::json& m = *parsed;
    const std::string type = relay::TextOf(m, "type");
    if (type == "join") {
        JoinRequest join;
        join.appId = relay::TextOf(m, "appId");
        join.channel = relay::TextOf(m, "channel");
        join.uid = relay::UidOf(m);
        join.token = relay::TextOf(m, "token");
        join.audio = relay::FlagOf(m, "audio");
        join.video = relay::FlagOf(m, "video");
        join.receiveVideo = relay::FlagOf(m, "receiveVideo");
        HandleJoin(c, join);
    } else if (type == "state") {
        if (!c.joined) {
            Send(c, ErrorOf("state before join"));
            return;
        }
        // The current value is the fallback, so a message may carry only the flags that change.
        const bool audio = relay::FlagOf(m, "audio", c.audio);
        const bool video = relay::FlagOf(m, "video", c.video);
        c.receiveVideo = relay::FlagOf(m, "receiveVideo", c.receiveVideo);
        LogLine(fmt::format("state channel={} uid={} audio={} video={} receive={}", c.channel, c.uid, OnOff(audio),
                            OnOff(video), OnOff(c.receiveVideo)));
        // Others hear only of changes in audio or video. Whether a member receives pictures
        // matters to the relay alone and is not passed on.
        if (audio != c.audio || video != c.video) {
            c.audio = audio;
            c.video = video;
            Broadcast(c, StateOf(c.uid, audio, video));
        }
    } else if (type == "leave") {
        if (c.joined) Leave(c, static_cast<int>(rtc::UserOfflineReason::Quit));
    } else {
        Send(c, ErrorOf("unknown message type " + Quoted(type)));
    }
}

// Checks a join, takes over the uid from an older connection if there is one, then answers the
// newcomer and tells the rest. A refused join is answered and closed, while a second join on a
// joined connection gets an error and changes nothing.
void RelayServer::HandleJoin(Connection& c, const JoinRequest& join) {
    auto refuse = [&](int code, const std::string& reason) {
        LogLine(fmt::format("join channel={} uid={} from {}: refused, {}", Quoted(join.channel),
                            join.uid ? std::to_string(*join.uid) : "?", c.peer, reason));
        Send(c, relay::EncodeControl({{"type", "refused"}, {"code", code}, {"reason", reason}}));
        CloseAfterAnswer(c);
    };
    if (c.joined) {
        Send(c, ErrorOf("already in channel " + c.channel));
        return;
    }
    if (join.appId != m_settings.appId) return refuse(rtc::kErrInvalidAppId, "wrong application id");
    if (!ValidChannel(join.channel) || !join.uid) return refuse(rtc::kErrInvalidArgument, "bad channel or uid");
    // The token is checked against the channel and uid asked for, so one made for uid 3 does not
    // let its holder in as uid 4.
    if (!rtc::ChannelTokenMatches(m_settings.secret, join.channel, *join.uid, join.token)) {
        return refuse(rtc::kErrInvalidToken, "invalid token");
    }

    // Creates the channel if this is its first member. It comes after all the checks, so a refused
    // join leaves no empty channel behind.
    auto& members = m_channels[join.channel];
    bool replaced = false;
    if (auto it = members.find(*join.uid); it != members.end()) {
        auto old = m_connections.find(it->second);
        if (old != m_connections.end()) {
            Connection& o = *old->second;
            Send(o, relay::EncodeControl(
                        {{"type", "kicked"}, {"code", rtc::kErrUidReplaced}, {"reason", "the uid joined again"}}));
            // The old connection no longer counts as a member, so closing it later does not go
            // through Leave and the others are not told that the uid went offline.
            o.joined = false;
            CloseAfterAnswer(o);
        }
        members.erase(it);
        replaced = true;
    }

    nlohmann::json others = nlohmann::json::array();
    // Collected before the newcomer is added, so the list names only the others. They are not
    // announced to it again, as it receives broadcasts only from here on.
    for (const auto& [uid, id] : members) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) continue;
        others.push_back({{"uid", uid}, {"audio", it->second->audio}, {"video", it->second->video}});
    }
    c.joined = true;
    c.channel = join.channel;
    c.uid = *join.uid;
    c.audio = join.audio;
    c.video = join.video;
    c.receiveVideo = join.receiveVideo;
    c.deadline = Clock::time_point::max();
    members[c.uid] = c.id;
    Send(c, relay::EncodeControl({{"type", "joined"}, {"channel", c.channel}, {"uid", c.uid}, {"members", others}}));
    if (replaced) {
        // For the others this uid never left, so they get its new state instead of a second
        // userJoined.
        Broadcast(c, StateOf(c.uid, c.audio, c.video));
    } else {
        Broadcast(c, relay::EncodeControl(
                         {{"type", "userJoined"}, {"uid", c.uid}, {"audio", c.audio}, {"video", c.video}}));
    }
    LogLine(fmt::format("join channel={} uid={} from {}: ok{}, {} members, audio={} video={}", c.channel, c.uid,
                        c.peer, replaced ? " (replaces an older connection)" : "", members.size(), OnOff(c.audio),
                        OnOff(c.video)));
}

void RelayServer::HandleVideo(Connection& c, std::vector<uint8_t> frame) {
    if (!c.joined || !c.video) return;  // not sending: a late picture after the switch
    auto view = relay::ParseVideo(std::span<const uint8_t>(frame).subspan(5));
    if (!view) {
        // A picture that cannot be parsed is answered with an error and goes to nobody; the sender
        // stays in its channel.
        Send(c, ErrorOf(view.error()));
        return;
    }
    ++c.picturesIn;
    // The uid from the checked join is written over whatever the sender put there, so receivers
    // can tell whose picture it is. This has to happen before the frame becomes shared and
    // constant.
    relay::StampVideoUid(frame, c.uid);
    auto channel = m_channels.find(c.channel);
    if (channel == m_channels.end()) return;
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(frame));
    for (const auto& [uid, id] : channel->second) {
        if (id == c.id) continue;
        auto it = m_connections.find(id);
        if (it != m_connections.end() && it->second->receiveVideo) SendVideo(*it->second, shared);
    }
}

// Takes a member out of its channel, tells the others why, and removes the channel when it was the
// last one. The connection itself stays open; closing it is up to the caller.
void RelayServer::Leave(Connection& c, int reason) {
    auto channel = m_channels.find(c.channel);
    if (channel != m_channels.end()) {
        auto it = channel->second.find(c.uid);
        // The uid's place may already belong to a newer connection, and then neither the entry nor
        // the others are touched.
        if (it != channel->second.end() && it->second == c.id) {
            Broadcast(c, relay::EncodeControl({{"type", "userOffline"}, {"uid", c.uid}, {"reason", reason}}));
            channel->second.erase(it);
        }
        if (channel->second.empty()) m_channels.erase(channel);
    }
    LogLine(fmt::format("{} channel={} uid={}: {} pictures in, {} out", reason == 0 ? "leave" : "dropped", c.channel,
                        c.uid, c.picturesIn, c.picturesOut));
    // Cleared so that a later Close does not announce the departure a second time.
    c.joined = false;
    c.audio = c.video = c.receiveVideo = false;
}

// Ends a connection for good, telling its channel first if it is still a member. Erasing the entry
// destroys the connection, so the caller must not use its reference or an iterator to it
// afterwards.
void RelayServer::Close(Connection& c) {
    if (c.joined) Leave(c, static_cast<int>(rtc::UserOfflineReason::Dropped));
    ::close(c.fd);
    m_connections.erase(c.id);
}

}  // namespace servers::rtc_relay
