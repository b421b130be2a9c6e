#include "platform/location/location_service.h"

#include "platform/android/permissions.h"
#include "platform/location/gps_receiver.h"

namespace platform::location {

namespace {

struct State {
    GpsReceiver gps;
    bool failed = false;
    bool started = false;
};

State& S() {
    static State s;
    return s;
}

const bool kRegistered =
    engine::Statics::Register("location.LocationService", [] { S() = State{}; });

}  // namespace

bool LocationService::isEnabledByUser() {
    (void)kRegistered;
    const auto handset = sim::Handset::Current();
    return handset && handset->locationEnabledByUser();
}

void LocationService::Start(float, float) {
    State& s = S();
    const auto handset = sim::Handset::Current();
    s.started = true;
    s.failed = !handset || !handset->locationEnabledByUser() ||
               !android::Permission::HasUserAuthorizedPermission(android::kFineLocation);
    if (s.failed) {
        s.gps.Stop();
        return;
    }
    if (!s.gps.running())
        s.gps.Start(handset->Now());
}

void LocationService::Stop() {
    S().gps.Stop();
    S().started = false;
    S().failed = false;
}

LocationServiceStatus LocationService::status() {
    State& s = S();
    if (!s.started)
        return LocationServiceStatus::Stopped;
    const auto handset = sim::Handset::Current();
    if (s.failed || !handset || !handset->locationEnabledByUser())
        return LocationServiceStatus::Failed;
    return s.gps.FixAt(*handset, handset->Now()) ? LocationServiceStatus::Running
                                                 : LocationServiceStatus::Initializing;
}

LocationInfo LocationService::lastData() {
    const auto handset = sim::Handset::Current();
    if (!handset || status() != LocationServiceStatus::Running)
        return {};
    const auto fix = S().gps.FixAt(*handset, handset->Now());
    return {fix->latitude,           fix->longitude,        fix->altitude,
            fix->horizontalAccuracy, fix->verticalAccuracy, fix->timestamp};
}

}  // namespace platform::location
