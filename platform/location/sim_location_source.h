#pragma once
// SimLocationSource: the satellite receiver of the simulated handset — each
// fix the handset's true position (with the configured error) at that time,
// carrying the configured accuracies.
//
// Thread rule: as the handset's const members.

#include <memory>

#include "platform/location/location_source.h"
#include "platform/sim/handset.h"

namespace platform::location {

class SimLocationSource : public LocationSource {
  public:
    explicit SimLocationSource(std::shared_ptr<sim::Handset> handset)
        : m_handset(std::move(handset)) {}

    // Makes the simulated handset's receiver the location source of this
    // process: LocationSource::Current() then gives a source for the
    // installed simulated handset (sim::Handset::Install), none while none is.
    static void UseForSimulatedHandset();

    double Now() const override { return m_handset->Now(); }
    bool enabledByUser() const override { return m_handset->locationEnabledByUser(); }
    double firstFixDelay() const override { return m_handset->config().location.firstFixDelay; }
    LocationInfo FixAt(double at) const override;

  private:
    std::shared_ptr<sim::Handset> m_handset;
};

}  // namespace platform::location
