/*
 * Checks the geodesy functions against fixed coordinates, by round trips and with input they must
 * refuse. The fixed values pin down axis signs and units, which a round trip alone could miss
 * because two matching errors cancel. MakeMapToEcef supplies the map transforms, so its axes are
 * themselves tested against an east, north, up frame from EnuToEcefRotation. The tests share no
 * state and can run in any order.
 */
#include "platform/poseplugin/geodesy.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace platform::poseplugin {
namespace {

// Written out as a number and not derived from the flattening, so it checks the radius computed in
// geodesy.cpp independently.
constexpr double kPolarRadius = 6356752.314245;

TEST(Geodesy, Wgs84ToEcefMatchesKnownValues) {
    const struct {
        cv::Vec3d wgs84;
        cv::Vec3d ecef;
    } cases[] = {
        {{0, 0, 0}, {6378137.0, 0, 0}},
        {{0, 90, 1000}, {0, 6379137.0, 0}},
        {{0, 180, 0}, {-6378137.0, 0, 0}},
        {{90, 0, 0}, {0, 0, kPolarRadius}},
        {{-90, 0, 100}, {0, 0, -kPolarRadius - 100}},
        {{45, 45, 0}, {3194419.145061, 3194419.145061, 4487348.408866}},
    };
    for (const auto& c : cases) {
        cv::Vec3d ecef;
        ASSERT_TRUE(Wgs84ToEcef(c.wgs84, ecef));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ecef[i], c.ecef[i], 1e-3) << c.wgs84 << " axis " << i;
        cv::Vec3d back;
        // The inverse starts from the listed ECEF value, not from the one just computed, so an
        // error in the forward conversion can't hide one here.
        ASSERT_TRUE(EcefToWgs84(c.ecef, back));
        EXPECT_NEAR(back[0], c.wgs84[0], 1e-9);
        EXPECT_NEAR(back[2], c.wgs84[2], 1e-3);
        // Every longitude describes the same point at a pole, so none is compared there.
        if (std::fabs(c.wgs84[0]) < 90) {
            EXPECT_NEAR(back[1], c.wgs84[1], 1e-9);
        }
    }
}

TEST(Geodesy, RoundTripsStayBelowAMillimetre) {
    // The longitudes run from -179 to 170.5, so results compare directly with no wrap at 180. A
    // tolerance of 1e-9 degrees is about 0.1 mm on the ground.
    for (double lat = -89.5; lat <= 89.5; lat += 7.9) {
        for (double lon = -179.0; lon <= 180.0; lon += 23.3) {
            for (double alt : {-430.0, 0.0, 8848.0, 120000.0}) {
                cv::Vec3d ecef, back;
                ASSERT_TRUE(Wgs84ToEcef({lat, lon, alt}, ecef));
                ASSERT_TRUE(EcefToWgs84(ecef, back));
                EXPECT_NEAR(back[0], lat, 1e-9);
                EXPECT_NEAR(back[1], lon, 1e-9);
                EXPECT_NEAR(back[2], alt, 1e-4);
            }
        }
    }
}

TEST(Geodesy, InvalidInputIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One sentinel goes through every refused call; if it still holds 7s at the end, none of them
    // left a value in it.
    cv::Vec3d out(7, 7, 7);
    EXPECT_FALSE(Wgs84ToEcef({90.5, 0, 0}, out));
    EXPECT_FALSE(Wgs84ToEcef({nan, 0, 0}, out));
    EXPECT_FALSE(Wgs84ToEcef({0, std::numeric_limits<double>::infinity(), 0}, out));
    EXPECT_FALSE(EcefToWgs84({1000, 2000, 3000}, out));  // near the Earth's centre
    EXPECT_FALSE(EcefToWgs84({nan, 0, 0}, out));
    EXPECT_EQ(out, cv::Vec3d(7, 7, 7));
}

