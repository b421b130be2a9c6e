#pragma once
// LocationPlugin: the device location plugin — an Android class with static
// methods that the mapping tool calls through the engine's bridge to the
// Android runtime — on the device's receiver (location_source.h).
//
// Methods (JavaRuntime::CallStatic on the registered name):
//   "startLocation", "stopLocation"             no arguments, no result;
//   "getLatitude", "getLongitude", "getAltitude",
//   "getHorizontalAccuracy", "getVerticalAccuracy"
//                                               a double: the latest fix
//                                               (the last one kept after a
//                                               stop; 0 before any);
//   "locationServicesEnabled"                   a boolean: fixes are coming
//                                               (started, location switched
//                                               on, first fix in).
// "startLocation" without the fine-location permission throws
// java.lang.SecurityException (as a JavaException); with location switched
// off it starts, but no fix ever comes. Unknown methods throw
// java.lang.NoSuchMethodError.
//
// Thread rule: the bridge may call from any thread; the plugin's state is
// locked. It reads the current location source's clock and fixes.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/android/java_bridge.h"
#include "platform/location/gps_receiver.h"

namespace platform::location {

// The class's qualified name unless the build chooses another.
inline constexpr const char* kLocationPluginClass = "com.brenvo.veyla.location.LocationPlugin";

class LocationPlugin : public android::JavaClass {
  public:
    // Registers a new plugin under `qualifiedName` and returns it.
    static std::shared_ptr<LocationPlugin> Register(
        const std::string& qualifiedName = kLocationPluginClass);

    android::JavaValue CallStatic(const std::string& method,
                                  const android::JavaArgs& args) override;

  private:
    std::optional<LocationInfo> Latest(const LocationSource& source);

    std::mutex m_mutex;
    GpsReceiver m_gps;                  // guarded by m_mutex
    std::optional<LocationInfo> m_last;  // guarded by m_mutex
};

}  // namespace platform::location
