#pragma once
// NativeBindings: the mapping tool's calls into the device location plugin,
// an Android class reached through the engine's bridge to the Android
// runtime. The class's qualified name is a build setting
// (VEYLA_LOCATION_PLUGIN_CLASS; by default the location stand-in's).
//
// StartLocation() returns false without calling the plugin when the user
// has switched location off on the device, else calls "startLocation" and
// returns true. The getters return the plugin's latest fix. A plugin that
// is missing or fails raises platform::android::JavaException, which the
// callers catch and log.
//
// Thread rule: main thread (the user's location switch is read there).

#include <string>

namespace veyla {

class NativeBindings {
  public:
    static std::string PluginClass();

    static bool StartLocation();
    static void StopLocation();
    static double GetLatitude();
    static double GetLongitude();
    static double GetAltitude();
    static double GetHorizontalAccuracy();
    static double GetVerticalAccuracy();
    static bool LocationServicesEnabled();
};

}  // namespace veyla
