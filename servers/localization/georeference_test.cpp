/*
 * Checks the georeference fit by a round trip: a known map-to-Earth transform turns map points
 * into GPS fixes, and the fit has to give back its origin and heading. Single, missing and invalid
 * fixes and the ground distance are covered too.
 */
#include "servers/localization/georeference.h"

#include <gtest/gtest.h>

#include "platform/poseplugin/geodesy.h"

namespace servers::localization {
namespace {

namespace pp = platform::poseplugin;

const cv::Vec3d kOrigin{47.3769, 8.5417, 408.0};

cv::Vec3d Wgs84Of(const pp::MapToEcefArray& m, const cv::Vec3d& mapPosition) {
    cv::Vec3d ecef, wgs84;
    // EXPECT, since the fatal ASSERT macros need a function that returns void.
    EXPECT_TRUE(pp::PosMapToEcef(m, mapPosition, ecef));
    EXPECT_TRUE(pp::EcefToWgs84(ecef, wgs84));
    return wgs84;
}

TEST(GeoreferenceTest, RecoversOriginAndHeading) {
    const pp::MapToEcefArray truth = pp::MakeMapToEcef(kOrigin, 30.0);
    std::vector<GeoSample> samples;
    // The mean (x, z) is (4, 2.75) and the farthest point lies about 3.0 from it, above the 1.0
    // the fit needs to tell a heading.
    for (const cv::Vec3d& p : {cv::Vec3d{2, 1.5, 1}, cv::Vec3d{5, 1.4, 1}, cv::Vec3d{3, 1.6, 4}, cv::Vec3d{6, 1.5, 5}}) {
        samples.push_back({p, Wgs84Of(truth, p)});
    }
    auto fit = FitGeoreference(samples);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->headingDegrees, 30.0, 0.01);
    EXPECT_LT(GroundDistance(fit->origin, kOrigin), 0.01);
    EXPECT_NEAR(fit->origin[2], kOrigin[2], 0.01);
    EXPECT_TRUE(pp::IsValidMapToEcef(fit->mapToEcef));
    // Any map point lands where the truth puts it.
    const cv::Vec3d p{10, 2, -3};
    EXPECT_LT(GroundDistance(Wgs84Of(fit->mapToEcef, p), Wgs84Of(truth, p)), 0.01);
}

TEST(GeoreferenceTest, OneFixAnchorsTheMapFacingNorth) {
    const pp::MapToEcefArray truth = pp::MakeMapToEcef(kOrigin, 0.0);
    const cv::Vec3d p{3, 1, 2};
    auto fit = FitGeoreference({{p, Wgs84Of(truth, p)}});
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->headingDegrees, 0.0);
    EXPECT_LT(GroundDistance(fit->origin, kOrigin), 0.01);
    EXPECT_FALSE(FitGeoreference({}));
    EXPECT_FALSE(FitGeoreference({{p, {120, 0, 0}}}));
}

TEST(GeoreferenceTest, GroundDistanceIgnoresHeight) {
    // 0.001 degrees of longitude on the equator is about 111.32 metres.
    EXPECT_NEAR(GroundDistance({0, 0, 0}, {0, 0.001, 5000}), 111.32, 0.01);
}

}  // namespace
}  // namespace servers::localization
