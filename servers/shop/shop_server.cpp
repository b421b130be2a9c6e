/*
 * Runs an HTTP shop server: a JSON API over m_content, package and map downloads, and a log of the
 * requests received. Start binds the port, lets Route register the handlers and then listens on
 * its own thread, while GuardedServer handles each connection on a worker, checking the per-source
 * limit and reading requests through a DeadlineStream. API and package handlers ask m_faults
 * first, so a configured fault takes the place of the normal answer or alters it. RecordArrival
 * and RecordAnswer bracket a request and find its log entry through a thread-local slot, so both
 * must run on the same worker. m_mutex guards the log and the connection counts. Stop has to
 * release stalled downloads before it joins the listening thread.
 */
#include "servers/shop/shop_server.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/files/bounded_json.h"
#include "platform/files/percent_encode.h"

namespace servers::shop {

using OJson = nlohmann::ordered_json;
using platform::files::Fail;
using platform::files::Ok;

namespace {

// Upper bound for one read of a package file and one write to the client, 262,144 bytes, so a
// download holds at most one such block in memory however large the package is.
constexpr size_t kChunk = size_t{256} << 10;
// Request bodies of the API are flat records.
constexpr int kMaxBodyDepth = 16;

// The log slot of the request the current worker thread is serving.
struct Slot {
    // Tells apart servers that share a thread: RecordAnswer ignores a slot left by another server.
    const void* server = nullptr;
    // Position in the whole run of recorded requests, not an index into m_requests. It stays
    // meaningful when older records are dropped from the front.
    std::uint64_t sequence = 0;
};
// Set by RecordArrival and emptied by RecordAnswer, so a reused worker does not write its next
// answer into the previous request's record.
thread_local std::optional<Slot> t_slot;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char holds for non-ASCII bytes. Callers compare the result with a package's name as it
// stands, so only packages with lower-case names can match.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every envelope has all three keys; without a data argument, "data" is JSON null rather than
// absent.
std::string Envelope(int code, const std::string& desc, OJson data = nullptr) {
    OJson j = OJson::object();
    j["resultCode"] = code;
    j["resultDesc"] = desc;
    j["data"] = std::move(data);
    return j.dump();
}

// The code goes into the envelope only and the HTTP status stays 200. Answer(res, 400, ...)
// therefore reaches the client as HTTP 200 with resultCode 400; a real HTTP error has to be set on
// res directly.
void Answer(httplib::Response& res, int code, const std::string& desc, OJson data = nullptr) {
    res.status = 200;
    res.set_content(Envelope(code, desc, std::move(data)), "application/json; charset=utf-8");
}


// Accepts the text only if strtod consumed all of it and the value is finite: "12.5" passes, while
// "12x", "nan" and "1e999" (which overflows to infinity) fail. out may have been written even when
// the result is false.
bool ParseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

// The JSON object of a request body, or a discarded value.
OJson BodyObject(const std::string& text) {
    // The byte limit is the text's own size, so only the depth limit and the syntax can reject it
    // here; the length of a request was already bounded by set_payload_max_length. Arrays, strings
    // and numbers at the top level are turned down as well, so callers need one is_discarded
    // check.
    auto j = platform::files::ParseJson<OJson>(text, {.maxBytes = text.size(), .maxDepth = kMaxBodyDepth});
    if (!j || !j->is_object()) return OJson(OJson::value_t::discarded);
    return std::move(*j);
}
OJson BodyObject(const httplib::Request& req) { return BodyObject(req.body); }

// The defaults stand for fields the body leaves out, so an empty object reads as longitude 0,
// latitude 0 and no shop name.
struct Position {
    double longitude = 0;
    double latitude = 0;
    std::string shopName;
};

// {"longitude", "latitude", "shopName"}; false when the body is not that.
bool ReadPosition(const OJson& body, Position& out) {
    if (body.is_discarded()) return false;
    try {
        // The contains checks come first because operator[] on a const object has undefined
        // behaviour for a missing key. A field that is present with the wrong type, null included,
        // makes get throw, and the whole body is rejected; out may then be partly filled.
        if (body.contains("longitude")) out.longitude = body["longitude"].get<double>();
        if (body.contains("latitude")) out.latitude = body["latitude"].get<double>();
        if (body.contains("shopName")) out.shopName = body["shopName"].get<std::string>();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// base must end in a slash, since the path is appended directly. The name is percent-encoded in
// "url" but left as it is in "path".
OJson Record(const PackageFile& p, const std::string& base, const ShopFaults& faults) {
    OJson r = OJson::object();
    r["path"] = "packages/" + p.name;
    r["signature"] = p.signature;
    r["name"] = p.name;
    r["type"] = "zip";
    r["url"] = base + "files/packages/" + platform::files::PercentEncode(p.name);
    // A claimed size changes this record only. The download handler still announces and sends the
    // package's real size, so the two can be made to disagree.
    r["size"] = faults.ClaimedSize(p.name).value_or(static_cast<std::int64_t>(p.size));
    return r;
}

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` (or hung up); false on a time-out.
bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
    // Callers pass the time left until a deadline, which can be zero or negative. Poll would take
    // a negative value as "wait forever", so it must not get that far.
    if (timeout.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = 0;
    do {
        // One call waits 60,000 ms at most, which also keeps the value within poll's int argument.
        // An interrupted poll starts again with the full time-out.
        n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(timeout.count(), 60'000)));
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

// For an address family other than IPv4 or IPv6, ip becomes empty and port keeps the value the
// caller gave it; both callers set it to 0 first.
void NameOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[64] = {0};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// When the peer's address cannot be read, ip is empty and port 0. GuardedServer uses ip as its
// counting key, so such connections are counted together under the empty string.
void PeerOf(int fd, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    port = 0;
    ip.clear();
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) NameOf(addr, ip, port);
}

// A connection's socket as the HTTP library reads and writes it, with a
// deadline for the whole of the request being read: bytes that trickle in,
// each within the read time-out, cannot hold a worker past it.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, std::chrono::milliseconds idle, std::chrono::milliseconds write)
        : m_fd(fd), m_idle(idle), m_write(write) {}

    // The request now being read must be in whole by `deadline`.
    void Expect(Clock::time_point deadline) { m_deadline = deadline; }
    // True only after a read failed with the request's deadline passed. An idle time-out alone
    // leaves it false, which lets GuardedServer log just the requests that ran out of their total
    // time.
    bool timedOut() const { return m_timedOut; }

    // Bytes read ahead and not yet taken (a request line is read a byte at
    // a time, so the socket is read in blocks).
    bool buffered() const { return m_used < m_have; }

    // Buffered bytes count as readable because poll sees only the socket, which may be empty while
    // the rest of the request already lies in m_buffer.
    bool is_readable() const override { return buffered() || WaitFor(m_fd, POLLIN, ReadWait()); }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT, m_write); }

    ssize_t read(char* ptr, size_t size) override {
        // What was read ahead must be handed out before the socket is touched again, or bytes
        // would reach the parser out of order. The result may be shorter than size; the caller
        // reads again for the rest.
        if (buffered()) {
            const size_t n = std::min(size, m_have - m_used);
            std::memcpy(ptr, m_buffer + m_used, n);
            m_used += n;
            return static_cast<ssize_t>(n);
        }
        if (!WaitFor(m_fd, POLLIN, ReadWait())) {
            if (Clock::now() >= m_deadline) m_timedOut = true;
            return -1;
        }
        // Requests smaller than the 4096-byte buffer go through it, larger ones straight into the
        // caller's memory. For example, a read of 1 byte may receive 300: one is returned and the
        // other 299 serve the next reads without a system call.
        const bool ahead = size < sizeof m_buffer;
        ssize_t n = 0;
        do {
            n = ahead ? ::recv(m_fd, m_buffer, sizeof m_buffer, 0) : ::recv(m_fd, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        // Zero (the peer closed) and errors pass through unchanged, and a direct read is already
        // in the caller's memory. Only a filled buffer goes on.
        if (n <= 0 || !ahead) return n;
        m_have = static_cast<size_t>(n);
        m_used = 0;
        // Recurses once at most: n is above zero here, so buffered() is true and the call returns
        // from the copy branch.
        return read(ptr, size);
    }

    // May send less than size, in which case the count sent is returned and the rest is left to
    // the caller. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
    // SIGPIPE that would end the process.
    ssize_t write(const char* ptr, size_t size) override {
        if (!WaitFor(m_fd, POLLOUT, m_write)) return -1;
        ssize_t n = 0;
        do {
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { PeerOf(m_fd, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        port = 0;
        ip.clear();
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) NameOf(addr, ip, port);
    }
    socket_t socket() const override { return m_fd; }

private:
    // The read time-out, or less when the request's deadline is nearer.
    std::chrono::milliseconds ReadWait() const {
        // Rounded up so that a remainder of 0.4 ms waits 1 ms. Rounded down it would be 0, and
        // read would fail just before the deadline without setting m_timedOut. With an idle limit
        // of 5 s and 2 s left, the wait is 2 s; past the deadline the value is zero or less and
        // WaitFor gives up at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
        return std::min(m_idle, left);
    }

    int m_fd;
    std::chrono::milliseconds m_idle;
    std::chrono::milliseconds m_write;
    // No deadline applies until Expect sets one.
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_timedOut = false;
    char m_buffer[4096];
    // m_buffer holds received bytes up to m_have, of which those before m_used are already taken;
    // m_used never exceeds m_have.
    size_t m_have = 0;
    size_t m_used = 0;
};

}  // namespace

// The HTTP library's server with our own handling of each connection: the
// per-source limit, then its requests read through a DeadlineStream.
class ShopServer::GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(ShopServer& owner) : m_owner(owner) {}

private:
    // Runs on a worker thread for the connection's whole life and owns the socket: each path ends
    // in the shutdown and close below. CloseConnection is called only on the path where
    // OpenConnection succeeded, which keeps the count per source balanced.
    bool process_and_close_socket(socket_t sock) override {
        const ShopServerOptions& o = m_owner.m_options;
        std::string ip;
        int port = 0;
        PeerOf(sock, ip, port);
        bool served = false;
        if (!m_owner.OpenConnection(ip)) {
            m_owner.m_log("refusing a connection from " + ip + ": " + std::to_string(o.maxConnectionsPerSource) +
                          " open already");
            static constexpr char kBusy[] =
                "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            // MSG_DONTWAIT keeps a refused client with a full socket buffer from blocking the
            // worker, and a failed send is ignored because the connection closes anyway. The -1
            // leaves out the string's terminating zero byte.
            [[maybe_unused]] ssize_t n = ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            DeadlineStream stream(sock, o.readTimeout, o.writeTimeout);
            for (size_t count = 0; count < keep_alive_max_count_; ++count) {
                // The first request may take the read time-out to begin, the
                // next ones the keep-alive time; a stopping server waits no more.
                const auto wait = count == 0 ? o.readTimeout : std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000);
                // The start of a following request may already be in the stream's buffer, where
                // poll on the socket cannot see it. Without the buffered check such a pipelined
                // request would wait for more bytes and then be dropped.
                if (!stream.buffered() && !WaitReadableUnlessStopped(sock, wait)) break;
                // The clock starts when the request's first bytes are there, so idle time between
                // two requests on a kept connection does not use up the next one's allowance.
                stream.Expect(Clock::now() + o.requestTimeout);
                bool closed = false;
                // A stopping server has its listening socket set to INVALID_SOCKET. Passing last
                // to process_request lets the library tell the client that the connection closes
                // after this answer.
                const bool last = count + 1 == keep_alive_max_count_ || svr_sock_ == INVALID_SOCKET;
                served = process_request(stream, last, closed, nullptr);
                if (stream.timedOut()) {
                    m_owner.m_log("dropping " + ip + ":" + std::to_string(port) + ": no whole request within " +
                                  std::to_string(o.requestTimeout.count()) + " ms");
                    break;
                }
                if (!served || closed || last) break;
            }
            m_owner.CloseConnection(ip);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    // Waits in slices of at most 100 ms and checks the listening socket before each, so an idle
    // connection delays Stop by about one slice and not by the whole wait.
    bool WaitReadableUnlessStopped(int sock, std::chrono::milliseconds wait) const {
        const auto until = Clock::now() + wait;
        while (svr_sock_ != INVALID_SOCKET) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            if (WaitFor(sock, POLLIN, std::min(left, std::chrono::milliseconds(100)))) return true;
        }
        return false;
    }

    ShopServer& m_owner;
};

// Each success must be paired with one CloseConnection for the same address. With a limit of 2,
// the first two connections raise the count to 1 and 2 and the third is refused; a limit of 0 or
// less means no limit.
bool ShopServer::OpenConnection(const std::string& address) {
    std::lock_guard lock(m_mutex);
    int& open = m_openBySource[address];
    if (m_options.maxConnectionsPerSource > 0 && open >= m_options.maxConnectionsPerSource) {
        if (open == 0) m_openBySource.erase(address);
        return false;
    }
    ++open;
    return true;
}

void ShopServer::CloseConnection(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto it = m_openBySource.find(address);
    // The entry goes when its count reaches zero, so the map holds only sources with open
    // connections and does not grow with each address ever seen.
    if (it != m_openBySource.end() && --it->second <= 0) m_openBySource.erase(it);
}

// m_content reads from m_options.content because options has already been moved from. This relies
// on m_options being declared before m_content, as members are initialised in declaration order.
ShopServer::ShopServer(ShopServerOptions options, LogSink log)
    : m_options(std::move(options)), m_log(std::move(log)), m_content(m_options.content) {
    if (!m_log) {
        m_log = [](const std::string& line) {
            std::fprintf(stderr, "shop-server: %s\n", line.c_str());
            std::fflush(stderr);
        };
    }
}

// A std::thread destroyed while joinable ends the process, so the listening thread must be joined
// first.
ShopServer::~ShopServer() { Stop(); }

std::string ShopServer::BaseUrl() const { return Url("api/"); }

std::string ShopServer::PublicBase() const {
    // Without a configured base, the address the server listens on is handed out. A configured one
    // gets a trailing slash if it lacks it, because Record and getScene append "files/..."
    // directly.
    if (m_options.publicBase.empty()) return Url("");
    std::string base = m_options.publicBase;
    if (base.back() != '/') base += '/';
    return base;
}

// Uses m_port, not the port option: with option 0 the real port is known only once Start has bound
// the socket.
std::string ShopServer::Url(const std::string& path) const {
    return "http://" + m_options.host + ":" + std::to_string(m_port) + "/" + path;
}

std::vector<RequestRecord> ShopServer::Requests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can walk the records while workers go on adding to the log.
    return {m_requests.begin(), m_requests.end()};
}

void ShopServer::ClearRequests() {
    std::lock_guard lock(m_mutex);
    // Advancing the first sequence number past the cleared records makes the slots of requests
    // still being served point before the log, so RecordAnswer drops their answers instead of
    // filling in a newer record.
    m_firstRecord += m_requests.size();
    m_requests.clear();
}

void ShopServer::RecordArrival(const httplib::Request& req) {
    std::lock_guard lock(m_mutex);
    // The slot takes the sequence number the new record is about to get: with m_firstRecord 5 and
    // 3 records held, that is 8. Dropping the oldest record below raises m_firstRecord by one and
    // leaves this number valid.
    t_slot = Slot{this, m_firstRecord + m_requests.size()};
    // Body, body size and status stay empty or 0 until RecordAnswer; status 0 marks a request not
    // answered yet.
    m_requests.push_back({req.method, req.target, req.path, std::string(), 0, 0});
    if (m_requests.size() > kMaxRecords) {
        m_requests.pop_front();
        ++m_firstRecord;
    }
}

void ShopServer::RecordAnswer(const httplib::Request& req, int status) {
    // A request that never reached routing (a malformed request line) took
    // no slot at its arrival.
    if (!t_slot || t_slot->server != this) RecordArrival(req);
    // Locked only now because RecordArrival above takes the same mutex itself.
    std::lock_guard lock(m_mutex);
    const std::uint64_t sequence = t_slot->sequence;
    t_slot.reset();
    // The record may have been cleared or pushed out by newer ones while the request was served;
    // its answer then goes unlogged. Otherwise the difference is its index: sequence 8 with
    // m_firstRecord 6 is element 2.
    if (sequence < m_firstRecord || sequence - m_firstRecord >= m_requests.size()) return;
    RequestRecord& record = m_requests[sequence - m_firstRecord];
    record.body = req.body.substr(0, kLoggedBodyBytes);
    // The full length, so a reader can tell when the logged body was cut to kLoggedBodyBytes.
    record.bodySize = req.body.size();
    record.status = status;
}

platform::files::Status ShopServer::Start() {
    // A second Start while the listening thread exists changes nothing and reports success.
    if (m_thread.joinable()) return Ok();
    // Reset because Stop leaves it set; otherwise downloads after a restart would be broken off.
    m_stopping = false;
    m_server = std::make_unique<GuardedServer>(*this);
    // Idle connections hold a worker each until they time out, and stopping
    // waits for them; a test peer has no use for long ones.
    m_server->set_keep_alive_timeout(1);
    // A client that stops sending (or reading) loses its connection
    // (GuardedServer reads with these and the request deadline).
    m_server->set_read_timeout(m_options.readTimeout);
    m_server->set_write_timeout(m_options.writeTimeout);
    m_server->set_payload_max_length(m_options.maxBodyBytes);
    // Zero or a negative option still gives one worker. Since a connection keeps its worker until
    // it closes, this is also the number of connections served at once.
    const int threads = std::max(1, m_options.threads);
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    // Handlers are registered before listening starts, so the first request already finds its
    // route.
    Route(*m_server);
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(m_options.host);
        if (m_port <= 0) return Fail("cannot listen on " + m_options.host);
    } else {
        if (!m_server->bind_to_port(m_options.host, m_options.port)) {
            return Fail("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
        }
        m_port = m_options.port;
    }
    // The thread gets the bare pointer and not m_server itself; Stop joins it before resetting
    // m_server, so the object outlives its use there.
    httplib::Server* server = m_server.get();
    m_thread = std::thread([server] { server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ok is returned only once the server runs, so a caller may connect right away. The wait
    // checks every millisecond and gives up after 5 seconds.
    while (!server->is_running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Stop();
            return Fail("the server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Ok();
}

void ShopServer::Stop() {
    if (!m_thread.joinable()) return;
    // The order matters: the flag is set first so that a woken download sees it and ends, and the
    // wake comes before stop and join because a worker still waiting in a stall would keep the
    // listening thread from finishing.
    m_stopping = true;
    m_faults.WakeAll();
    m_server->stop();
    m_thread.join();
    m_server.reset();
}

void ShopServer::Route(httplib::Server& server) {
    // Every API endpoint first consults the faults.
    auto api = [this](const std::string& endpoint, auto handler) {
        // The handler is captured by value because the route outlives this call of Route.
        return [this, endpoint, handler](const httplib::Request& req, httplib::Response& res) {
            // The status fault is tried first and returns, so it does not use up a resultCode
            // fault. With one of each set for an endpoint, the first request gets the HTTP status,
            // the second the resultCode and the third the real answer.
            if (auto status = m_faults.TakeStatus(endpoint)) {
                res.status = *status;
                res.set_content("", "text/plain");
                return;
            }
            if (auto code = m_faults.TakeResultCode(endpoint)) {
                Answer(res, *code, "fault: resultCode " + std::to_string(*code));
                return;
            }
            handler(req, res);
        };
    };
    // Never from the request's Host header: a client must not be able to
    // choose the addresses handed to other clients.
    auto baseOf = [this](const httplib::Request&) { return PublicBase(); };

    server.Get(R"(/api/sdkApi/sdkForApp/v2/getShopNames/([^/]+)/([^/]+))",
               api("getShopNames", [this](const httplib::Request& req, httplib::Response& res) {
                   double lon = 0, lat = 0;
                   // The path carries longitude first, then latitude. Both are arbitrary text up
                   // to the next slash, so they are checked here and not by the pattern.
                   if (!ParseNumber(req.matches[1], lon) || !ParseNumber(req.matches[2], lat)) {
                       return Answer(res, 400, "longitude and latitude must be numbers");
                   }
                   auto shops = m_content.Shops();
                   if (!shops) return Answer(res, 500, shops.error());
                   OJson names = OJson::array(), limits = OJson::array();
                   for (const ShopEntry& s : *shops) {
                       names.push_back(s.shopName);
                       // The two arrays are parallel: entry i of isLimits belongs to entry i of
                       // shopNames and is 1 when the position is within that shop's radius, edge
                       // included.
                       limits.push_back(DistanceMetres(lon, lat, s.longitude, s.latitude) <= s.radius ? 1 : 0);
                   }
                   Answer(res, 200, "success", OJson{{"shopNames", names}, {"isLimits", limits}});
               }));

    server.Post("/api/sdkApi/sdkForApp/v2/getScene",
                api("getScene", [this, baseOf](const httplib::Request& req, httplib::Response& res) {
                    Position at;
                    if (!ReadPosition(BodyObject(req), at)) return Answer(res, 400, "the body is not a position record");
                    auto shop = m_content.Shop(at.shopName);
                    if (!shop) return Answer(res, 400, shop.error());
                    auto scene = m_content.Scene(*shop);
                    if (!scene) return Answer(res, 500, scene.error());
                    double distance = DistanceMetres(at.longitude, at.latitude, shop->longitude, shop->latitude);
                    int mapId = scene->value("mapId", 0);
                    // A missing map is not an error: the scene is still answered with success,
                    // with "url" and "md5" as empty strings.
                    auto map = m_content.Map(mapId);
                    char distanceText[32];
                    // Sent as text with one decimal, so 12.345 becomes "12.3". "isLimit" below
                    // compares the unrounded distance.
                    std::snprintf(distanceText, sizeof distanceText, "%.1f", distance);
                    OJson data = OJson::object();
                    data["prefab"] = scene->value("prefab", OJson::array());
                    data["latitude"] = shop->latitude;
                    data["shopName"] = shop->shopName;
                    data["mapId"] = mapId;
                    data["longitude"] = shop->longitude;
                    data["distance"] = distanceText;
                    data["isLimit"] = distance <= shop->radius ? 1 : 0;
                    data["url"] = map ? baseOf(req) + "files/maps/" + std::to_string(mapId) : std::string();
                    data["md5"] = map ? map->digest : std::string();
                    data["waypointList"] = scene->value("waypointList", OJson::array());
                    data["shopIconUrl"] = scene->value("shopIconUrl", std::string());
                    data["signature"] = scene->value("signature", std::string());
                    Answer(res, 200, "success", std::move(data));
                }));

    server.Post("/api/sdkApi/sdkForApp/v2/queryResourceName",
                api("queryResourceName", [this](const httplib::Request& req, httplib::Response& res) {
                    std::string shopName = req.get_param_value("shopName");
                    // A shopName request parameter wins and the body is then not read. With
                    // neither, or with a shopName in the body that is not a string, the name stays
                    // empty and no shop is selected.
                    if (shopName.empty() && !req.body.empty()) {
                        OJson body = BodyObject(req);
                        if (body.is_discarded()) return Answer(res, 400, "the body is not a JSON object");
                        if (body.contains("shopName") && body["shopName"].is_string()) {
                            shopName = body["shopName"].get<std::string>();
                            // The client sends the shop-name record's JSON text here.
                            OJson inner = BodyObject(shopName);
                            // A plain name does not parse as an object and is kept. If the value
                            // is itself JSON text such as {"shopName": "North"}, the inner North
                            // replaces it; an object without a string shopName leaves the outer
                            // text as the name.
                            if (!inner.is_discarded() && inner.contains("shopName") && inner["shopName"].is_string()) {
                                shopName = inner["shopName"].get<std::string>();
                            }
                        }
                    }
                    std::optional<ShopEntry> shop;
                    if (!shopName.empty()) {
                        auto found = m_content.Shop(shopName);
                        if (!found) return Answer(res, 400, found.error());
                        shop = *found;
                    }
                    // The null pointer means no particular shop, which the answer shows with the
                    // id "all".
                    auto names = m_content.ResourceNames(shop ? &*shop : nullptr);
                    if (!names) return Answer(res, 500, names.error());
                    Answer(res, 200, "success",
                           OJson{{"id", shop ? shop->shopName : std::string("all")}, {"resourceNameList", *names}});
                }));

    server.Post("/api/sdkApi/sdkForApp/getResource",
                api("getResource", [this, baseOf](const httplib::Request& req, httplib::Response& res) {
                    OJson body = BodyObject(req);
                    if (body.is_discarded() || !body.contains("names") || !body["names"].is_array()) {
                        return Answer(res, 400, "the body needs \"names\", an array of package names");
                    }
                    auto packages = m_content.Packages();
                    if (!packages) return Answer(res, 500, packages.error());
                    OJson data = OJson::array();
                    std::string base = baseOf(req);
                    // Records follow the order of the request. An unknown name adds nothing, a
                    // repeated one adds its record again, and a single entry that is not a string
                    // fails the whole request.
                    for (const auto& n : body["names"]) {
                        if (!n.is_string()) return Answer(res, 400, "package names must be strings");
                        std::string name = Lower(n.get<std::string>());
                        for (const PackageFile& p : *packages) {
                            if (p.name == name) data.push_back(Record(p, base, m_faults));
                        }
                    }
                    Answer(res, 200, "success", std::move(data));
                }));

    server.Post("/api/sdkApi/sdkForApp/getModelResourceByRegion",
                api("getModelResourceByRegion", [this, baseOf](const httplib::Request& req, httplib::Response& res) {
                    Position at;
                    // Coordinates are optional but must be numbers when present. Only shopName
                    // affects the result.
                    if (!ReadPosition(BodyObject(req), at)) return Answer(res, 400, "the body is not a position record");
                    std::optional<ShopEntry> shop;
                    if (!at.shopName.empty()) {
                        auto found = m_content.Shop(at.shopName);
                        if (!found) return Answer(res, 400, found.error());
                        shop = *found;
                    }
                    auto names = m_content.ResourceNames(shop ? &*shop : nullptr);
                    auto packages = m_content.Packages();
                    if (!names || !packages) return Answer(res, 500, !names ? names.error() : packages.error());
                    OJson data = OJson::array();
                    std::string base = baseOf(req);
                    for (const std::string& name : *names) {
                        // Resource names lack the extension that package names carry, so "Chair"
                        // is looked up as "chair.zip". getResource expects the extension in the
                        // request already. Names without a matching package are left out.
                        std::string file = Lower(name) + ".zip";
                        for (const PackageFile& p : *packages) {
                            if (p.name == file) data.push_back(Record(p, base, m_faults));
                        }
                    }
                    Answer(res, 200, "success", std::move(data));
                }));

    server.Get(R"(/files/packages/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        // Taken before the package is looked up, so a counted failure is used up even by a name
        // that does not exist.
        if (auto status = m_faults.TakeDownloadFailure(name)) {
            res.status = *status;
            res.set_content("download refused on purpose", "text/plain");
            return;
        }
        auto package = m_content.Package(name);
        if (!package) {
            res.status = 404;
            res.set_content("no package " + name, "text/plain");
            return;
        }
        // Shared because the library calls the content provider after this handler has returned,
        // and because a std::function must be copyable while a stream is not.
        auto file = std::make_shared<std::ifstream>(package->path, std::ios::binary);
        if (!*file) {
            res.status = 500;
            res.set_content("cannot read " + name, "text/plain");
            return;
        }
        const size_t size = package->size;
        // Taken only once the file is open, so a 404 or 500 does not use up a counted padding. A
        // padded download returns from this branch, and the wrong-bytes and stall faults do not
        // apply to it.
        if (auto padding = m_faults.TakePadding(name)) {
            // The package, then zeros, with no length announced.
            const std::uint64_t total = size + static_cast<std::uint64_t>(*padding);
            auto sent = std::make_shared<std::uint64_t>(0);
            res.set_chunked_content_provider(
                "application/zip", [this, file, size, total, sent](size_t, httplib::DataSink& sink) {
                    if (m_stopping) return false;
                    if (*sent >= total) {
                        sink.done();
                        return true;
                    }
                    // Starts as zeros, which are the padding once the file is used up. For a
                    // package of 300,000 bytes with 1,000 extra, the calls send 262,144, then
                    // 37,856 (cut at the end of the file), then 1,000 zeros, and the next one ends
                    // the body.
                    std::vector<char> buffer(static_cast<size_t>(std::min<std::uint64_t>(kChunk, total - *sent)), '\0');
                    if (*sent < size) {
                        const size_t n = std::min(buffer.size(), size - static_cast<size_t>(*sent));
                        file->seekg(static_cast<std::streamoff>(*sent));
                        file->read(buffer.data(), static_cast<std::streamsize>(n));
                        if (file->gcount() != static_cast<std::streamsize>(n)) return false;
                        buffer.resize(n);
                    }
                    *sent += buffer.size();
                    return sink.write(buffer.data(), buffer.size());
                });
            return;
        }
        // Both faults are fixed for this download here, so changing them later affects only
        // downloads that start afterwards.
        const bool wrong = m_faults.WrongBytes(name);
        const std::optional<std::int64_t> stall = m_faults.StallPoint(name);
        // Held by pointer so that copies of the provider share it; it makes a download wait once
        // at most.
        auto stalled = std::make_shared<bool>(false);
        res.set_content_provider(
            size, "application/zip",
            [this, file, size, wrong, stall, stalled](size_t offset, size_t length, httplib::DataSink& sink) {
                const size_t stallAt = stall ? static_cast<size_t>(*stall) : size;
                // With a stall at 4096 in a larger package, the first call sends exactly 4096
                // bytes and the second, at offset 4096, waits here. A stall point of 0 waits
                // before the first byte; one beyond the package's size is never reached.
                if (stall && !*stalled && offset >= stallAt) {
                    *stalled = true;
                    if (!m_faults.WaitWhileStalled(m_stopping)) return false;
                }
                size_t n = std::min(length, kChunk);
                // Shortens the block so that it ends at the stall point; a full block would carry
                // the download past it before the wait.
                if (stall && !*stalled && offset < stallAt) n = std::min(n, stallAt - offset);
                std::vector<char> buffer(n);
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(buffer.data(), static_cast<std::streamsize>(n));
                // A file now shorter than its recorded size breaks the download off, since the
                // announced length can no longer be met.
                if (file->gcount() != static_cast<std::streamsize>(n)) return false;
                const size_t middle = size / 2;
                // Changes the one byte at the middle of the package, whichever block holds it. For
                // size 600,000 that is byte 300,000, which falls in the block starting at 262,144,
                // at index 37,856. XOR with a nonzero value guarantees that the byte differs.
                if (wrong && middle >= offset && middle < offset + n) buffer[middle - offset] ^= 0x5A;
                return sink.write(buffer.data(), n);
            });
    });

    server.Get(R"(/files/maps/(-?\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto map = m_content.Map(std::atoi(req.matches[1].str().c_str()));
        // Without a map the path is empty and the stream fails to open, so an unknown id and an
        // unreadable file both end in the same 404.
        std::ifstream in(map ? map->path : std::filesystem::path(), std::ios::binary);
        if (!map || !in) {
            res.status = 404;
            res.set_content("no such map", "text/plain");
            return;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(text, "text/plain");
    });

    if (m_options.admin) {
        server.Post("/admin/faults", [this](const httplib::Request& req, httplib::Response& res) {
            auto body = platform::files::ParseJson(req.body, {.maxBytes = req.body.size(), .maxDepth = kMaxBodyDepth});
            // Both a body that does not parse and faults that Apply rejects end as HTTP 400 with
            // the reason as text. Unlike the API endpoints, the outcome is in the HTTP status.
            auto applied = !body ? platform::files::Status(Fail("faults: " + body.error())) : m_faults.Apply(*body);
            res.status = applied ? 200 : 400;
            res.set_content(applied ? "ok" : applied.error(), "text/plain");
        });
        server.Get("/admin/requests", [this](const httplib::Request&, httplib::Response& res) {
            OJson list = OJson::array();
            // Works on a copy, so m_mutex is not held while the JSON is built. The list includes
            // this very request, still with status 0, because it was recorded before routing.
            for (const RequestRecord& r : Requests()) {
                list.push_back({{"method", r.method},
                                {"target", r.target},
                                {"body", r.body},
                                {"bodySize", r.bodySize},
                                {"status", r.status}});
            }
            res.set_content(list.dump(), "application/json");
        });
    }

    // Requests are recorded when their headers are in (so the log is in
    // arrival order even across connection threads) and completed when the
    // answer is made, before it is sent.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        // Returning Unhandled lets the normal routing go on; this hook only observes.
        RecordArrival(req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { RecordAnswer(req, res.status); });
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // Downloads served by a content provider have no body, so the announced length is logged
        // instead. It is not a count of bytes sent, and a chunked answer, which announces no
        // length, is logged as 0.
        size_t bytes = res.body.empty() ? res.content_length_ : res.body.size();
        m_log(req.method + " " + req.target + " " + std::to_string(res.status) + " " + std::to_string(bytes) + " bytes");
    });
}

}  // namespace servers::shop
