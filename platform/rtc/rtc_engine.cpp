/*
 * Keeps the one engine of the process and the parts that engines share: settings, log filter,
 * frame observer and event queue. Events may be posted from any thread; they wait under m_mutex
 * until a hook in the engine's input phase runs Deliver(), which hands them to the handler on the
 * main thread. The same mutex guards the log filter and the observer, which other threads may
 * read, whereas profile, role and handler carry no lock and belong to the main thread.
 */
#include "platform/rtc/rtc_engine.h"

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace platform::rtc {
namespace {

struct Holder {
    RtcEngine::Factory factory;
    std::shared_ptr<RtcEngine> engine;
};

Holder& TheHolder() {
    static Holder holder;
    return holder;
}

const bool kRegistered = engine::Statics::Register("platform.rtc.RtcEngine", [] {
    // The engine goes first: its destructor may still log or leave.
    RtcEngine::Destroy();
    TheHolder().factory = nullptr;
});

}  // namespace

void RtcEngine::SetFactory(Factory factory) {
    ENGINE_ASSERT_MAIN_THREAD();
    TheHolder().factory = std::move(factory);
}

std::shared_ptr<RtcEngine> RtcEngine::GetOrCreate(const std::string& appId) {
    ENGINE_ASSERT_MAIN_THREAD();
    Holder& h = TheHolder();
    if (h.engine) return h.engine;
    if (!h.factory || appId.empty()) return nullptr;
    // A factory that returns null leaves the holder empty, so the next call tries again.
    h.engine = h.factory(appId);
    return h.engine;
}

std::shared_ptr<RtcEngine> RtcEngine::Query() { return TheHolder().engine; }

void RtcEngine::Destroy() {
    ENGINE_ASSERT_MAIN_THREAD();
    // Moved out before the leave, so that Query() already answers null and a nested Destroy()
    // finds nothing while LeaveChannel() runs.
    std::shared_ptr<RtcEngine> engine = std::move(TheHolder().engine);
    TheHolder().engine.reset();
    if (engine) engine->LeaveChannel();
    // The last reference usually goes here; a delivery in progress keeps
    // its own until it ends.
}

RtcEngine::RtcEngine(std::string appId) : m_appId(std::move(appId)) {
    m_hookId = engine::Engine::Get().AddPhaseHook(engine::FramePhase::Input, [this] { Deliver(); });
}

// The hook captures a bare `this`, so it must not outlive the object.
RtcEngine::~RtcEngine() { engine::Engine::Get().RemovePhaseHook(m_hookId); }

int RtcEngine::SetLogFilter(uint32_t filter) {
    std::lock_guard lock(m_mutex);
    m_logFilter = filter;
    return kOk;
}

uint32_t RtcEngine::logFilter() const {
    std::lock_guard lock(m_mutex);
    return m_logFilter;
}

int RtcEngine::SetChannelProfile(ChannelProfile profile) {
    m_profile = profile;
    return kOk;
}

int RtcEngine::SetClientRole(ClientRole role) {
    m_role = role;
    return kOk;
}

void RtcEngine::SetEventHandler(RtcEventHandler handler) {
    ENGINE_ASSERT_MAIN_THREAD();
    m_handler = std::move(handler);
    // Handlers made of std::function cannot be compared, so Deliver() notices a replacement by
    // this number.
    ++m_handlerGeneration;
}

int RtcEngine::EnableVideoObserver() {
    std::lock_guard lock(m_mutex);
    m_observerEnabled = true;
    return kOk;
}

int RtcEngine::DisableVideoObserver() {
    std::lock_guard lock(m_mutex);
    m_observerEnabled = false;
    return kOk;
}

void RtcEngine::SetVideoFrameObserver(std::shared_ptr<VideoFrameObserver> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

bool RtcEngine::observerEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_observerEnabled && m_observer;
}

// Hands out shared ownership, so a caller can go on using the observer after the lock is released,
// even if it is replaced meanwhile.
std::shared_ptr<VideoFrameObserver> RtcEngine::observer() const {
    std::lock_guard lock(m_mutex);
    return m_observerEnabled ? m_observer : nullptr;
}

void RtcEngine::PostEvent(std::function<void(const RtcEventHandler&)> event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

void RtcEngine::DropPendingEvents() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void RtcEngine::Log(uint32_t level, const std::string& text) const {
    if ((logFilter() & level) == 0) return;
    const std::string line = "[rtc] " + text;
    // The level is a set of bits; when several are set, the most severe decides where the line
    // goes.
    if (level & (kLogFilterError | kLogFilterCritical)) {
        engine::Debug::LogError(line);
    } else if (level & kLogFilterWarning) {
        engine::Debug::LogWarning(line);
    } else {
        engine::Debug::Log(line);
    }
}

void RtcEngine::Deliver() {
    // An event callback may destroy the engine (the meeting ends); the
    // engine stays alive until this delivery is over.
    std::shared_ptr<RtcEngine> self = weak_from_this().lock();
    std::vector<std::function<void(const RtcEventHandler&)>> events;
    {
        std::lock_guard lock(m_mutex);
        // Callbacks run without the lock, since they may post events or change settings that take
        // the same mutex. What they post lands in the emptied m_events and waits for the next
        // delivery.
        events.swap(m_events);
    }
    // A callback may also replace the handler (a client that goes away
    // clears it): the rest of the batch goes to the new one.
    RtcEventHandler handler = m_handler;
    uint64_t generation = m_handlerGeneration;
    for (auto& event : events) {
        // If the first of three events replaces the handler, the second and third go to the new
        // one. Calling through the local copy keeps the running callback alive while m_handler is
        // overwritten.
        if (generation != m_handlerGeneration) {
            handler = m_handler;
            generation = m_handlerGeneration;
        }
        event(handler);
    }
}

}  // namespace platform::rtc
