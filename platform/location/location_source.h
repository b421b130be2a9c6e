#pragma once
// LocationSource: the device's satellite receiver as the location service
// and the location plugin use it — the device clock, whether the user has
// location on, and the receiver's fixes. They know the receiver only through
// this class.
//
// LocationSource::Current() is the source in use: the one installed with
// Install, or else the one the provider gives (none when there is neither).
// The executable or test picks the implementation at start by installing a
// provider (on this machine SimLocationSource::UseForSimulatedHandset,
// platform_location_sim: the simulated handset's receiver).
//
// Thread rule: the members are safe on any thread (the plugin is called from
// the host's threads); Install and SetProvider run on the main thread.

#include <functional>
#include <memory>

namespace platform::location {

struct LocationInfo {
    double latitude = 0;            // degrees, WGS84
    double longitude = 0;           // degrees
    double altitude = 0;            // metres above the ellipsoid
    double horizontalAccuracy = 0;  // metres
    double verticalAccuracy = 0;    // metres
    double timestamp = 0;           // device time, seconds
};

class LocationSource {
  public:
    virtual ~LocationSource() = default;

    // Device time, seconds.
    virtual double Now() const = 0;
    virtual bool enabledByUser() const = 0;
    // Seconds from starting the receiver to its first fix.
    virtual double firstFixDelay() const = 0;
    // The fix the receiver gives for device time `at`.
    virtual LocationInfo FixAt(double at) const = 0;

    // ---- the source of this process ----
    static void Install(std::shared_ptr<LocationSource> source);
    // Gives the source when none is installed; asked on every Current()
    // call, so it caches what it makes. It outlives engine resets.
    using Provider = std::function<std::shared_ptr<LocationSource>()>;
    static void SetProvider(Provider provider);
    static std::shared_ptr<LocationSource> Current();
};

}  // namespace platform::location
