/*
 * Runs a channel client over one TCP connection to a relay. The calling thread changes settings,
 * joins, leaves and pushes pictures; the encoder thread turns the newest pushed picture into a
 * video message; the network thread connects, sends, receives and reconnects. m_mutex guards the
 * session state they share, m_encoderMutex the waiting and spare pictures. Each join and leave
 * raises m_generation, and work stamped with an older number is dropped, so late results of a left
 * session do not enter the next. Wake tells the network thread that state has changed, and
 * outcomes reach the handler as posted events.
 */
#include "platform/rtc/relay_rtc_engine.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "platform/engine/main_thread.h"
#include "platform/engine/time.h"

namespace platform::rtc {
namespace {

using Clock = std::chrono::steady_clock;

// How long a leave may take to go out when a session ends.
constexpr auto kFarewellTime = std::chrono::milliseconds(300);

// Accepts 1 to 64 printable ASCII characters without spaces, so "room-1" passes and "room 1" does
// not. Bytes above 0x7F fail whether char is signed (negative, so not above 0x20) or unsigned.
bool ValidChannelName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

ConnectionChangedReason ReasonOfCode(int code) {
    switch (code) {
        case kErrInvalidToken: return ConnectionChangedReason::InvalidToken;
        case kErrInvalidAppId: return ConnectionChangedReason::InvalidAppId;
        case kErrUidReplaced: return ConnectionChangedReason::SameUidLogin;
        // A code without a reason of its own, including the kErrFailed used when the relay sends
        // none, is reported as a failed join.
        default: return ConnectionChangedReason::JoinFailed;
    }
}

// Writes all of `bytes` before `deadline` on a non-blocking socket.
bool WriteAll(int fd, const uint8_t* bytes, size_t size, Clock::time_point deadline) {
    size_t done = 0;
    while (done < size) {
        // send may take only part of the bytes, so `done` moves on by what it took. MSG_NOSIGNAL
        // makes a closed peer an error return and not a SIGPIPE, which would end the process.
        const ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // The time left is worked out anew for each wait, so interrupted or repeated waits do not
        // add up beyond the deadline. The result of poll can be ignored: the next send or this
        // check decides.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

}  // namespace

RelayRtcEngine::RelayRtcEngine(std::string appId, RelayEngineSettings settings)
    : RtcEngine(std::move(appId)), m_settings(std::move(settings)) {
    // Created before the threads start, because the network thread waits on it. Being
    // non-blocking, a read with no wake pending returns at once.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_network = std::thread([this] { NetworkLoop(); });
    m_encoder = std::thread([this] { EncoderLoop(); });
}

RelayRtcEngine::~RelayRtcEngine() {
    // Leaving first raises the generation, so an open connection ends through its farewell and the
    // relay hears a leave. The joins below then wait for that to finish.
    LeaveChannel();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    Wake();
    {
        std::lock_guard lock(m_encoderMutex);
        // Set under the mutex the encoder waits with; otherwise the change could fall between its
        // test and its sleep, and the notification would be missed.
        m_encoderStop = true;
    }
    m_encoderWake.notify_all();
    if (m_network.joinable()) m_network.join();
    if (m_encoder.joinable()) m_encoder.join();
    // Closed only after both threads have ended, since the encoder writes to it through Wake and
    // the network thread polls it.
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

std::shared_ptr<RtcEngine> RelayRtcEngine::Create(const std::string& appId, const RelayEngineSettings& settings) {
    return std::make_shared<RelayRtcEngine>(appId, settings);
}

// ---- main thread ------------------------------------------------------------

RelayRtcEngine::Flags RelayRtcEngine::ComputeFlags() const {
    // In the Communication profile everyone may send; in other profiles only a broadcaster may. An
    // audience member thus gets audio and video false, whatever the local switches say, but can
    // still receive video.
    const bool canPublish =
        channelProfile() == ChannelProfile::Communication || clientRole() == ClientRole::Broadcaster;
    Flags f;
    f.audio = canPublish && m_localAudio && !m_localAudioMuted;
    f.video = canPublish && m_videoModule && m_externalSource && m_localVideo && !m_localVideoMuted;
    f.receiveVideo = m_videoModule && !m_remoteVideoMuted;
    return f;
}

void RelayRtcEngine::PublishFlags() {
    const Flags f = ComputeFlags();
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Stored even without a session, because PushVideoFrame and the next join message read
        // m_flags.
        m_flags = f;
        // m_sentFlags is empty until a connection has queued its join, which carries the current
        // flags itself, so no state message is needed before that. Comparing with what was last
        // queued keeps a call that changes nothing from sending anything.
        if (m_active && m_sentFlags && *m_sentFlags != f) {
            m_control.push_back(relay::EncodeControl(
                {{"type", "state"}, {"audio", f.audio}, {"video", f.video}, {"receiveVideo", f.receiveVideo}}));
            m_sentFlags = f;
            wake = true;
        }
    }
    // Done after the lock is released, so the woken thread does not run straight into it.
    if (wake) Wake();
}

bool RelayRtcEngine::Joined() const {
    std::lock_guard lock(m_mutex);
    // m_joinedOnce is cleared only by JoinChannel, so this stays true while a lost connection is
    // being restored.
    return m_active && m_joinedOnce;
}

int RelayRtcEngine::SetChannelProfile(ChannelProfile profile) {
    RtcEngine::SetChannelProfile(profile);
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::SetClientRole(ClientRole role) {
    RtcEngine::SetClientRole(role);
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::EnableVideo() {
    m_videoModule = true;
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::DisableVideo() {
    m_videoModule = false;
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::EnableDualStreamMode(bool enabled) { return enabled ? kErrNotSupported : kOk; }

int RelayRtcEngine::SetExternalVideoSource(bool enabled) {
    m_externalSource = enabled;
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::SetVideoEncoderConfiguration(const VideoEncoderConfiguration& config) {
    const int valid = ValidateEncoderConfiguration(config);
    if (valid != kOk) return valid;
    {
        std::lock_guard lock(m_mutex);
        // The encoder thread copies the configuration for each picture, so a change applies from
        // the next one on, without a new join.
        m_config = config;
    }
    Log(kLogFilterInfo, fmt::format("video encoder: {} x {} at {} fps, {} Kbps", config.width, config.height,
                                    config.frameRate, EffectiveBitrateKbps(config)));
    return kOk;
}

VideoEncoderConfiguration RelayRtcEngine::videoEncoderConfiguration() const {
    std::lock_guard lock(m_mutex);
    return m_config;
}

int RelayRtcEngine::EnableLocalVideo(bool enabled) {
    const bool changed = enabled != m_localVideo;
    m_localVideo = enabled;
    if (changed && enabled) {
        std::lock_guard lock(m_mutex);
        // Lets the first picture encoded after switching video back on announce the Encoding state
        // again.
        m_encodingReported = false;
    }
    PublishFlags();
    // Before the join is accepted nothing is posted here; HandleJoined reports the capture state
    // at that moment.
    if (changed && Joined()) {
        PostEvent([enabled](const RtcEventHandler& h) {
            if (h.onLocalVideoStateChanged)
                h.onLocalVideoStateChanged(enabled ? LocalVideoState::Capturing : LocalVideoState::Stopped,
                                           LocalVideoError::Ok);
        });
    }
    return kOk;
}

int RelayRtcEngine::MuteLocalVideoStream(bool muted) {
    m_localVideoMuted = muted;
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::MuteAllRemoteVideoStreams(bool muted) {
    m_remoteVideoMuted = muted;
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::EnableLocalAudio(bool enabled) {
    const bool changed = enabled != m_localAudio;
    m_localAudio = enabled;
    {
        std::lock_guard lock(m_mutex);
        // A copy for HandleJoined, which runs on the network thread and so reads this guarded
        // field and not m_localAudio.
        m_audioCapture = enabled;
    }
    PublishFlags();
    if (changed && Joined()) {
        PostEvent([enabled](const RtcEventHandler& h) {
            if (h.onLocalAudioStateChanged)
                h.onLocalAudioStateChanged(enabled ? LocalAudioState::Recording : LocalAudioState::Stopped,
                                           LocalAudioError::Ok);
        });
    }
    return kOk;
}

int RelayRtcEngine::MuteLocalAudioStream(bool muted) {
    m_localAudioMuted = muted;
    PublishFlags();
    return kOk;
}

int RelayRtcEngine::PushVideoFrame(const ExternalVideoFrame& frame) {
    if (frame.type != VideoBufferType::RawData ||
        (frame.format != VideoPixelFormat::BGRA && frame.format != VideoPixelFormat::RGBA) || !frame.buffer ||
        frame.stride <= 0 || frame.height <= 0 || frame.rotation != 0 || frame.cropLeft < 0 ||
        frame.cropRight < 0 || frame.cropTop < 0 || frame.cropBottom < 0) {
        return kErrInvalidArgument;
    }
    // The stride is in pixels and includes the cropped columns: a stride of 736 with a cropRight
    // of 16 gives a width of 720.
    const int width = frame.stride - frame.cropLeft - frame.cropRight;
    const int height = frame.height - frame.cropTop - frame.cropBottom;
    // Computed as size_t to keep the product out of int range trouble. The buffer must hold the
    // uncropped rows: at a stride of 736 and a height of 1280 that is 736 * 4 * 1280 = 3,768,320
    // bytes.
    const size_t rowBytes = static_cast<size_t>(frame.stride) * 4;
    if (width <= 0 || height <= 0 || frame.bufferSize < rowBytes * static_cast<size_t>(frame.height)) {
        return kErrInvalidArgument;
    }
    uint64_t generation = 0;
    int frameRate = 1;
    {
        std::lock_guard lock(m_mutex);
        // Pictures are refused while connecting or reconnecting, so none pile up that could not be
        // sent.
        if (!m_active || m_state != ConnectionState::Connected || !m_flags.video) return kErrNotReady;
        // Read under the same lock as the check above. If the session ends during the copy, the
        // encoder thread sees a different number and drops the picture.
        generation = m_generation;
        frameRate = m_config.frameRate;
    }
    const double now = m_settings.clock ? m_settings.clock() : engine::Time::realtimeSinceStartup();
    // Asked before the copy, so a picture above the frame rate costs almost nothing. Skipping is
    // normal operation, hence kOk; only the counter tells.
    if (!m_limiter.Admit(now, frameRate)) {
        std::lock_guard lock(m_mutex);
        ++m_counters.rateSkipped;
        return kOk;
    }

    // The buffer is the caller's: copy the cropped picture, once, into a
    // buffer the encoder thread then owns.
    PendingPicture pending;
    pending.timestamp = frame.timestamp;
    pending.generation = generation;
    {
        // A buffer the encoder is done with: fresh megabytes would cost more
        // in page faults than the copy itself.
        std::lock_guard lock(m_encoderMutex);
        if (!m_spare.empty()) {
            pending.picture.pixels = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    // Runs with no lock held, so a large copy does not hold up the encoder thread.
    CopyPushedPicture(frame, pending.picture);
    bool replaced = false;
    {
        std::lock_guard lock(m_encoderMutex);
        // There is one waiting slot and no queue: when the encoder falls behind, the older picture
        // gives way and the delay does not grow.
        replaced = m_pending.has_value();
        // The replaced picture's pixel buffer is kept for a later push, with at most two spares so
        // that memory stays bounded.
        if (replaced && m_spare.size() < 2) m_spare.push_back(std::move(m_pending->picture.pixels));
        m_pending = std::move(pending);
    }
    m_encoderWake.notify_one();
    {
        std::lock_guard lock(m_mutex);
        ++m_counters.pushed;
        // The same counter also rises in EncoderLoop when an encoded message is overtaken before
        // it is sent.
        if (replaced) ++m_counters.replaced;
    }
    return kOk;
}

std::shared_ptr<const VideoFrame> RelayRtcEngine::RemoteVideoFrame(uint32_t uid) {
    std::shared_ptr<const RemoteFrame> latest;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_remote.find(uid);
        // Only the pointer is copied under the lock; decoding happens outside it. HandleVideo puts
        // a new object in the map for each frame, so this one does not change meanwhile.
        if (it != m_remote.end()) latest = it->second;
    }
    auto cached = m_decoded.find(uid);
    // With no current frame, because none has come or the sender stopped or left, the last decoded
    // picture is returned if there is one.
    if (!latest) return cached == m_decoded.end() ? nullptr : cached->second;
    // A caller may ask more often than frames arrive; the same sequence number means the picture
    // is already decoded.
    if (cached != m_decoded.end() && cached->second->sequence == latest->header.sequence) return cached->second;
    files::Result<VideoFrame> decoded =
        m_decoder.Decode(latest->jpeg.data(), latest->jpeg.size(), VideoPixelFormat::RGBA);
    if (!decoded) {
        Log(kLogFilterWarning, "remote video of " + std::to_string(uid) + ": " + decoded.error());
        // A damaged picture does not blank the view: the previous one stays in use.
        return cached == m_decoded.end() ? nullptr : cached->second;
    }
    decoded->timestamp = latest->header.timestamp;
    // The decoder is given only the JPEG, so the number comes from the header. The cache test
    // above relies on it.
    decoded->sequence = latest->header.sequence;
    auto frame = std::make_shared<const VideoFrame>(std::move(*decoded));
    m_decoded[uid] = frame;
    return frame;
}

int RelayRtcEngine::JoinChannel(const std::string& token, const std::string& channel, const std::string& info,
                                uint32_t uid) {
    (void)info;
    if (!ValidChannelName(channel)) return kErrInvalidArgument;
    const Flags flags = ComputeFlags();
    {
        std::lock_guard lock(m_mutex);
        // m_active stays set even after the relay has refused or kicked the client, so
        // LeaveChannel must be called before another join.
        if (m_active) return kErrRefused;
        // The new number makes the network thread start with an empty member list and the shortest
        // retry pause.
        ++m_generation;
        m_active = true;
        m_failed = false;
        m_joinedOnce = false;
        m_encodingReported = false;
        m_token = token.empty() ? m_settings.fallbackToken : token;
        m_channel = channel;
        m_uid = uid;
        m_joinStart = Clock::now();
        m_flags = flags;
        // Until RunConnection fills this in, flag changes are only stored and go out inside the
        // join message.
        m_sentFlags.reset();
        m_state = ConnectionState::Connecting;
        m_control.clear();
        m_video.reset();
        m_remote.clear();
        m_stats = RtcStats{};
        m_counters = VideoSendCounters{};
    }
    // The limiter and the decoded pictures are used by the calling thread alone, so they are reset
    // outside the lock.
    m_limiter.Reset();
    m_decoded.clear();
    PostEvent([](const RtcEventHandler& h) {
        if (h.onConnectionStateChanged)
            h.onConnectionStateChanged(ConnectionState::Connecting, ConnectionChangedReason::Connecting);
    });
    Log(kLogFilterInfo, fmt::format("joining channel {} as {} through {}:{}", channel, uid, m_settings.host,
                                    m_settings.port));
    // With no session the network thread sleeps without a timeout; this is what makes it start
    // connecting.
    Wake();
    return kOk;
}

int RelayRtcEngine::LeaveChannel() {
    RtcStats stats;
    std::string channel;
    {
        std::lock_guard lock(m_mutex);
        // Leaving without a session is harmless and posts no events; the destructor relies on
        // that.
        if (!m_active) return kOk;
        // Raised under the same lock that clears the queues, so a picture still being encoded
        // fails its generation check and cannot refill them.
        ++m_generation;
        m_active = false;
        m_state = ConnectionState::Disconnected;
        m_control.clear();
        m_video.reset();
        m_remote.clear();
        stats = m_stats;
        // Measured from the call of JoinChannel, so the time spent connecting is included.
        stats.durationSeconds = std::chrono::duration<double>(Clock::now() - m_joinStart).count();
        channel = m_channel;
    }
    {
        // Taken only after m_mutex has been released. The two mutexes are not held together
        // anywhere here, which rules out a deadlock between them; keep it so.
        std::lock_guard lock(m_encoderMutex);
        m_pending.reset();
    }
    m_decoded.clear();
    // What the left channel still had queued is of no interest any more.
    DropPendingEvents();
    // Posted after the drop above, or these closing events would be discarded with the rest.
    PostEvent([stats](const RtcEventHandler& h) {
        if (h.onLeaveChannel) h.onLeaveChannel(stats);
    });
    PostEvent([](const RtcEventHandler& h) {
        if (h.onConnectionStateChanged)
            h.onConnectionStateChanged(ConnectionState::Disconnected, ConnectionChangedReason::LeaveChannel);
    });
    Log(kLogFilterInfo, "left channel " + channel + ": " + ToString(stats));
    Wake();
    return kOk;
}

VideoSendCounters RelayRtcEngine::sendCounters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

ConnectionState RelayRtcEngine::connectionState() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

// ---- events -------------------------------------------------------------------

int RelayRtcEngine::ElapsedMsLocked() const {
    // The caller must hold m_mutex, because JoinChannel writes m_joinStart under it.
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_joinStart).count());
}

// ---- network thread -------------------------------------------------------------

void RelayRtcEngine::Wake() {
    // An eventfd takes 8-byte writes and adds them up, so several wakes before one read merge into
    // one. A woken thread must therefore look at the state again and not count wakes.
    const uint64_t one = 1;
    if (m_wakeFd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool RelayRtcEngine::WaitWake(int timeoutMs) {
    pollfd p{m_wakeFd, POLLIN, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n > 0) {
        uint64_t value = 0;
        // Reading sets the counter back to 0; without that, each later poll would return at once.
        [[maybe_unused]] ssize_t r = ::read(m_wakeFd, &value, sizeof value);
        return true;
    }
    return false;
}

int RelayRtcEngine::Connect(std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_settings.port);
    if (int rc = ::getaddrinfo(m_settings.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = std::string("cannot resolve ") + m_settings.host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    error = "no address";
    // Tries the resolved addresses, IPv4 or IPv6, in the order given until one connects. The
    // timeout applies to each address: two silent ones at 5 s each take up to 10 s.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect usually ends here. The socket turns writable on success and on
        // failure alike, so SO_ERROR has to be read to tell the two apart.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int timeoutMs = static_cast<int>(m_settings.connectTimeoutSeconds * 1000);
            rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
            if (rc == 0) {
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                if (soError != 0) {
                    // Put into errno so that the common failure branch below can turn it into
                    // text.
                    errno = soError;
                    rc = -1;
                }
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (rc != 0) {
            error = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        // TCP_NODELAY sends small messages, such as a state change, at once and does not hold them
        // back to be merged with later data.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

void RelayRtcEngine::NetworkLoop() {
    uint64_t lastGeneration = 0;
    double retry = m_settings.minRetrySeconds;
    while (true) {
        uint64_t generation = 0;
        bool runnable = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            generation = m_generation;
            // A refused or kicked session is not retried; it rests until a new join clears
            // m_failed.
            runnable = m_active && !m_failed;
        }
        if (!runnable) {
            // Sleeps without a timeout until a wake, then goes back to read the state afresh,
            // since a wake does not say what changed.
            WaitWake(-1);
            continue;
        }
        // Only a new session clears the members. A reconnect within the same session keeps them,
        // so that HandleJoined can work out who left in the meantime.
        if (generation != lastGeneration) {
            m_members.clear();
            retry = m_settings.minRetrySeconds;
            lastGeneration = generation;
        }

        std::string error;
        const int fd = Connect(error);
        bool accepted = false;
        if (fd >= 0) {
            RunConnection(fd, generation, accepted);
            ::close(fd);
            error = "connection closed";
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            // The session was left, replaced or refused while connected, so there is nothing to
            // retry and nothing to report.
            if (generation != m_generation || !m_active || m_failed) continue;
            // Reconnecting is reported only after a join was accepted on this connection; failed
            // attempts in between do not repeat the event.
            if (accepted) {
                m_state = ConnectionState::Reconnecting;
                PostEvent([](const RtcEventHandler& h) {
                    if (h.onConnectionStateChanged)
                        h.onConnectionStateChanged(ConnectionState::Reconnecting,
                                                   ConnectionChangedReason::Interrupted);
                });
            }
        }
        // Reset before the pause and doubled after it, so the log states the pause really used.
        // With a minimum of 1 s and a maximum of 8 s, failed attempts wait 1, 2, 4, 8 and 8 s.
        if (accepted) retry = m_settings.minRetrySeconds;
        Log(kLogFilterWarning, fmt::format("relay {}:{}: {}; retrying in {:.2f} s", m_settings.host,
                                           m_settings.port, error, retry));
        // Wait out the pause unless the session ends meanwhile.
        const auto until = Clock::now() + std::chrono::duration<double>(retry);
        // Any Wake ends WaitWake early, a flag change for example, so the loop goes on until the
        // pause is over or the session has ended.
        while (Clock::now() < until) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping || generation != m_generation) break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            // At least 1 ms: a rest below one millisecond rounds to 0, which would spin, and a
            // negative value would make poll wait without end.
            WaitWake(static_cast<int>(std::max<int64_t>(1, left)));
        }
        if (!accepted) retry = std::min(retry * 2, m_settings.maxRetrySeconds);
    }
}

void RelayRtcEngine::RunConnection(int fd, uint64_t generation, bool& accepted) {
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        // What an earlier connection left unsent must not go out ahead of the join, which has to
        // be the first message.
        m_control.clear();
        m_video.reset();
        // The join carries these flags, so from here on PublishFlags sends a state message only
        // for a difference from them.
        m_sentFlags = m_flags;
        m_control.push_back(relay::EncodeControl({{"type", "join"},
                                                  {"appId", appId()},
                                                  {"channel", m_channel},
                                                  {"uid", m_uid},
                                                  {"token", m_token},
                                                  {"audio", m_flags.audio},
                                                  {"video", m_flags.video},
                                                  {"receiveVideo", m_flags.receiveVideo}}));
    }
    relay::MessageReader reader;
    // Holds the one message being sent, with `written` as the progress through it. Empty means
    // that the next one may be chosen.
    std::vector<uint8_t> writing;
    size_t written = 0;
    bool writingVideo = false;
    std::vector<uint8_t> buffer(256 * 1024);

    while (true) {
        bool over = false;
        {
            std::lock_guard lock(m_mutex);
            over = m_stopping || generation != m_generation;
            // A new message is chosen only once the last is fully sent, since mixing their bytes
            // would break the framing. Control messages go before video, and video waits until the
            // join is accepted.
            if (!over && writing.empty()) {
                if (!m_control.empty()) {
                    writing = std::move(m_control.front());
                    m_control.pop_front();
                    writingVideo = false;
                } else if (m_video && accepted) {
                    writing = std::move(*m_video);
                    m_video.reset();
                    writingVideo = true;
                }
                written = 0;
            }
        }
        if (over) {
            // The session ended: finish the message on the wire, then say
            // goodbye so the others hear a leave rather than a drop.
            const auto deadline = Clock::now() + kFarewellTime;
            // The rest must go out first: the relay would otherwise read the leave as part of the
            // unfinished message. Both writes share one deadline, so the farewell cannot hold up a
            // shutdown for long.
            if (!writing.empty() && !WriteAll(fd, writing.data() + written, writing.size() - written, deadline)) {
                return;
            }
            // Without an accepted join there is no channel to leave.
            if (accepted) {
                const std::vector<uint8_t> leave = relay::EncodeControl({{"type", "leave"}});
                WriteAll(fd, leave.data(), leave.size(), deadline);
            }
            return;
        }

        // POLLOUT is asked for only with something to send. An idle socket is nearly always
        // writable, so poll would otherwise return at once and the loop would spin.
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (writing.empty() ? 0 : POLLOUT)), 0},
                         {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Only empties the eventfd; the top of the loop then looks for a session end or a new
        // message.
        if (fds[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t r = ::read(m_wakeFd, &value, sizeof value);
        }
        if (fds[0].revents & (POLLERR | POLLNVAL)) return;
        // A hang-up is handled by reading, because data sent before the close may still be
        // waiting; recv returns 0 once it is used up.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n == 0) return;
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            } else {
                {
                    std::lock_guard lock(m_mutex);
                    // The generation check keeps bytes of an ended session out of the next one's
                    // statistics.
                    if (generation == m_generation) m_stats.rxBytes += static_cast<uint64_t>(n);
                }
                reader.Append(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
                // One read can hold several messages or only part of one, so the reader is drained
                // until it needs more bytes.
                while (true) {
                    auto next = reader.Next();
                    if (!next) {
                        Log(kLogFilterError, "relay stream unreadable: " + next.error());
                        // After a bad length or type the next message boundary is unknown, so the
                        // connection is given up and NetworkLoop opens a new one.
                        return;
                    }
                    if (!next->has_value()) break;
                    // False means that this connection should not go on: the relay refused or
                    // kicked the client, or the session has changed.
                    if (!HandleMessage(**next, generation, accepted)) return;
                }
            }
        }
        if ((fds[0].revents & POLLOUT) && !writing.empty()) {
            const ssize_t n = ::send(fd, writing.data() + written, writing.size() - written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            } else {
                written += static_cast<size_t>(n);
                // Counted only when the socket has taken the whole message, so a frame cut off by
                // a lost connection is not counted as sent.
                if (written == writing.size()) {
                    std::lock_guard lock(m_mutex);
                    if (generation == m_generation) {
                        m_stats.txBytes += writing.size();
                        if (writingVideo) {
                            ++m_counters.sent;
                            ++m_stats.txVideoFrames;
                        }
                    }
                    writing.clear();
                    written = 0;
                }
            }
        }
    }
}

// Returns true to keep the connection and false to close it. `accepted` is set by the relay's
// "joined" answer and lives as long as the connection, so each reconnect has to be accepted anew.
bool RelayRtcEngine::HandleMessage(const relay::Message& message, uint64_t generation, bool& accepted) {
    if (message.type == relay::MessageType::Video) {
        if (accepted) HandleVideo(message, generation);
        return true;
    }
    auto parsed = relay::ParseControl(message.body);
    if (!parsed) {
        Log(kLogFilterWarning, "relay message ignored: " + parsed.error());
        // The framing is still intact when a single body is bad, so only that message is dropped.
        return true;
    }
    const nlohmann::json& m = *parsed;
    const std::string type = relay::TextOf(m, "type");
    if (type == "joined") {
        accepted = true;
        HandleJoined(m, generation);
    } else if (type == "refused" || type == "kicked") {
        // contains is tested first because operator[] on a const object must not be used with a
        // missing key.
        const int code = m.contains("code") && m["code"].is_number_integer() ? m["code"].get<int>() : kErrFailed;
        const std::string reason = relay::TextOf(m, "reason");
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return false;
        // Stops NetworkLoop from trying again: a repeated attempt would carry the same token and
        // channel.
        m_failed = true;
        m_state = ConnectionState::Failed;
        PostEvent([code, reason](const RtcEventHandler& h) {
            if (h.onError) h.onError(code, reason);
        });
        PostEvent([code](const RtcEventHandler& h) {
            if (h.onConnectionStateChanged) h.onConnectionStateChanged(ConnectionState::Failed, ReasonOfCode(code));
        });
        Log(kLogFilterError, fmt::format("relay {} the join: {} ({})", type, reason, ErrorName(code)));
        return false;
    } else if (!accepted) {
        // Nothing but the answer to the join is expected before it.
    } else if (type == "userJoined") {
        if (auto uid = relay::UidOf(m)) {
            // The final true allows an unknown uid to be added; the "state" branch passes false,
            // so a state message cannot create a member.
            MemberFlags(*uid, relay::FlagOf(m, "audio"), relay::FlagOf(m, "video"), generation, true);
        }
    } else if (type == "userOffline") {
        if (auto uid = relay::UidOf(m)) {
            // A missing reason counts as 1, so the member is reported as dropped; only an explicit
            // 0 means that it quit.
            const int reason = m.contains("reason") && m["reason"].is_number_integer() ? m["reason"].get<int>() : 1;
            MemberGone(*uid, reason == 0 ? UserOfflineReason::Quit : UserOfflineReason::Dropped, generation);
        }
    } else if (type == "state") {
        if (auto uid = relay::UidOf(m)) {
            MemberFlags(*uid, relay::FlagOf(m, "audio"), relay::FlagOf(m, "video"), generation, false);
        }
    } else if (type == "error") {
        Log(kLogFilterWarning, "relay: " + relay::TextOf(m, "message"));
    }
    return true;
}

void RelayRtcEngine::HandleJoined(const nlohmann::json& message, uint64_t generation) {
    // Maps uid to its audio and video flags. If the relay lists a uid twice, the later entry
    // counts.
    std::map<uint32_t, std::pair<bool, bool>> present;
    if (auto it = message.find("members"); it != message.end() && it->is_array()) {
        for (const auto& member : *it) {
            if (!member.is_object()) continue;
            if (auto uid = relay::UidOf(member)) {
                present[*uid] = {relay::FlagOf(member, "audio"), relay::FlagOf(member, "video")};
            }
        }
    }
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        // The first acceptance of a session reports a join, later ones a rejoin. The capture
        // states are posted only the first time, as a reconnect does not change them.
        const bool first = !m_joinedOnce;
        m_joinedOnce = true;
        m_state = ConnectionState::Connected;
        // Counted from JoinChannel, also for a rejoin, so it is the age of the session and not the
        // length of the outage.
        const int elapsed = ElapsedMsLocked();
        const std::string channel = m_channel;
        const uint32_t uid = m_uid;
        PostEvent([](const RtcEventHandler& h) {
            if (h.onConnectionStateChanged)
                h.onConnectionStateChanged(ConnectionState::Connected, ConnectionChangedReason::JoinSuccess);
        });
        if (first) {
            PostEvent([channel, uid, elapsed](const RtcEventHandler& h) {
                if (h.onJoinChannelSuccess) h.onJoinChannelSuccess(channel, uid, elapsed);
            });
            if (m_audioCapture) {
                PostEvent([](const RtcEventHandler& h) {
                    if (h.onLocalAudioStateChanged)
                        h.onLocalAudioStateChanged(LocalAudioState::Recording, LocalAudioError::Ok);
                });
            }
            if (m_flags.video) {
                PostEvent([](const RtcEventHandler& h) {
                    if (h.onLocalVideoStateChanged)
                        h.onLocalVideoStateChanged(LocalVideoState::Capturing, LocalVideoError::Ok);
                });
            }
        } else {
            PostEvent([channel, uid, elapsed](const RtcEventHandler& h) {
                if (h.onReJoinChannelSuccess) h.onReJoinChannelSuccess(channel, uid, elapsed);
            });
        }
        Log(kLogFilterInfo, fmt::format("{} channel {} as {} ({} ms, {} others)", first ? "joined" : "rejoined",
                                        channel, uid, elapsed, present.size()));
    }
    std::vector<uint32_t> gone;
    for (const auto& [uid, member] : m_members) {
        // Collected first because MemberGone erases from m_members, which must not happen while
        // this loop walks it.
        if (!present.contains(uid)) gone.push_back(uid);
    }
    for (uint32_t uid : gone) MemberGone(uid, UserOfflineReason::Dropped, generation);
    // Say 7 and 8 were known and the list now holds 8 and 9: 7 is reported offline, 9 as joined,
    // and 8 only if its flags changed. Both calls lock m_mutex themselves, so the block above must
    // have released it.
    for (const auto& [uid, flags] : present) MemberFlags(uid, flags.first, flags.second, generation, true);
}

void RelayRtcEngine::MemberFlags(uint32_t uid, bool audio, bool video, uint64_t generation, bool announceJoin) {
    auto [it, inserted] = m_members.try_emplace(uid);
    // A state change for a uid that never joined is dropped, and the entry just made is taken out
    // again.
    if (inserted && !announceJoin) {
        m_members.erase(it);
        return;
    }
    // The old values decide which events to post. A newcomer is compared with a default Member.
    const Member old = inserted ? Member{} : it->second;
    it->second.audio = audio;
    it->second.video = video;
    // When the video returns, its first frame is then announced as Decoding again.
    if (!video) it->second.gotFrame = false;
    // m_members is used by the network thread alone and needs no lock; the lock is for the
    // generation, the statistics and m_remote.
    std::lock_guard lock(m_mutex);
    if (generation != m_generation) return;
    // The relay's list leaves this client out, hence the plus 1: two others make a count of 3.
    m_stats.userCount = static_cast<int>(m_members.size()) + 1;
    const int elapsed = ElapsedMsLocked();
    if (inserted) {
        PostEvent([uid, elapsed](const RtcEventHandler& h) {
            if (h.onUserJoined) h.onUserJoined(uid, elapsed);
        });
    }
    if (audio != old.audio) {
        PostEvent([uid, audio, elapsed](const RtcEventHandler& h) {
            if (h.onRemoteAudioStateChanged)
                h.onRemoteAudioStateChanged(uid, audio ? RemoteAudioState::Decoding : RemoteAudioState::Stopped,
                                            audio ? RemoteAudioReason::RemoteUnmuted : RemoteAudioReason::RemoteMuted,
                                            elapsed);
        });
    }
    if (video != old.video) {
        // Removes the last frame, so RemoteVideoFrame no longer finds a current one for this
        // sender.
        if (!video) m_remote.erase(uid);
        PostEvent([uid, video, elapsed](const RtcEventHandler& h) {
            if (h.onRemoteVideoStateChanged)
                h.onRemoteVideoStateChanged(uid, video ? RemoteVideoState::Starting : RemoteVideoState::Stopped,
                                            video ? RemoteVideoReason::RemoteUnmuted : RemoteVideoReason::RemoteMuted,
                                            elapsed);
        });
    }
}

void RelayRtcEngine::MemberGone(uint32_t uid, UserOfflineReason reason, uint64_t generation) {
    auto it = m_members.find(uid);
    // A uid that is unknown or already gone causes no event, so a repeated message does no harm.
    if (it == m_members.end()) return;
    // Copied before the erase, because the flags decide below which streams are reported as
    // stopped.
    const Member old = it->second;
    m_members.erase(it);
    std::lock_guard lock(m_mutex);
    if (generation != m_generation) return;
    m_stats.userCount = static_cast<int>(m_members.size()) + 1;
    m_remote.erase(uid);
    const int elapsed = ElapsedMsLocked();
    PostEvent([uid, reason](const RtcEventHandler& h) {
        if (h.onUserOffline) h.onUserOffline(uid, reason);
    });
    if (old.audio) {
        PostEvent([uid, elapsed](const RtcEventHandler& h) {
            if (h.onRemoteAudioStateChanged)
                h.onRemoteAudioStateChanged(uid, RemoteAudioState::Stopped, RemoteAudioReason::RemoteOffline, elapsed);
        });
    }
    if (old.video) {
        PostEvent([uid, elapsed](const RtcEventHandler& h) {
            if (h.onRemoteVideoStateChanged)
                h.onRemoteVideoStateChanged(uid, RemoteVideoState::Stopped, RemoteVideoReason::RemoteOffline, elapsed);
        });
    }
}

void RelayRtcEngine::HandleVideo(const relay::Message& message, uint64_t generation) {
    auto view = relay::ParseVideo(message.body);
    if (!view) {
        Log(kLogFilterWarning, "video message ignored: " + view.error());
        return;
    }
    const uint32_t uid = view->header.uid;
    auto member = m_members.find(uid);
    // Video from a uid that has not been announced as a member is dropped, so the handler hears of
    // the user before any picture.
    if (member == m_members.end()) return;
    // A new object for each frame: a reader that already took the previous pointer keeps an
    // unchanged picture.
    auto frame = std::make_shared<RemoteFrame>();
    frame->header = view->header;
    // The view points into the message body, which the caller soon releases, so the picture is
    // copied.
    frame->jpeg.assign(view->jpeg.begin(), view->jpeg.end());
    const bool first = !member->second.gotFrame;
    member->second.gotFrame = true;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        m_remote[uid] = frame;
        ++m_stats.rxVideoFrames;
        if (first) {
            const int elapsed = ElapsedMsLocked();
            PostEvent([uid, elapsed](const RtcEventHandler& h) {
                if (h.onRemoteVideoStateChanged)
                    h.onRemoteVideoStateChanged(uid, RemoteVideoState::Decoding, RemoteVideoReason::Internal, elapsed);
            });
        }
    }
    // The observer is asked first, so a frame is decoded here only if it is wanted. This thread
    // has its own decoder, since m_decoder is used by the thread that calls RemoteVideoFrame, and
    // it runs with m_mutex released.
    if (auto watcher = observer(); watcher && watcher->WantsRenderFrame(uid, frame->header.sequence)) {
        files::Result<VideoFrame> decoded =
            m_networkDecoder.Decode(frame->jpeg.data(), frame->jpeg.size(), VideoPixelFormat::RGBA);
        if (decoded) {
            decoded->timestamp = frame->header.timestamp;
            decoded->sequence = frame->header.sequence;
            watcher->OnRenderVideoFrame(uid, *decoded);
        }
    }
}

// ---- encoder thread ---------------------------------------------------------------

void RelayRtcEngine::EncoderLoop() {
    FrameEncoder encoder;
    while (true) {
        PendingPicture pending;
        {
            std::unique_lock lock(m_encoderMutex);
            // The condition is tested before sleeping and after each wake-up, which covers
            // spurious ones and a picture that was pushed while this thread was still encoding.
            m_encoderWake.wait(lock, [this] { return m_encoderStop || m_pending.has_value(); });
            if (m_encoderStop) return;
            // Moved out under the lock, so the slot is free for the next push while this picture
            // is being encoded.
            pending = std::move(*m_pending);
            m_pending.reset();
        }
        VideoEncoderConfiguration config;
        uint32_t uid = 0;
        {
            std::lock_guard lock(m_mutex);
            // The picture was pushed for a session that has since ended, so no encoding time is
            // spent on it.
            if (pending.generation != m_generation) continue;
            config = m_config;
            uid = m_uid;
        }
        // Taken before encoding so that the observer and the message carry the same number. A
        // picture that then fails to encode leaves a gap in the sequence.
        const uint64_t sequence = ++m_txSequence;
        std::shared_ptr<VideoFrameObserver> watcher = observer();
        const bool watch = watcher && watcher->WantsCaptureFrame(sequence);
        SourcePicture scaled;
        // The scaled pixels are asked for only when the observer wants this frame.
        auto encoded = encoder.Encode(pending.picture, config, watch ? &scaled : nullptr);
        {
            std::lock_guard lock(m_encoderMutex);
            // The source pixels are no longer needed, whether encoding worked or not, so the
            // buffer goes back for PushVideoFrame to reuse.
            if (m_spare.size() < 2) m_spare.push_back(std::move(pending.picture.pixels));
        }
        if (!encoded) {
            Log(kLogFilterError, "video frame not sent: " + encoded.error());
            continue;
        }
        if (watch) {
            VideoFrame shown;
            shown.width = scaled.width;
            shown.height = scaled.height;
            shown.format = scaled.format;
            shown.pixels = std::move(scaled.pixels);
            shown.timestamp = pending.timestamp;
            shown.sequence = sequence;
            watcher->OnCaptureVideoFrame(shown);
        }
        relay::VideoHeader header;
        header.uid = uid;
        // The size comes from the encoded picture, which may differ from that of the pushed one.
        header.width = static_cast<uint32_t>(encoded->width);
        header.height = static_cast<uint32_t>(encoded->height);
        header.timestamp = pending.timestamp;
        header.sequence = sequence;
        std::vector<uint8_t> message = relay::EncodeVideo(header, encoded->jpeg);
        {
            std::lock_guard lock(m_mutex);
            // Checked again because encoding ran without the lock and the session may have ended
            // meanwhile.
            if (pending.generation != m_generation || !m_active) continue;
            ++m_counters.encoded;
            m_counters.lastWidth = encoded->width;
            m_counters.lastHeight = encoded->height;
            m_counters.lastQuality = encoded->quality;
            m_counters.lastBytes = encoded->jpeg.size();
            // Only the newest message waits for the socket. On a slow connection older ones are
            // overwritten here and counted, so video loses frames and does not fall further
            // behind.
            if (m_video) ++m_counters.replaced;
            m_video = std::move(message);
            // The Encoding state is reported once for each join, and once more each time local
            // video is switched back on.
            if (!m_encodingReported) {
                m_encodingReported = true;
                PostEvent([](const RtcEventHandler& h) {
                    if (h.onLocalVideoStateChanged)
                        h.onLocalVideoStateChanged(LocalVideoState::Encoding, LocalVideoError::Ok);
                });
            }
        }
        // The network thread may be sleeping in poll without asking for POLLOUT, so it has to be
        // told that there is something to send.
        Wake();
    }
}

}  // namespace platform::rtc
