/*
 * Holds the engine's time values and implements the clocks that supply frame lengths. BeginFrame
 * adds one frame's length to the scaled, unscaled and uncapped totals. BeginFixedStep then
 * overwrites deltaTime for each fixed step, and EndFixedSteps must follow the last one to bring
 * back the frame's own value.
 */
#include "platform/engine/time.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace engine {
namespace {

struct TimeState {
    std::atomic<double> time{0}, deltaTime{0}, unscaledTime{0}, unscaledDeltaTime{0};
    std::atomic<double> realNow{0}, fixedDeltaTime{0.02}, timeScale{1}, fixedTime{0};
    // Scaled length of the current frame, kept aside while fixed steps overwrite deltaTime.
    std::atomic<double> frameDelta{0};
    // The clock's real time at the last frame's start; negative before the
    // first frame since start-up or a reset.
    std::atomic<double> uncappedTime{0}, lastRealNow{-1};
    std::atomic<int> frameCount{0};
    // Not owned: the clock must outlive its use here, or be cleared through UseClock(nullptr) or
    // Reset.
    std::atomic<const RealClock*> realClock{nullptr};
};

TimeState& S() {
    static TimeState s;
    return s;
}

// In seconds. After a one-second stall RealClock reports a step of 1/3, while uncappedTime still
// gains the full second.
constexpr double kMaximumDeltaTime = 1.0 / 3.0;

}  // namespace

double Time::time() { return S().time.load(); }
double Time::deltaTime() { return S().deltaTime.load(); }
double Time::unscaledTime() { return S().unscaledTime.load(); }
double Time::unscaledDeltaTime() { return S().unscaledDeltaTime.load(); }
double Time::realtimeSinceStartup() {
    if (const RealClock* clock = S().realClock.load()) return clock->RealNow();
    return S().realNow.load();
}
double Time::uncappedTime() { return S().uncappedTime.load(); }
// The cast gives null for a ManualClock, so realtimeSinceStartup falls back to the value stored by
// BeginFrame.
void Time::UseClock(const Clock* clock) { S().realClock.store(dynamic_cast<const RealClock*>(clock)); }
double Time::fixedDeltaTime() { return S().fixedDeltaTime.load(); }
void Time::SetFixedDeltaTime(double seconds) { S().fixedDeltaTime.store(std::max(seconds, 1e-4)); }
double Time::timeScale() { return S().timeScale.load(); }
// Negative scales become 0, which stops scaled time while unscaled time runs on.
void Time::SetTimeScale(double scale) { S().timeScale.store(std::max(scale, 0.0)); }
int Time::frameCount() { return S().frameCount.load(); }
double Time::fixedTime() { return S().fixedTime.load(); }

void Time::BeginFrame(double unscaledDt, double realNow) {
    auto& s = S();
    double scaled = unscaledDt * s.timeScale.load();
    s.unscaledDeltaTime.store(unscaledDt);
    s.unscaledTime.store(s.unscaledTime.load() + unscaledDt);
    const double last = s.lastRealNow.load();
    // With unscaledDt 0.333 and realNow - last 1.0, real is 1.0. The first frame has no
    // predecessor and uses its step; the max keeps uncappedTime from falling behind unscaledTime.
    const double real = last < 0 ? unscaledDt : std::max(unscaledDt, realNow - last);
    s.uncappedTime.store(s.uncappedTime.load() + real);
    s.lastRealNow.store(realNow);
    s.deltaTime.store(scaled);
    s.frameDelta.store(scaled);
    s.time.store(s.time.load() + scaled);
    s.realNow.store(realNow);
    s.frameCount.fetch_add(1);
}

void Time::BeginFixedStep() {
    auto& s = S();
    s.fixedTime.store(s.fixedTime.load() + s.fixedDeltaTime.load());
    s.deltaTime.store(s.fixedDeltaTime.load());
}

void Time::EndFixedSteps() {
    auto& s = S();
    s.deltaTime.store(s.frameDelta.load());
}

// Atomics cannot be assigned as a whole struct, so each field is reset by hand; a field added to
// TimeState needs a line here with the same default.
void Time::Reset() {
    auto& s = S();
    s.time = 0;
    s.deltaTime = 0;
    s.unscaledTime = 0;
    s.unscaledDeltaTime = 0;
    s.realNow = 0;
    s.fixedDeltaTime = 0.02;
    s.timeScale = 1;
    s.fixedTime = 0;
    s.frameDelta = 0;
    s.uncappedTime = 0;
    s.lastRealNow = -1;
    s.frameCount = 0;
    s.realClock = nullptr;
}

RealClock::RealClock() : m_start(std::chrono::steady_clock::now()), m_last(m_start) {}

double RealClock::NextFrame(int targetFrameRate) {
    using namespace std::chrono;
    auto now = steady_clock::now();
    if (targetFrameRate > 0 && !m_first) {
        auto due = m_last + duration_cast<steady_clock::duration>(duration<double>(1.0 / targetFrameRate));
        if (now < due) {
            std::this_thread::sleep_until(due);
            // Sleeping can overrun, so the clock is read again and dt covers the true wait.
            now = steady_clock::now();
        }
    }
    double dt = m_first ? 0.0 : duration<double>(now - m_last).count();
    m_first = false;
    // Stores the real time, not the capped one, so time cut off by the cap is not carried into the
    // next frame.
    m_last = now;
    return std::min(dt, kMaximumDeltaTime);
}

double RealClock::RealNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

double ManualClock::NextFrame(int) {
    m_now += m_frame;
    return m_frame;
}

}  // namespace engine
