#include "platform/location/location_plugin.h"

#include "platform/android/permissions.h"

namespace platform::location {

std::shared_ptr<LocationPlugin> LocationPlugin::Register(const std::string& qualifiedName) {
    auto plugin = std::make_shared<LocationPlugin>();
    android::JavaRuntime::RegisterClass(qualifiedName, plugin);
    return plugin;
}

std::optional<sim::GeoFix> LocationPlugin::Latest(const sim::Handset& handset) {
    if (m_gps.running() && handset.locationEnabledByUser()) {
        if (auto fix = m_gps.FixAt(handset, handset.Now()))
            m_last = fix;
    }
    return m_last;
}

android::JavaValue LocationPlugin::CallStatic(const std::string& method,
                                              const android::JavaArgs& args) {
    (void)args;
    const auto handset = sim::Handset::Current();
    std::lock_guard lock(m_mutex);
    if (method == "startLocation") {
        if (!android::Permission::HasUserAuthorizedPermission(android::kFineLocation))
            throw android::JavaException(
                "java.lang.SecurityException: the fine location permission is not granted");
        if (handset && !m_gps.running())
            m_gps.Start(handset->Now());
        return {};
    }
    if (method == "stopLocation") {
        if (handset)
            Latest(*handset);
        m_gps.Stop();
        return {};
    }
    if (method == "locationServicesEnabled") {
        if (!handset || !m_gps.running() || !handset->locationEnabledByUser())
            return false;
        return m_gps.FixAt(*handset, handset->Now()).has_value();
    }
    double sim::GeoFix::*field = nullptr;
    if (method == "getLatitude")
        field = &sim::GeoFix::latitude;
    else if (method == "getLongitude")
        field = &sim::GeoFix::longitude;
    else if (method == "getAltitude")
        field = &sim::GeoFix::altitude;
    else if (method == "getHorizontalAccuracy")
        field = &sim::GeoFix::horizontalAccuracy;
    else if (method == "getVerticalAccuracy")
        field = &sim::GeoFix::verticalAccuracy;
    if (!field)
        throw android::JavaException("java.lang.NoSuchMethodError: " + method);
    const auto fix = handset ? Latest(*handset) : m_last;
    return fix ? (*fix).*field : 0.0;
}

}  // namespace platform::location
