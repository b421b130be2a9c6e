/*
 * Forwards location calls to static methods of one Android class through JavaRuntime, asking
 * PluginClass() for the name on each call. The coordinate and accuracy getters share one
 * converter, and a result of an unexpected type becomes a JavaException, the kind of failure the
 * callers already catch. No state is kept here.
 */
#include "veyla/mapping/native_bindings.h"

#include <variant>

#include "platform/android/java_bridge.h"
#include "platform/location/location_plugin.h"
#include "platform/location/location_service.h"

#ifndef VEYLA_LOCATION_PLUGIN_CLASS
// Null stands for "not configured" and makes PluginClass() fall back to the default name.
#define VEYLA_LOCATION_PLUGIN_CLASS nullptr
#endif

namespace veyla {

using platform::android::JavaException;
using platform::android::JavaRuntime;
using platform::android::JavaValue;

namespace {

double Double(const std::string& method) {
    const JavaValue v = JavaRuntime::CallStatic(NativeBindings::PluginClass(), method);
    // The variant holds a Java float and a Java double as different types, so both are tried;
    // widening a float loses nothing.
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* f = std::get_if<float>(&v)) return *f;
    throw JavaException(method + " did not return a double");
}

}  // namespace

std::string NativeBindings::PluginClass() {
    const char* configured = VEYLA_LOCATION_PLUGIN_CLASS;
    return configured != nullptr ? configured : platform::location::kLocationPluginClass;
}

bool NativeBindings::StartLocation() {
    // Asked before the plugin, so false means that no Java call was made.
    if (!platform::location::LocationService::isEnabledByUser()) return false;
    JavaRuntime::CallStatic(PluginClass(), "startLocation");
    return true;
}

void NativeBindings::StopLocation() { JavaRuntime::CallStatic(PluginClass(), "stopLocation"); }
double NativeBindings::GetLatitude() { return Double("getLatitude"); }
double NativeBindings::GetLongitude() { return Double("getLongitude"); }
double NativeBindings::GetAltitude() { return Double("getAltitude"); }
double NativeBindings::GetHorizontalAccuracy() { return Double("getHorizontalAccuracy"); }
double NativeBindings::GetVerticalAccuracy() { return Double("getVerticalAccuracy"); }

bool NativeBindings::LocationServicesEnabled() {
    const JavaValue v = JavaRuntime::CallStatic(PluginClass(), "locationServicesEnabled");
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    throw JavaException("locationServicesEnabled did not return a boolean");
}

}  // namespace veyla
