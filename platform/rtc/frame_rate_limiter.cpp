#include "platform/rtc/frame_rate_limiter.h"

#include <algorithm>

namespace platform::rtc {

bool FrameRateLimiter::Admit(double now, int fps) {
    const double interval = 1.0 / std::max(1, fps);
    // A tenth of a millisecond: far below any frame interval, far above the
    // rounding of summed frame times.
    constexpr double kTolerance = 1e-4;
    if (!m_started) {
        m_started = true;
        m_next = now + interval;
        return true;
    }
    if (now + kTolerance < m_next) return false;
    m_next = (now - m_next >= interval) ? now + interval : m_next + interval;
    return true;
}

}  // namespace platform::rtc
