/*
 * Keeps one process-wide receiver run plus two flags, and works out the service's status from them
 * on demand. Start sets the flags and starts the receiver; status and lastData then compare the
 * source's clock with that start, so nothing has to tick in between.
 */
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
    const auto source = LocationSource::Current();
    return source && source->enabledByUser();
}

void LocationService::Start(float, float) {
    State& s = S();
    const auto source = LocationSource::Current();
    s.started = true;
    // The order matters: the null test guards the call on source after it, and a source is certain
    // once this is false.
    s.failed = !source || !source->enabledByUser() ||
               !android::Permission::HasUserAuthorizedPermission(android::kFineLocation);
    if (s.failed) {
        s.gps.Stop();
        return;
    }
    if (!s.gps.running())
        s.gps.Start(source->Now());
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
    const auto source = LocationSource::Current();
    // The failed flag stays until the next Start or Stop, but switched-off location is tested
    // afresh: switching it back on brings the run back.
    if (s.failed || !source || !source->enabledByUser())
        return LocationServiceStatus::Failed;
    return s.gps.FixAt(*source, source->Now()) ? LocationServiceStatus::Running
                                               : LocationServiceStatus::Initializing;
}

LocationInfo LocationService::lastData() {
    const auto source = LocationSource::Current();
    if (!source || status() != LocationServiceStatus::Running)
        return {};
    // Dereferenced without a test because status has just found a fix; this relies on the clock
    // not running backwards.
    return *S().gps.FixAt(*source, source->Now());
}

}  // namespace platform::location
