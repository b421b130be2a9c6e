/*
 * Checks what the facade adds to the library: length checks, the passing of array sizes and the
 * two-step conversion to WGS84. The tests that load the shared scene map free its handle at the
 * end and expect 1 from that call.
 */
#include "platform/poseplugin/core.h"

#include <gtest/gtest.h>

#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/scene_map_fixture.h"

namespace platform::poseplugin {
namespace {

TEST(Core, PosMapToWgs84ChainsAndStopsAtTheFirstError) {
    const MapToEcefArray m = MakeMapToEcef(testing::kSceneOrigin, 0);
    std::array<double, 3> wgs84{};
    ASSERT_EQ(Core::PosMapToWgs84(wgs84, {0, 0, 0}, m), ICV_OK);
    EXPECT_NEAR(wgs84[0], testing::kSceneOrigin[0], 1e-9);
    EXPECT_NEAR(wgs84[1], testing::kSceneOrigin[1], 1e-9);
    EXPECT_NEAR(wgs84[2], testing::kSceneOrigin[2], 1e-6);
    ASSERT_EQ(Core::PosMapToWgs84(wgs84, {0, 0, 111.2f}, m), ICV_OK);  // ~111 m north ≈ 0.001°
    // The tolerance of 0.00002° is about 2 m on the ground, enough to cover the change in length
    // of a degree with latitude.
    EXPECT_NEAR(wgs84[0] - testing::kSceneOrigin[0], 0.001, 2e-5);

    // Recognisable values show that an error in the first step leaves the output as it was.
    std::array<double, 3> untouched{1, 2, 3};
    const std::array<double, 13> zero{};
    EXPECT_EQ(Core::PosMapToWgs84(untouched, {0, 0, 0}, zero), ICV_ERROR_MAP_TO_ECEF);
    EXPECT_EQ(untouched, (std::array<double, 3>{1, 2, 3}));
    // A map-to-ECEF array that is too short is refused before the library
    // would read past it.
    EXPECT_EQ(Core::PosMapToWgs84(untouched, {0, 0, 0}, std::span(m).first(12)),
              ICV_ERROR_ARGUMENT);
}

TEST(Core, GetPointCloudPassesTheArrayLength) {
    const auto& bytes = testing::SharedSceneMap().mapBytes;
    const int32_t h = Core::LoadMap(bytes);
    ASSERT_GE(h, 0);
    // Eight slots but only five offered: index 4 must be the last one filled, and index 5 must
    // keep its -1.
    std::vector<std::array<float, 3>> points(8, {-1, -1, -1});
    EXPECT_EQ(Core::GetPointCloud(h, std::span(points).first(5)), 5);
    EXPECT_EQ(points[4][0], testing::SharedSceneMap().map.points[4].x);
    EXPECT_EQ(points[5][0], -1.0f);
    EXPECT_EQ(Core::GetPointCloud(h, {}), 0);
    EXPECT_EQ(Core::FreeMap(h), 1);
}

TEST(Core, CaptureImageRefusesAPixelArrayShorterThanTheImage) {
    std::vector<std::uint8_t> pixels(32 * 32, 100), buffer(32 * 32 + 1024);
    // One row short: 992 bytes for an image of 1024. The full array then succeeds with the same
    // arguments, so the length alone causes the refusal.
    EXPECT_EQ(Core::CaptureImage(buffer, std::span(pixels).first(32 * 31), 32, 32, 1).captureSize,
              0);
    EXPECT_GT(Core::CaptureImage(buffer, pixels, 32, 32, 1).captureSize, 0);
}

TEST(Core, MapToEcefGetNeedsThirteenDoubles) {
    const int32_t h = Core::LoadMap(testing::SharedSceneMap().mapBytes);
    std::array<double, 13> full{};
    std::array<double, 12> shortArray{};
    // The handle is valid, so the error can come only from the length of 12.
    EXPECT_EQ(Core::MapToEcefGet(shortArray, h), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(Core::MapToEcefGet(full, h), ICV_OK);
    // The array started at zero, so this shows that the thirteenth element was really written.
    EXPECT_EQ(full[12], 1.0);
    EXPECT_EQ(Core::FreeMap(h), 1);
}

}  // namespace
}  // namespace platform::poseplugin
