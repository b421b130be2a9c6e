/*
 * Exercises the icv* exports against one shared scene map: loading and freeing, point and
 * transform queries, localization, image capture, integer settings and coordinate conversions.
 * Most tests load the map into a handle of their own, call an export with good and bad arguments,
 * and compare the results with the in-memory MapData or with the pose an image was rendered from.
 * Loaded maps and settings outlast a single test, so each test has to free its handles and put
 * back a changed setting; otherwise the not-found and default-value checks elsewhere break.
 */
#include "platform/poseplugin/pose_plugin.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/scene_map_fixture.h"

namespace platform::poseplugin {
namespace {

using testing::SharedSceneMap;
using testing::SyntheticScene;

#if defined(__SANITIZE_THREAD__)
// OpenCV's worker pool (TBB) is not instrumented, so the thread sanitizer
// cannot see its hand-offs and reports every parallel loop. Under it, OpenCV
// runs serially; the library's own threads and locks stay checked.
class SerialOpenCv : public ::testing::Environment {
    void SetUp() override { cv::setNumThreads(0); }
};
// The initializer runs before main, so the environment is registered before the tests start.
// googletest takes ownership of the object and deletes it, so nothing here frees it.
const auto* const kSerialOpenCv = ::testing::AddGlobalTestEnvironment(new SerialOpenCv);
#endif

// Returns a new handle, or a negative error code. The caller must free the handle with icvFreeMap.
// Each call loads the same shared bytes again, so two live handles stand for equal maps.
int32_t LoadSceneMap() {
    const auto& bytes = SharedSceneMap().mapBytes;
    return icvLoadMap(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Handles rise by one per successful load, so a run of failed loads between
// two good ones shows that nothing was loaded in between.
TEST(PosePlugin, MalformedMapBytesNeverLoad) {
    const std::vector<std::uint8_t>& valid = SharedSceneMap().mapBytes;
    const int32_t before = LoadSceneMap();
    ASSERT_GE(before, 0);
    std::mt19937 rng(21);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> bytes(rng() % 4096 + 1);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        // 100 of the 300 buffers begin with up to 128 bytes of the real map, so the random data
        // also gets tried behind a genuine start.
        if (i % 3 == 0)
            std::copy_n(valid.begin(), std::min<std::size_t>(128, bytes.size()), bytes.begin());
        EXPECT_LT(icvLoadMap(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    }
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{127}, std::size_t{131},
                          valid.size() / 2, valid.size() - 1})
        EXPECT_LT(icvLoadMap(valid.data(), static_cast<int32_t>(n)), 0) << n;
    EXPECT_EQ(icvLoadMap(nullptr, 100), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvLoadMap(valid.data(), -5), ICV_ERROR_ARGUMENT);
    const int32_t after = LoadSceneMap();
    // With before at 5, after must be 6; one malformed buffer that had loaded would have pushed it
    // to 7.
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(icvFreeMap(before), 1);
    EXPECT_EQ(icvFreeMap(after), 1);
    EXPECT_EQ(icvFreeMap(after), 0);
}

TEST(PosePlugin, PointsGetHonoursMaxCount) {
    const auto& map = SharedSceneMap().map;
    const int32_t h = LoadSceneMap();
    ASSERT_GE(h, 0);
    // Room for ten points plus three guard floats, preset to a value that reveals a write past
    // index 29.
    std::vector<float> points(3 * 10 + 3, -7.0f);
    EXPECT_EQ(icvPointsGet(h, points.data(), 10), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(points[3 * i], map.points[i].x);
        EXPECT_EQ(points[3 * i + 1], map.points[i].y);
        EXPECT_EQ(points[3 * i + 2], map.points[i].z);
    }
    for (int i = 30; i < 33; ++i)
        EXPECT_EQ(points[i], -7.0f);  // untouched past maxCount
    std::vector<float> all(3 * 65535);
    EXPECT_EQ(icvPointsGet(h, all.data(), 65535), static_cast<int32_t>(map.points.size()));
    // A null output is accepted when maxCount is 0 and refused as soon as there is something to
    // write.
    EXPECT_EQ(icvPointsGet(h, nullptr, 0), 0);
    EXPECT_EQ(icvPointsGet(h, nullptr, 5), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvPointsGet(h, all.data(), -1), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvFreeMap(h), 1);
    EXPECT_EQ(icvPointsGet(h, all.data(), 10), ICV_ERROR_NOT_FOUND);
}

TEST(PosePlugin, MapToEcefGetCopiesTheMapsTransform) {
    const int32_t h = LoadSceneMap();
    double m[13] = {};
    ASSERT_EQ(icvMapToEcefGet(m, h), ICV_OK);
    // Exact equality is right because the doubles are only copied. The reference is the MapData
    // from before serialization, so this covers the round trip through the bytes too.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(m[i], SharedSceneMap().map.mapToEcef[i]);
    EXPECT_EQ(icvMapToEcefGet(nullptr, h), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvFreeMap(h), 1);
    EXPECT_EQ(icvMapToEcefGet(m, h), ICV_ERROR_NOT_FOUND);
}

TEST(PosePlugin, LocalizeReturnsTheHandleAndThePose) {
    const auto& s = SharedSceneMap();
    const Pose view = SyntheticScene::RandomViews(1, 31)[0];
    const std::vector<std::uint8_t> pixels = s.scene.Render(view, s.camera);
    const float k[4] = {520, 520, 319.5f, 239.5f};
    float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};

    // This call has to come before LoadSceneMap, and it relies on earlier tests having freed their
    // maps.
    EXPECT_EQ(
        icvLocalize(pos, rot, s.camera.width, s.camera.height, k, pixels.data(), 0, 12, 0, 2, 1),
        ICV_ERROR_NOT_FOUND);  // no map loaded
    const int32_t h = LoadSceneMap();
    ASSERT_GE(h, 0);
    // Differs from the good call further down only in the last argument, 7 in place of 1.
    EXPECT_EQ(
        icvLocalize(pos, rot, s.camera.width, s.camera.height, k, pixels.data(), 0, 12, 0, 2, 7),
        ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvLocalize(pos, rot, s.camera.width, s.camera.height, nullptr, pixels.data(), 0, 12,
                          0, 2, 1),
              ICV_ERROR_ARGUMENT);
    // The failed calls above must leave the outputs at their preset values.
    EXPECT_EQ(pos[0], 0.0f);
    EXPECT_EQ(rot[3], 1.0f);

    ASSERT_EQ(
        icvLocalize(pos, rot, s.camera.width, s.camera.height, k, pixels.data(), 0, 12, 0, 2, 1),
        h);
    EXPECT_LT(cv::norm(cv::Vec3d(pos[0], pos[1], pos[2]) - view.position), 0.05);
    EXPECT_LT(RotationAngleDegrees(Quat{rot[0], rot[1], rot[2], rot[3]}, view.rotation), 1.0);
    EXPECT_EQ(icvFreeMap(h), 1);
}

// Localizations on several threads while another thread loads and frees
// maps: every localization that succeeds names a loaded handle and the right
// pose.
TEST(PosePlugin, ExportsAreSafeFromManyThreads) {
    const auto& s = SharedSceneMap();
    // Stays loaded for the whole test, so the workers have a map to match while churn adds and
    // removes copies.
    const int32_t keep = LoadSceneMap();
    ASSERT_GE(keep, 0);
    const std::vector<Pose> views = SyntheticScene::RandomViews(4, 41);
    std::vector<std::vector<std::uint8_t>> images;
    for (const Pose& v : views)
        images.push_back(s.scene.Render(v, s.camera));
    std::atomic<int> wrong{0}, localized{0};
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            const int32_t h = LoadSceneMap();
            if (h < 0 || icvFreeMap(h) != 1)
                ++wrong;
            // Writes the value the setting normally has, so the call competes with the workers
            // without changing their results.
            icvSetInteger("LocalizationMaxPixels", INT_MAX);
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while workers run; the rest
        // is captured by reference and outlives the joins.
        workers.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                const float k[4] = {520, 520, 319.5f, 239.5f};
                float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};
                const int32_t h = icvLocalize(pos, rot, s.camera.width, s.camera.height, k,
                                              images[t].data(), 0, 12, 0, 2, 1);
                // A miss is not counted as wrong: 4 threads times 2 rounds make 8 attempts, and
                // the check at the end demands at least 7 successes.
                if (h < 0)
                    continue;
                ++localized;
                if (cv::norm(cv::Vec3d(pos[0], pos[1], pos[2]) - views[t].position) > 0.05)
                    ++wrong;
                std::vector<std::uint8_t> buffer(images[t].size() + 1024);
                if (icvCaptureImage(buffer.data(), static_cast<int32_t>(buffer.size()),
                                    images[t].data(), s.camera.width, s.camera.height, 1)
                        .captureSize <= 0)
                    ++wrong;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // churn is stopped only after the workers are done, so maps come and go during all their
    // calls. Without the flag its join would never return.
    stop = true;
    churn.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(localized, 7);
    EXPECT_EQ(icvFreeMap(keep), 1);
}

TEST(PosePlugin, CaptureStaysInsideTheBuffer) {
    const auto& s = SharedSceneMap();
    const std::vector<std::uint8_t> pixels =
        s.scene.Render(SyntheticScene::MappingViews()[3], s.camera);
    // From a single byte to 640 × 480 + 1024 = 308224 bytes. A buffer too small for the image may
    // yield size 0 but must not be overrun.
    for (int32_t size : {1, 64, 4096, 20000, s.camera.width * s.camera.height + 1024}) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 16, 0x5A);
        const icvCaptureInfo info =
            icvCaptureImage(buffer.data(), size, pixels.data(), s.camera.width, s.camera.height, 1);
        EXPECT_GE(info.captureSize, 0);
        EXPECT_LE(info.captureSize, size);
        for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0x5A);
    }
    const icvCaptureInfo none =
        icvCaptureImage(nullptr, 100, pixels.data(), s.camera.width, s.camera.height, 1);
    EXPECT_EQ(none.captureSize, 0);
    EXPECT_EQ(none.connected, 0);
}

