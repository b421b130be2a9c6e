/*
 * Adapts the simulated handset to the location source interface. The provider looks the handset up
 * on each call, so a newly installed handset is used from the next Current on.
 */
#include "platform/location/sim_location_source.h"

namespace platform::location {

void SimLocationSource::UseForSimulatedHandset() {
    LocationSource::SetProvider([]() -> std::shared_ptr<LocationSource> {
        const std::shared_ptr<sim::Handset> handset = sim::Handset::Current();
        if (!handset)
            return nullptr;
        return std::make_shared<SimLocationSource>(handset);
    });
}

LocationInfo SimLocationSource::FixAt(double at) const {
    const sim::GeoFix fix = m_handset->GpsFixAt(at);
    // Filled by position: the order must match the fields of LocationInfo.
    return {fix.latitude,           fix.longitude,        fix.altitude,
            fix.horizontalAccuracy, fix.verticalAccuracy, fix.timestamp};
}

}  // namespace platform::location
