// Pictures forwarded by the RTC relay between two members, quiet and while a
// third connection sends oversized frames, in the same run.
//
//   BM_RelayForwarding   a sender and a watcher in one channel; each
//                        iteration forwards kBatch pictures of 16 KiB (the
//                        sender waits for each to arrive before the next, so
//                        none is replaced) twice: once with the relay to
//                        themselves, once while an attacker thread connects
//                        again and again and sends the head of a 16 MiB
//                        control message followed by its bytes.
//
// The two phases alternate inside every iteration, so drift in the machine
// affects both alike. Counters: quiet_fps and attacked_fps (pictures per
// second), attacked_ratio (attacked over quiet; the goal is at least 0.9),
// attacks (connections the attacker made) and refused_connections (those
// the relay closed unread, its source over its connection budget).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/rtc/channel_token.h"
#include "platform/rtc/relay_protocol.h"
#include "servers/rtc-relay/relay_server.h"

namespace {

namespace relay = platform::rtc::relay;
using Clock = std::chrono::steady_clock;

constexpr const char* kSecret = "bench-secret";
constexpr int kBatch = 200;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A member's end of the protocol: whole messages off a blocking socket.
class Member {
public:
    Member(int port, uint32_t uid, bool video, bool receive) : m_fd(Connect(port)) {
        SendAll(m_fd, relay::EncodeControl({{"type", "join"},
                                            {"appId", "bench"},
                                            {"channel", "B1"},
                                            {"uid", uid},
                                            {"token", platform::rtc::MakeChannelToken(kSecret, "B1", uid)},
                                            {"audio", false},
                                            {"video", video},
                                            {"receiveVideo", receive}}));
    }
    ~Member() { ::close(m_fd); }

    int fd() const { return m_fd; }

    // The next message of `type`, skipping others; false on a closed socket
    // or after 30 s (a loaded machine can hold a thread up for seconds).
    bool Next(relay::MessageType type) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            auto next = m_reader.Next();
            if (!next) return false;
            if (next->has_value()) {
                if ((*next)->type == type) return true;
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n <= 0) return false;
            m_reader.Append(std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(n)));
        }
        return false;
    }

private:
    int m_fd = -1;
    relay::MessageReader m_reader;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(64 * 1024);
};

// Connects, sends a 16 MiB control head and then its bytes until the relay
// closes the connection, again and again while `on`.
class Attacker {
public:
    explicit Attacker(int port) : m_port(port), m_thread([this] { Run(); }) {}
    ~Attacker() {
        m_stop = true;
        m_thread.join();
    }
    void SetOn(bool on) { m_on = on; }
    uint64_t attacks() const { return m_attacks; }

private:
    void Run() {
        std::vector<uint8_t> chunk(256 * 1024, '[');
        const uint32_t length = 16u << 20;
        const std::vector<uint8_t> head = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 1};
        while (!m_stop) {
            if (!m_on) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const int fd = Connect(m_port);
            if (fd < 0) continue;
            if (SendAll(fd, head)) {
                for (size_t sent = 0; sent < length && !m_stop && SendAll(fd, chunk); sent += chunk.size()) {
                }
            }
            ::close(fd);
            ++m_attacks;
        }
    }

    int m_port;
    std::atomic<bool> m_on{false};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_attacks{0};
    std::thread m_thread;
};

// Seconds to forward kBatch pictures from the sender to the watcher.
double ForwardBatch(Member& sender, Member& watcher, const std::vector<uint8_t>& picture) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
        if (!SendAll(sender.fd(), picture) || !watcher.Next(relay::MessageType::Video)) return 0;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RelayForwarding(benchmark::State& state) {
    servers::rtc_relay::RelaySettings settings;
    settings.appId = "bench";
    settings.secret = kSecret;
    servers::rtc_relay::RelayServer server(settings, [](const std::string&) {});
    if (!server.Start()) {
        state.SkipWithError("the relay does not start");
        return;
    }
    Member sender(server.port(), 1, true, false);
    Member watcher(server.port(), 2, false, true);
    if (!sender.Next(relay::MessageType::Control) || !watcher.Next(relay::MessageType::Control)) {
        state.SkipWithError("the members cannot join");
        return;
    }
    const std::vector<uint8_t> picture =
        relay::EncodeVideo({1, 640, 360, 0, 0}, std::vector<uint8_t>(16 * 1024, 0x5A));
    Attacker attacker(server.port());

    double quietSeconds = 0, attackedSeconds = 0;
    int64_t batches = 0;
    for (auto _ : state) {
        const double quiet = ForwardBatch(sender, watcher, picture);
        attacker.SetOn(true);
        const double attacked = ForwardBatch(sender, watcher, picture);
        attacker.SetOn(false);
        if (quiet <= 0 || attacked <= 0) {
            state.SkipWithError("a picture did not arrive");
            return;
        }
        quietSeconds += quiet;
        attackedSeconds += attacked;
        ++batches;
    }
    const double pictures = static_cast<double>(batches) * kBatch;
    const double quietFps = pictures / quietSeconds;
    const double attackedFps = pictures / attackedSeconds;
    state.counters["quiet_fps"] = quietFps;
    state.counters["attacked_fps"] = attackedFps;
    state.counters["attacked_ratio"] = attackedFps / quietFps;
    state.counters["attacks"] = static_cast<double>(attacker.attacks());
    state.counters["refused_connections"] = static_cast<double>(server.connectionsRefused());
    server.Stop();
}

}  // namespace

BENCHMARK(BM_RelayForwarding)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
