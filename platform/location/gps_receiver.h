#pragma once
// GpsReceiver: a run of the device's satellite receiver as the location
// service and plugin use it — started at some device time, it has its first
// fix the source's first-fix delay later and then a new fix once a second,
// the source's fix for that second.
//
// A plain value; evaluated on demand from the source's clock. Thread rule:
// as the source's members.

#include <cmath>
#include <optional>

#include "platform/location/location_source.h"

namespace platform::location {

class GpsReceiver {
  public:
    void Start(double now) {
        m_running = true;
        m_startedAt = now;
    }
    void Stop() { m_running = false; }
    bool running() const { return m_running; }

    // The latest fix at device time `now`, or nothing yet.
    std::optional<LocationInfo> FixAt(const LocationSource& source, double now) const {
        if (!m_running)
            return std::nullopt;
        const double first = m_startedAt + source.firstFixDelay();
        if (now + 1e-9 < first)
            return std::nullopt;
        // Fixes come at `first`, `first + 1`, …
        const double at = first + std::floor(now - first + 1e-9);
        return source.FixAt(at);
    }

  private:
    bool m_running = false;
    double m_startedAt = 0;
};

}  // namespace platform::location
