// The RTC relay as a member's connection reaches it: the bytes of one
// connection sent to a relay serving on loopback, beside a member of the
// same channel that wants video, so that whatever the relay forwards is
// forwarded for real.
//
// Input: the first byte's low bit says whether the connection first joins
// channel "c" as uid 1 with a valid token (the fuzzer cannot forge one); the
// rest goes on the wire as it is. The connection is then half-closed and read
// until the relay closes it, so each input is served to the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/rtc/channel_token.h"
#include "platform/rtc/relay_protocol.h"
#include "servers/rtc-relay/relay_server.h"

namespace relay = platform::rtc::relay;

namespace {

constexpr const char* kSecret = "fuzz-relay-secret";
constexpr const char* kApp = "fuzz";

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "cannot connect to the relay: %s\n", std::strerror(errno));
        std::abort();
    }
    // Closed with a reset: tens of thousands of inputs must not use up the
    // loopback ports in TIME_WAIT.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return fd;
}

void SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return;  // the relay closed the connection
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> Join(std::uint32_t uid, bool receive) {
    return relay::EncodeControl({{"type", "join"},
                                 {"appId", kApp},
                                 {"channel", "c"},
                                 {"uid", uid},
                                 {"token", platform::rtc::MakeChannelToken(kSecret, "c", uid)},
                                 {"audio", true},
                                 {"video", true},
                                 {"receiveVideo", receive}});
}

struct Relay {
    // One connection per input, thousands a second: no per-source limit.
    servers::rtc_relay::RelayServer server{
        {.host = "127.0.0.1", .port = 0, .appId = kApp, .secret = kSecret, .sourceBurst = 0},
        [](const std::string&) {}};
    int watcher = -1;

    Relay() {
        if (!server.Start()) std::abort();
        // A member that wants video, drained for ever.
        watcher = Connect(server.port());
        const auto join = Join(2, true);
        SendAll(watcher, join.data(), join.size());
        std::thread([fd = watcher] {
            std::vector<std::uint8_t> sink(64 * 1024);
            while (::recv(fd, sink.data(), sink.size(), 0) > 0) {
            }
        }).detach();
    }
};

Relay& TheRelay() {
    static Relay* relay = new Relay();  // serves until the process ends
    return *relay;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Relay& r = TheRelay();
    const int fd = Connect(r.server.port());
    if (data[0] & 1) {
        const auto join = Join(1, data[0] & 2);
        SendAll(fd, join.data(), join.size());
    }
    SendAll(fd, data + 1, size - 1);
    ::shutdown(fd, SHUT_WR);
    // Served to the end: the relay closes the connection after the end of
    // the stream (or earlier, for a stream it cannot read). A relay that never
    // does is a hang, reported by the fuzzer's -timeout.
    std::vector<std::uint8_t> sink(64 * 1024);
    while (::recv(fd, sink.data(), sink.size(), 0) > 0) {
    }
    ::close(fd);
    return 0;
}