TEST(PosePlugin, IntegerSettings) {
    EXPECT_EQ(icvGetInteger("LocalizationMaxPixels"), INT_MAX);
    EXPECT_EQ(icvSetInteger("LocalizationMaxPixels", 921600), ICV_OK);
    EXPECT_EQ(icvGetInteger("LocalizationMaxPixels"), 921600);
    EXPECT_EQ(icvSetInteger("LocalizationMaxPixels", 0), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvGetInteger("LocalizationMaxPixels"), 921600);
    EXPECT_EQ(icvSetInteger("NoSuchSetting", 3), ICV_ERROR_NOT_FOUND);
    EXPECT_EQ(icvGetInteger("NoSuchSetting"), ICV_ERROR_NOT_FOUND);
    EXPECT_EQ(icvSetInteger(nullptr, 3), ICV_ERROR_ARGUMENT);
    EXPECT_EQ(icvGetInteger(nullptr), ICV_ERROR_ARGUMENT);
    // Restores the value that the first check of this test expects, should the tests be repeated
    // in one process.
    EXPECT_EQ(icvSetInteger("LocalizationMaxPixels", INT_MAX), ICV_OK);
}

TEST(PosePlugin, ConversionsThroughTheExports) {
    double wgs84[3] = {45, 45, 0}, ecef[3] = {};
    ASSERT_EQ(icvPosWgs84ToEcef(ecef, wgs84), ICV_OK);
    // At 45° latitude and longitude, x is N · cos 45° · cos 45° = 6388838.29 · 0.5 = 3194419.145
    // m, N being the ellipsoid's radius of curvature there.
    EXPECT_NEAR(ecef[0], 3194419.145061, 1e-3);
    EXPECT_NEAR(ecef[2], 4487348.408866, 1e-3);
    // In place: the output may be the input array.
    ASSERT_EQ(icvPosEcefToWgs84(ecef, ecef), ICV_OK);
    EXPECT_NEAR(ecef[0], 45, 1e-9);
    EXPECT_NEAR(ecef[1], 45, 1e-9);
    EXPECT_NEAR(ecef[2], 0, 1e-4);
    const double bad[3] = {95, 0, 0};
    EXPECT_EQ(icvPosWgs84ToEcef(ecef, bad), ICV_ERROR_ARGUMENT);

    const MapToEcefArray m = MakeMapToEcef(testing::kSceneOrigin, 30);
    const float p[3] = {3.5f, 1.25f, -7.0f};
    // At four million metres from the Earth's centre a float steps by 0.25 m, so ECEF positions
    // are double while map positions stay float.
    double e[3];
    ASSERT_EQ(icvPosMapToEcef(e, p, m.data()), ICV_OK);
    float back[3];
    ASSERT_EQ(icvPosEcefToMap(back, e, m.data()), ICV_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], p[i], 1e-5);
    // The squares add up to 0.9889, so the quaternion is not quite of unit length and the
    // conversions have to accept that.
    const float q[4] = {0.1f, 0.7f, -0.2f, 0.67f};
    float qe[4], qb[4];
    ASSERT_EQ(icvRotMapToEcef(qe, q, m.data()), ICV_OK);
    ASSERT_EQ(icvRotEcefToMap(qb, qe, m.data()), ICV_OK);
    EXPECT_LT(RotationAngleDegrees(Quat{q[0], q[1], q[2], q[3]}, Quat{qb[0], qb[1], qb[2], qb[3]}),
              1e-3);

    const double zero[13] = {};
    EXPECT_EQ(icvPosMapToEcef(e, p, zero), ICV_ERROR_MAP_TO_ECEF);
    EXPECT_EQ(icvRotMapToEcef(qe, q, zero), ICV_ERROR_MAP_TO_ECEF);
    EXPECT_EQ(icvPosMapToEcef(e, p, nullptr), ICV_ERROR_ARGUMENT);
    const float nan[3] = {NAN, 0, 0};
    EXPECT_EQ(icvPosMapToEcef(e, nan, m.data()), ICV_ERROR_ARGUMENT);
}

}  // namespace
}  // namespace platform::poseplugin
