#pragma once
// GpsReceiver: the handset's satellite receiver as its location stand-ins
// use it — started at some device time, it has its first fix
// `location.firstFixDelay` seconds later and then a new fix once a second,
// each the handset's true position (with the configured error) at that
// second, carrying the configured accuracies.
//
// A plain value; evaluated on demand from the handset's clock. Thread rule:
// as the handset's const members.

#include <optional>

#include "platform/sim/handset.h"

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
    std::optional<sim::GeoFix> FixAt(const sim::Handset& handset, double now) const {
        if (!m_running)
            return std::nullopt;
        const double first = m_startedAt + handset.config().location.firstFixDelay;
        if (now + 1e-9 < first)
            return std::nullopt;
        // Fixes come at `first`, `first + 1`, …
        const double at = first + std::floor(now - first + 1e-9);
        return handset.GpsFixAt(at);
    }

  private:
    bool m_running = false;
    double m_startedAt = 0;
};

}  // namespace platform::location
