/*
 * Checks the location service and the plugin against a simulated handset whose true position is
 * known at every moment. The fixture builds a handset walking at a steady pace and makes it the
 * location source; the tests then move device time with RunFor and compare the reported fixes with
 * GpsFixAt for the second at which the fix was due.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/android/permissions.h"
#include "platform/location/location_plugin.h"
#include "platform/location/location_service.h"
#include "platform/location/sim_location_source.h"
#include "testing/engine_fixture.h"

namespace platform::location {
namespace {

using android::JavaRuntime;
using ::testing::HasSubstr;

// Gives each test a fresh handset with a two-second first-fix delay and the fine-location
// permission granted; tests change the policy or the location switch from there.
class Location : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto w =
            std::make_shared<sim::World>("square", sim::GeoOrigin{48.8584, 2.2945, 35, 0}, 1, 32);
        w->AddFloor("floor", -2, -2, 2, 2);  // fixes need no geometry
        sim::HandsetConfig c;
        c.location.firstFixDelay = 2.0;
        c.location.horizontalAccuracy = 3.5;
        c.location.verticalAccuracy = 7;
        m_handset = std::make_shared<sim::Handset>(w, c);
        // Walking north at 1 m/s.
        m_handset->SetTrajectory(
            sim::Trajectory({{0, {{0, 1.5f, 0}, engine::Quaternion::identity}},
                             {100, {{0, 1.5f, 100}, engine::Quaternion::identity}}}));
        sim::Handset::Install(m_handset);
        SimLocationSource::UseForSimulatedHandset();
        android::Permission::SetPolicy({{android::kFineLocation}, true});
    }
    std::shared_ptr<sim::Handset> m_handset;
};

TEST_F(Location, ServiceInitializesThenRunsWithAFixEverySecond) {
    EXPECT_TRUE(LocationService::isEnabledByUser());
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
    RunFor(1.0);
    LocationService::Start();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
    EXPECT_EQ(LocationService::lastData().latitude, 0);
    RunFor(1.9);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
    RunFor(0.2);
    ASSERT_EQ(LocationService::status(), LocationServiceStatus::Running);
    // The first fix was taken 2 s after the start, 3 m north of the origin.
    LocationInfo fix = LocationService::lastData();
    const sim::GeoFix truth = m_handset->GpsFixAt(3.0);
    EXPECT_DOUBLE_EQ(fix.latitude, truth.latitude);
    EXPECT_DOUBLE_EQ(fix.longitude, truth.longitude);
    // The origin's altitude of 35 plus the 1.5 m height of the trajectory.
    EXPECT_NEAR(fix.altitude, 36.5, 1e-3);
    EXPECT_EQ(fix.horizontalAccuracy, 3.5);
    EXPECT_EQ(fix.verticalAccuracy, 7);
    EXPECT_NEAR(fix.timestamp, 3.0, 1e-9);
    RunFor(0.5);
    EXPECT_DOUBLE_EQ(LocationService::lastData().latitude, fix.latitude);  // the same fix
    RunFor(0.6);
    // The latitude difference in degrees is turned into metres, about 111200 to a degree; one
    // second at 1 m/s makes 1.
    EXPECT_NEAR((LocationService::lastData().latitude - fix.latitude) * 111200, 1.0,
                0.05);  // a metre further

    m_handset->SetLocationEnabledByUser(false);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    LocationService::Stop();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
}

// Tries the causes of failure one at a time: the permission is granted again before location is
// switched off, so the second failure can only come from the switch.
TEST_F(Location, ServiceFailsWithoutPermissionOrWithLocationOff) {
    android::Permission::SetPolicy({{}, true});
    LocationService::Start();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    android::Permission::SetPolicy({{android::kFineLocation}, true});
    m_handset->SetLocationEnabledByUser(false);
    EXPECT_FALSE(LocationService::isEnabledByUser());
    LocationService::Start();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    // Without a handset the provider gives no source, and the service has to report location as
    // off, not use a null source.
    sim::Handset::Install(nullptr);
    EXPECT_FALSE(LocationService::isEnabledByUser());
}

// Walks the plugin through one life: asked before a start, refused, started, stopped, then started
// with location off. std::get also checks the type of each result, as it throws when the value
// holds another one.
TEST_F(Location, PluginAnswersTheMappersStaticMethods) {
    LocationPlugin::Register();
    const std::string cls = kLocationPluginClass;
    auto call = [&](const std::string& m) { return JavaRuntime::CallStatic(cls, m); };
    auto number = [&](const std::string& m) { return std::get<double>(call(m)); };
    EXPECT_FALSE(std::get<bool>(call("locationServicesEnabled")));
    EXPECT_EQ(number("getLatitude"), 0);

    android::Permission::SetPolicy({{}, true});
    try {
        call("startLocation");
        ADD_FAILURE() << "started without the permission";
    } catch (const android::JavaException& e) {
        EXPECT_THAT(e.what(), HasSubstr("java.lang.SecurityException"));
    }
    android::Permission::SetPolicy({{android::kFineLocation}, true});
    call("startLocation");
    EXPECT_FALSE(std::get<bool>(call("locationServicesEnabled")));
    RunFor(2.1);
    ASSERT_TRUE(std::get<bool>(call("locationServicesEnabled")));
    // Started at 0, the receiver has its first fix at 2.0; at 2.1 that is still the latest.
    const sim::GeoFix truth = m_handset->GpsFixAt(2.0);
    EXPECT_DOUBLE_EQ(number("getLatitude"), truth.latitude);
    EXPECT_DOUBLE_EQ(number("getLongitude"), truth.longitude);
    EXPECT_DOUBLE_EQ(number("getAltitude"), truth.altitude);
    EXPECT_EQ(number("getHorizontalAccuracy"), 3.5);
    EXPECT_EQ(number("getVerticalAccuracy"), 7);

    // Stopped, it keeps the last fix and reports no service.
    RunFor(1.0);
    // Read at 3.1, so this is the fix of 3.0. The handset walks on after the stop, so an equal
    // value three seconds later shows that the fix was kept and not taken anew.
    const double last = number("getLatitude");
    call("stopLocation");
    EXPECT_FALSE(std::get<bool>(call("locationServicesEnabled")));
    RunFor(3.0);
    EXPECT_DOUBLE_EQ(number("getLatitude"), last);

    EXPECT_THROW(call("getSpeed"), android::JavaException);

    // With location switched off it starts, and no fix ever comes.
    m_handset->SetLocationEnabledByUser(false);
    call("startLocation");
    RunFor(5.0);
    // Five seconds is well past the two-second delay, so only the switch can explain the missing
    // fix.
    EXPECT_FALSE(std::get<bool>(call("locationServicesEnabled")));
}

}  // namespace
}  // namespace platform::location
