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

#include "platform/rtc/channel_token.h"
#include "platform/rtc/relay_protocol.h"
#include "platform/rtc/rtc_types.h"

namespace servers::rtc_relay {

namespace relay = platform::rtc::relay;
namespace rtc = platform::rtc;

struct RelayServer::Connection {
    struct Out {
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        bool video = false;
    };

    uint64_t id = 0;
    int fd = -1;
    std::string peer;
    relay::MessageReader reader;
    std::deque<Out> out;
    size_t outOffset = 0;     // bytes of out.front() already written
    bool closeWhenFlushed = false;

    bool joined = false;
    std::string channel;
    uint32_t uid = 0;
    bool audio = false;
    bool video = false;
    bool receiveVideo = false;
    uint64_t picturesIn = 0;
    uint64_t picturesOut = 0;
};

struct RelayServer::JoinRequest {
    std::string appId;
    std::string channel;
    std::optional<uint32_t> uid;
    std::string token;
    bool audio = false;
    bool video = false;
    bool receiveVideo = false;
};

namespace {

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

std::vector<uint8_t> StateOf(uint32_t uid, bool audio, bool video) {
    return relay::EncodeControl({{"type", "state"}, {"uid", uid}, {"audio", audio}, {"video", video}});
}

bool ValidChannel(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

const char* OnOff(bool v) { return v ? "on" : "off"; }

}  // namespace

RelayServer::RelayServer(RelaySettings settings, LogFn log) : m_settings(std::move(settings)), m_log(std::move(log)) {}

RelayServer::~RelayServer() { Stop(); }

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
    for (addrinfo* a = found; a && m_listenFd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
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
            error = fmt::format("cannot listen on {}:{}: {}", m_settings.host, m_settings.port, std::strerror(errno));
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (m_listenFd < 0) return platform::files::Fail(error);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return platform::files::Ok();
}

void RelayServer::Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    for (auto& [id, c] : m_connections) ::close(c->fd);
    m_connections.clear();
    m_channels.clear();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

void RelayServer::Loop() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (!m_stop) {
        fds.clear();
        ids.clear();
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({m_wakeFd, POLLIN, 0});
        for (auto& [id, c] : m_connections) {
            short events = c->closeWhenFlushed ? 0 : POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        if (fds[0].revents & POLLIN) Accept();
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = m_connections.find(ids[i]);
            if (it == m_connections.end()) continue;  // closed while serving another
            Connection& c = *it->second;
            const short revents = fds[i + 2].revents;
            bool alive = true;
            if (revents & (POLLERR | POLLNVAL)) alive = false;
            if (alive && (revents & (POLLIN | POLLHUP)) && !c.closeWhenFlushed) alive = Read(c);
            if (alive && (revents & POLLOUT)) alive = Write(c);
            if (alive && c.closeWhenFlushed && c.out.empty()) alive = false;
            if (!alive) Close(c);
        }
    }
}

void RelayServer::Accept() {
    while (true) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->id = m_nextId++;
        c->fd = fd;
        c->peer = PeerName(addr);
        m_connections[c->id] = std::move(c);
    }
}

bool RelayServer::Read(Connection& c) {
    uint8_t buffer[64 * 1024];
    // A bounded amount per turn, so one busy sender cannot starve the rest.
    for (int turn = 0; turn < 16; ++turn) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        while (true) {
            auto next = c.reader.Next();
            if (!next) {
                LogLine(fmt::format("closing {}: {}", c.peer, next.error()));
                return false;
            }
            if (!next->has_value()) break;
            relay::Message& m = **next;
            if (m.type == relay::MessageType::Control) {
                HandleControl(c, m.body);
            } else {
                // Rebuild the whole frame: length, type, body.
                std::vector<uint8_t> frame(5 + m.body.size());
                const uint32_t length = static_cast<uint32_t>(1 + m.body.size());
                frame[0] = static_cast<uint8_t>(length >> 24);
                frame[1] = static_cast<uint8_t>(length >> 16);
                frame[2] = static_cast<uint8_t>(length >> 8);
                frame[3] = static_cast<uint8_t>(length);
                frame[4] = static_cast<uint8_t>(relay::MessageType::Video);
                std::memcpy(frame.data() + 5, m.body.data(), m.body.size());
                HandleVideo(c, std::move(frame));
            }
            if (c.closeWhenFlushed) return true;
        }
        if (static_cast<size_t>(n) < sizeof buffer) return true;
    }
    return true;
}

