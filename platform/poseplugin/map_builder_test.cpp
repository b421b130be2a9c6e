/*
 * Measures the map builder against a rendered scene whose true surfaces are known, so a map's
 * quality is the share of its points lying near them. The tests render views at known poses, feed
 * images and poses to a builder, and inspect the resulting map or report. Accuracy is judged with
 * true poses and with one wrong pose; other tests cover repeatable output, the number of image
 * pairs and the refusal of bad input.
 */
#include "platform/poseplugin/map_builder.h"

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/poseplugin/scene_map_fixture.h"
#include "platform/poseplugin/synthetic_scene.h"

namespace platform::poseplugin {
namespace {

using testing::SceneCamera;
using testing::SharedSceneMap;
using testing::SyntheticScene;

// Counts the points at most tolerance away from the scene and divides by the point count, so 45 of
// 50 points gives 0.9. The map must have points: an empty one would divide zero by zero and yield
// NaN, which fails the comparisons below.
double FractionNearSurface(const SyntheticScene& scene, const MapData& map, double tolerance) {
    int near = 0;
    for (const MapPoint& p : map.points)
        near += scene.DistanceToSurface({p.x, p.y, p.z}) <= tolerance ? 1 : 0;
    return static_cast<double>(near) / static_cast<double>(map.points.size());
}

TEST(MapBuilder, TriangulatedPointsLieOnTheSurfaces) {
    const auto& s = SharedSceneMap();
    ASSERT_GT(s.map.points.size(), 1000u);
    // The error is depth noise of ORB keypoints over the walk's baselines.
    EXPECT_GT(FractionNearSurface(s.scene, s.map, 0.05), 0.88);
    EXPECT_GT(FractionNearSurface(s.scene, s.map, 0.25), 0.99);
    EXPECT_EQ(s.map.descriptors.size(), s.map.points.size());
}

// A view whose pose is 25 cm off (upwards, across the walk's baselines) must
// not drag points off the surfaces: its matches break the epipolar and
// reprojection checks of the others. (An error along a baseline is
// invisible to two views by geometry alone.)
TEST(MapBuilder, RejectsObservationsOfAWronglyPosedView) {
    const auto& s = SharedSceneMap();
    const std::vector<Pose> all = SyntheticScene::MappingViews();
    const std::vector<Pose> views(all.begin(), all.begin() + 8);
    // Both builds see the same pixels, since the noise seed restarts at 300 and rises by one per
    // image; only the position given for image 3 differs.
    auto build = [&](const cv::Vec3d& error, MapBuildReport& report) {
        MapBuilder builder;
        std::uint32_t noise = 300;
        for (std::size_t i = 0; i < views.size(); ++i) {
            const std::vector<std::uint8_t> pixels =
                s.scene.Render(views[i], s.camera, 1.5, noise++);
            cv::Vec3d p = views[i].position;
            if (i == 3)
                p += error;
            const Quat& q = views[i].rotation;
            // A fatal assertion cannot be used in this lambda, because it returns a value and
            // ASSERT_TRUE needs a function returning void.
            EXPECT_TRUE(builder.AddImage({pixels.data(),
                                          s.camera.width,
                                          s.camera.height,
                                          1,
                                          s.camera.intrinsics,
                                          {p[0], p[1], p[2]},
                                          {q.x, q.y, q.z, q.w}}));
        }
        return builder.Build(&report);
    };
    MapBuildReport goodReport, badReport;
    const std::optional<MapData> good = build({0, 0, 0}, goodReport);
    const std::optional<MapData> bad = build({0, 0.25, 0}, badReport);
    ASSERT_TRUE(good && bad);
    EXPECT_LT(badReport.pairMatches, goodReport.pairMatches);
    const double goodNear = FractionNearSurface(s.scene, *good, 0.05);
    const double badNear = FractionNearSurface(s.scene, *bad, 0.05);
    std::cout << "near surfaces (5 cm): " << goodNear << " with true poses, " << badNear
              << " with one bad pose; points " << good->points.size() << " / " << bad->points.size()
              << "\n";
    // The bad view may cost less than three points in a hundred: with a share of 0.90 for true
    // poses, the other must exceed 0.87.
    EXPECT_GT(badNear, goodNear - 0.03);
    EXPECT_GT(FractionNearSurface(s.scene, *bad, 0.25), 0.97);
}

TEST(MapBuilder, SameInputGivesTheSameMapFile) {
    const auto& s = SharedSceneMap();
    const std::vector<Pose> all = SyntheticScene::MappingViews();
    const std::vector<Pose> views(all.begin(), all.begin() + 6);
    std::vector<double> progress;
    // Builds from the same input on each call, recording progress only when asked, so the
    // comparison also shows that the callback leaves the map unchanged. The seed restarts at 9 to
    // keep the pixels equal.
    auto build = [&](bool track) {
        MapBuilder builder;
        std::uint32_t noise = 9;
        for (const Pose& v : views) {
            const std::vector<std::uint8_t> pixels = s.scene.Render(v, s.camera, 1.5, noise++);
            PosedImage image{pixels.data(),
                             s.camera.width,
                             s.camera.height,
                             1,
                             s.camera.intrinsics,
                             {v.position[0], v.position[1], v.position[2]},
                             {v.rotation.x, v.rotation.y, v.rotation.z, v.rotation.w}};
            EXPECT_TRUE(builder.AddImage(image));
        }
        const auto map = builder.Build(nullptr, track ? [&](double p) { progress.push_back(p); }
                                                      : std::function<void(double)>{});
        // A failed build becomes an empty vector, which the check on the first result catches;
        // otherwise two failures would compare as equal.
        return map ? SerializeMap(*map) : std::vector<std::uint8_t>{};
    };
    const std::vector<std::uint8_t> first = build(true);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(build(false), first);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    // Equal neighbours pass, so progress may repeat a value but must not step back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(MapBuilder, MatchWindowLimitsThePairs) {
    const auto& s = SharedSceneMap();
    const std::vector<Pose> all = SyntheticScene::MappingViews();
    // With six images, window 0 gives 6·5/2 = 15 pairs. Window 2 pairs each image with the next
    // two where they exist, so 2+2+2+2+1 = 9, and window 1 gives 5.
    for (const auto& [window, pairs] : {std::pair{0, 15}, std::pair{2, 9}, std::pair{1, 5}}) {
        MapBuildOptions options;
        options.matchWindow = window;
        options.featuresPerImage = 500;
        MapBuilder builder(options);
        for (std::size_t i = 0; i < 6; ++i) {
            const std::vector<std::uint8_t> pixels = s.scene.Render(all[i], s.camera);
            const Quat& q = all[i].rotation;
            ASSERT_TRUE(
                builder.AddImage({pixels.data(),
                                  s.camera.width,
                                  s.camera.height,
                                  1,
                                  s.camera.intrinsics,
                                  {all[i].position[0], all[i].position[1], all[i].position[2]},
                                  {q.x, q.y, q.z, q.w}}));
        }
        MapBuildReport report;
        builder.Build(&report);
        EXPECT_EQ(report.pairs, pairs) << "window " << window;
    }
}

TEST(MapBuilder, InvalidImagesAreRefusedAndTooFewImagesBuildNothing) {
    std::vector<std::uint8_t> pixels(64 * 48, 128);
    const PosedImage good{pixels.data(), 64, 48, 1, {50, 50, 32, 24}, {0, 0, 0}, {0, 0, 0, 1}};
    // Each case spoils one property of the good image. The two-channel one is 64 by 24, which
    // still fills the 3072-byte buffer exactly, so the channel count is what gets it refused.
    const struct {
        const char* name;
        PosedImage image;
    } cases[] = {
        {"no pixels", {nullptr, 64, 48, 1, good.intrinsics, good.position, good.rotation}},
        {"zero width", {pixels.data(), 0, 48, 1, good.intrinsics, good.position, good.rotation}},
        {"two channels", {pixels.data(), 64, 24, 2, good.intrinsics, good.position, good.rotation}},
        {"zero focal length",
         {pixels.data(), 64, 48, 1, {0, 50, 32, 24}, good.position, good.rotation}},
        {"NaN position",
         {pixels.data(), 64, 48, 1, good.intrinsics, {0, std::nan(""), 0}, good.rotation}},
        {"zero quaternion",
         {pixels.data(), 64, 48, 1, good.intrinsics, good.position, {0, 0, 0, 0}}},
    };
    MapBuilder builder;
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(builder.AddImage(c.image, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Refused images must leave nothing behind in the builder they share.
    EXPECT_EQ(builder.imageCount(), 0);
    EXPECT_TRUE(builder.AddImage(good));
    MapBuildReport report;
    // One image forms no pair, so there is no map, yet the report is still filled in.
    EXPECT_FALSE(builder.Build(&report));
    EXPECT_EQ(report.images, 1);
    EXPECT_EQ(report.points, 0);
}

}  // namespace
}  // namespace platform::poseplugin