// A map anchored with heading 0 has +x east, +y up and +z north; with
// heading 90 its +z points east.
TEST(Geodesy, MapAxesFollowTheHeading) {
    const cv::Vec3d origin{47.3769, 8.5417, 408.0};
    const cv::Matx33d enu = EnuToEcefRotation(origin[0], origin[1]);
    const struct {
        double heading;
        cv::Vec3d mapStep;
        cv::Vec3d enuStep;
    } cases[] = {
        {0, {1, 0, 0}, {1, 0, 0}},  {0, {0, 1, 0}, {0, 0, 1}},   {0, {0, 0, 1}, {0, 1, 0}},
        {90, {0, 0, 1}, {1, 0, 0}}, {90, {1, 0, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        const MapToEcefArray m = MakeMapToEcef(origin, c.heading);
        ASSERT_TRUE(IsValidMapToEcef(m));
        cv::Vec3d o, p;
        ASSERT_TRUE(PosMapToEcef(m, {0, 0, 0}, o));
        ASSERT_TRUE(PosMapToEcef(m, c.mapStep, p));
        // The transpose takes the ECEF difference back to east, north, up. For heading 90, a step
        // along map +x must come out as (0, -1, 0), which is south.
        const cv::Vec3d step = enu.t() * (p - o);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(step[i], c.enuStep[i], 1e-9) << "heading " << c.heading;
    }
    // The map origin is the anchor, and 10 m up is 10 m of altitude.
    const MapToEcefArray m = MakeMapToEcef(origin, 0);
    cv::Vec3d ecef, wgs84;
    ASSERT_TRUE(PosMapToEcef(m, {0, 10, 0}, ecef));
    ASSERT_TRUE(EcefToWgs84(ecef, wgs84));
    EXPECT_NEAR(wgs84[0], origin[0], 1e-9);
    EXPECT_NEAR(wgs84[1], origin[1], 1e-9);
    EXPECT_NEAR(wgs84[2], origin[2] + 10, 1e-6);
}

TEST(Geodesy, MapEcefRoundTripsWithScale) {
    const MapToEcefArray m = MakeMapToEcef({-33.8688, 151.2093, 58.0}, 217.0, 0.5);
    for (const cv::Vec3d& p :
         {cv::Vec3d(0, 0, 0), cv::Vec3d(12.5, -3.25, 400.0), cv::Vec3d(-1000, 20, 5)}) {
        cv::Vec3d ecef, back;
        ASSERT_TRUE(PosMapToEcef(m, p, ecef));
        ASSERT_TRUE(PosEcefToMap(m, ecef, back));
        EXPECT_LT(cv::norm(back - p), 1e-6);
    }
    cv::Vec3d a, b;
    ASSERT_TRUE(PosMapToEcef(m, {0, 0, 0}, a));
    ASSERT_TRUE(PosMapToEcef(m, {10, 0, 0}, b));
    EXPECT_NEAR(cv::norm(b - a), 5.0, 1e-9);  // half a metre per map unit
}

TEST(Geodesy, RotationsRoundTripAndKeepTheirMeaning) {
    // At latitude 0, longitude 0 with heading 0: east is ECEF +y, north +z and
    // up +x. An engine camera looking north (identity in the map) has its
    // right-handed ECEF frame with x east, y up and z pointing south.
    const MapToEcefArray m = MakeMapToEcef({0, 0, 0}, 0);
    Quat ecef;
    ASSERT_TRUE(RotMapToEcef(m, Quat{}, ecef));
    const cv::Matx33d r = QuatToMatrix(ecef);
    const cv::Vec3d x(r(0, 0), r(1, 0), r(2, 0)), y(r(0, 1), r(1, 1), r(2, 1)),
        z(r(0, 2), r(1, 2), r(2, 2));
    EXPECT_LT(cv::norm(x - cv::Vec3d(0, 1, 0)), 1e-9);
    EXPECT_LT(cv::norm(y - cv::Vec3d(1, 0, 0)), 1e-9);
    EXPECT_LT(cv::norm(z - cv::Vec3d(0, 0, -1)), 1e-9);

    const MapToEcefArray m2 = MakeMapToEcef({47.3769, 8.5417, 408.0}, 30.0);
    for (const Quat& q :
         {Quat{}, LookRotation({1, -0.3, 0.5}), LookRotation({-0.2, 0.9, -1}, {0.1, 1, 0})}) {
        Quat e, back;
        ASSERT_TRUE(RotMapToEcef(m2, q, e));
        ASSERT_TRUE(RotEcefToMap(m2, e, back));
        // q and -q are the same rotation, so the difference is measured as an angle and not per
        // component.
        EXPECT_LT(RotationAngleDegrees(q, back), 1e-6);
    }
}

TEST(Geodesy, InvalidMapToEcefFailsEveryConversion) {
    MapToEcefArray skewed = MakeMapToEcef({10, 20, 0}, 0);
    // Entry 4 is row 0, column 1 of the matrix. That column's squared length grows from 1 to about
    // 1.019, far past the 1e-6 tolerance.
    skewed[4] += 0.01;
    MapToEcefArray rightHanded = MakeMapToEcef({10, 20, 0}, 0);
    // Negating one row keeps the columns orthonormal but turns the determinant from -1 to 1, so
    // only the handedness check can refuse this array.
    for (int i = 3; i < 6; ++i)
        rightHanded[i] = -rightHanded[i];
    for (const MapToEcefArray& m : {MapToEcefArray{}, skewed, rightHanded}) {
        EXPECT_FALSE(IsValidMapToEcef(m));
        cv::Vec3d out;
        Quat q;
        EXPECT_FALSE(PosMapToEcef(m, {1, 2, 3}, out));
        EXPECT_FALSE(PosEcefToMap(m, {6378137, 0, 0}, out));
        EXPECT_FALSE(RotMapToEcef(m, Quat{}, q));
        EXPECT_FALSE(RotEcefToMap(m, Quat{}, q));
    }
    EXPECT_TRUE(IsZeroMapToEcef(MapToEcefArray{}));
}

}  // namespace
}  // namespace platform::poseplugin
