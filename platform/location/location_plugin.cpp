/*
 * Answers location calls by method name from a receiver run and the last fix seen. CallStatic
 * fetches the current source, takes the lock and then dispatches; the number getters go through
 * Latest, which refreshes the kept fix where it can.
 */
#include "platform/location/location_plugin.h"

#include "platform/android/permissions.h"

namespace platform::location {

std::shared_ptr<LocationPlugin> LocationPlugin::Register(const std::string& qualifiedName) {
    auto plugin = std::make_shared<LocationPlugin>();
    android::JavaRuntime::RegisterClass(qualifiedName, plugin);
    return plugin;
}

// Call with m_mutex held. While the receiver is stopped, location is off or the first fix is still
// due, the kept fix comes back unchanged, even one from an earlier run.
std::optional<LocationInfo> LocationPlugin::Latest(const LocationSource& source) {
    if (m_gps.running() && source.enabledByUser()) {
        if (auto fix = m_gps.FixAt(source, source.Now()))
            m_last = fix;
    }
    return m_last;
}

android::JavaValue LocationPlugin::CallStatic(const std::string& method,
                                              const android::JavaArgs& args) {
    (void)args;
    const auto source = LocationSource::Current();
    std::lock_guard lock(m_mutex);
    if (method == "startLocation") {
        if (!android::Permission::HasUserAuthorizedPermission(android::kFineLocation))
            throw android::JavaException(
                "java.lang.SecurityException: the fine location permission is not granted");
        // A second start does not restart a running receiver, which would bring the first-fix
        // delay back.
        if (source && !m_gps.running())
            m_gps.Start(source->Now());
        return {};
    }
    if (method == "stopLocation") {
        // Must come before Stop: a stopped receiver gives no fix, so the newest one is saved now.
        if (source)
            Latest(*source);
        m_gps.Stop();
        return {};
    }
    if (method == "locationServicesEnabled") {
        if (!source || !m_gps.running() || !source->enabledByUser())
            return false;
        return m_gps.FixAt(*source, source->Now()).has_value();
    }
    double LocationInfo::*field = nullptr;
    if (method == "getLatitude")
        field = &LocationInfo::latitude;
    else if (method == "getLongitude")
        field = &LocationInfo::longitude;
    else if (method == "getAltitude")
        field = &LocationInfo::altitude;
    else if (method == "getHorizontalAccuracy")
        field = &LocationInfo::horizontalAccuracy;
    else if (method == "getVerticalAccuracy")
        field = &LocationInfo::verticalAccuracy;
    // Checked before Latest, so an unknown name throws without changing the kept fix.
    if (!field)
        throw android::JavaException("java.lang.NoSuchMethodError: " + method);
    const auto fix = source ? Latest(*source) : m_last;
    return fix ? (*fix).*field : 0.0;
}

}  // namespace platform::location