bool RelayServer::Write(Connection& c) {
    while (!c.out.empty()) {
        const auto& bytes = *c.out.front().bytes;
        const ssize_t n = ::send(c.fd, bytes.data() + c.outOffset, bytes.size() - c.outOffset, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.outOffset += static_cast<size_t>(n);
        if (c.outOffset < bytes.size()) return true;
        if (c.out.front().video) ++c.picturesOut;
        c.out.pop_front();
        c.outOffset = 0;
    }
    return true;
}

void RelayServer::Send(Connection& c, std::vector<uint8_t> frame) {
    c.out.push_back({std::make_shared<const std::vector<uint8_t>>(std::move(frame)), false});
}

void RelayServer::SendVideo(Connection& c, const std::shared_ptr<const std::vector<uint8_t>>& frame) {
    // A picture that has not started to go out is replaced by the newer one.
    for (size_t i = 0; i < c.out.size(); ++i) {
        if (!c.out[i].video || (i == 0 && c.outOffset > 0)) continue;
        c.out[i].bytes = frame;
        ++m_replaced;
        return;
    }
    c.out.push_back({frame, true});
    ++m_forwarded;
}

void RelayServer::Broadcast(const Connection& from, const std::vector<uint8_t>& frame) {
    auto channel = m_channels.find(from.channel);
    if (channel == m_channels.end()) return;
    auto shared = std::make_shared<const std::vector<uint8_t>>(frame);
    for (const auto& [uid, id] : channel->second) {
        if (id == from.id) continue;
        auto it = m_connections.find(id);
        if (it != m_connections.end()) it->second->out.push_back({shared, false});
    }
}

void RelayServer::HandleControl(Connection& c, const std::vector<uint8_t>& body) {
    auto parsed = relay::ParseControl(body);
    if (!parsed) {
        Send(c, relay::EncodeControl({{"type", "error"}, {"message", parsed.error()}}));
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
            Send(c, relay::EncodeControl({{"type", "error"}, {"message", "state before join"}}));
            return;
        }
        const bool audio = relay::FlagOf(m, "audio", c.audio);
        const bool video = relay::FlagOf(m, "video", c.video);
        c.receiveVideo = relay::FlagOf(m, "receiveVideo", c.receiveVideo);
        LogLine(fmt::format("state channel={} uid={} audio={} video={} receive={}", c.channel, c.uid, OnOff(audio),
                            OnOff(video), OnOff(c.receiveVideo)));
        if (audio != c.audio || video != c.video) {
            c.audio = audio;
            c.video = video;
            Broadcast(c, StateOf(c.uid, audio, video));
        }
    } else if (type == "leave") {
        if (c.joined) Leave(c, static_cast<int>(rtc::UserOfflineReason::Quit));
    } else {
        Send(c, relay::EncodeControl({{"type", "error"}, {"message", "unknown message type " + type}}));
    }
}

void RelayServer::HandleJoin(Connection& c, const JoinRequest& join) {
    auto refuse = [&](int code, const std::string& reason) {
        LogLine(fmt::format("join channel={} uid={} from {}: refused, {}", join.channel,
                            join.uid ? std::to_string(*join.uid) : "?", c.peer, reason));
        Send(c, relay::EncodeControl({{"type", "refused"}, {"code", code}, {"reason", reason}}));
        c.closeWhenFlushed = true;
    };
    if (c.joined) {
        Send(c, relay::EncodeControl({{"type", "error"}, {"message", "already in channel " + c.channel}}));
        return;
    }
    if (join.appId != m_settings.appId) return refuse(rtc::kErrInvalidAppId, "wrong application id");
    if (!ValidChannel(join.channel) || !join.uid) return refuse(rtc::kErrInvalidArgument, "bad channel or uid");
    if (!rtc::ChannelTokenMatches(m_settings.secret, join.channel, *join.uid, join.token)) {
        return refuse(rtc::kErrInvalidToken, "invalid token");
    }

    auto& members = m_channels[join.channel];
    bool replaced = false;
    if (auto it = members.find(*join.uid); it != members.end()) {
        auto old = m_connections.find(it->second);
        if (old != m_connections.end()) {
            Connection& o = *old->second;
            Send(o, relay::EncodeControl(
                        {{"type", "kicked"}, {"code", rtc::kErrUidReplaced}, {"reason", "the uid joined again"}}));
            o.joined = false;
            o.closeWhenFlushed = true;
        }
        members.erase(it);
        replaced = true;
    }

    nlohmann::json others = nlohmann::json::array();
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
    members[c.uid] = c.id;
    Send(c, relay::EncodeControl({{"type", "joined"}, {"channel", c.channel}, {"uid", c.uid}, {"members", others}}));
    if (replaced) {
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
        Send(c, relay::EncodeControl({{"type", "error"}, {"message", view.error()}}));
        return;
    }
    ++c.picturesIn;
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

void RelayServer::Leave(Connection& c, int reason) {
    auto channel = m_channels.find(c.channel);
    if (channel != m_channels.end()) {
        auto it = channel->second.find(c.uid);
        if (it != channel->second.end() && it->second == c.id) {
            Broadcast(c, relay::EncodeControl({{"type", "userOffline"}, {"uid", c.uid}, {"reason", reason}}));
            channel->second.erase(it);
        }
        if (channel->second.empty()) m_channels.erase(channel);
    }
    LogLine(fmt::format("{} channel={} uid={}: {} pictures in, {} out", reason == 0 ? "leave" : "dropped", c.channel,
                        c.uid, c.picturesIn, c.picturesOut));
    c.joined = false;
    c.audio = c.video = c.receiveVideo = false;
}

void RelayServer::Close(Connection& c) {
    if (c.joined) Leave(c, static_cast<int>(rtc::UserOfflineReason::Dropped));
    ::close(c.fd);
    m_connections.erase(c.id);
}

}  // namespace servers::rtc_relay
