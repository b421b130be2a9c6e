/*
 * Renders synthetic room views at known poses, localizes them, and compares the result with the
 * true pose. Evaluate does this for a list of views and returns an Accuracy, which Report prints
 * and the accuracy tests then check against their bounds. The map comes from a shared fixture and
 * is wrapped once per process, so the tests work on the same data whatever order they run in. The
 * remaining tests cover refusals, the choice between two maps, and the conversion of raw
 * parameters to options.
 */
#include "platform/poseplugin/localizer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/poseplugin/scene_map_fixture.h"

namespace platform::poseplugin {
namespace {

using testing::SceneCamera;
using testing::SharedSceneMap;
using testing::SyntheticScene;

// In metres: Report multiplies positions by 1000 to print millimetres, so 0.05 allows 50 mm.
constexpr double kMaxPositionError = 0.05;
constexpr double kMaxRotationDegrees = 1.0;

// Views that fail to localize leave no entry in the error lists, so both lists hold `localized`
// values and may be empty.
struct Accuracy {
    int localized = 0;
    int outOfTolerance = 0;
    std::vector<double> positionErrors, rotationErrors;
};

// Works on a copy, so sorting leaves the caller's errors in view order. An even count gives the
// upper of the two middle values: four entries yield the third smallest.
double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The static is built on the first call and shared from then on, so the tests pay for the map's
// construction once.
std::shared_ptr<const LocalizationMap> SceneLocalizationMap() {
    static const auto map = LocalizationMap::Make(SharedSceneMap().map);
    return map;
}

// Renders each view from the scene the map was built from, so views[i] is the exact truth for the
// pose that comes back. A view that is not localized counts as neither accurate nor out of
// tolerance; callers must check `localized` as well, or an empty result would pass.
Accuracy Evaluate(const Localizer& localizer, const SceneCamera& camera,
                  const std::vector<Pose>& views) {
    const auto& s = SharedSceneMap();
    const std::shared_ptr<const LocalizationMap> maps[] = {SceneLocalizationMap()};
    Accuracy a;
    // The last Render argument depends on the index alone, so a rerun passes the same values and
    // two views never share one.
    for (std::size_t i = 0; i < views.size(); ++i) {
        const std::vector<std::uint8_t> pixels =
            s.scene.Render(views[i], camera, 1.5, 5000 + static_cast<std::uint32_t>(i));
        const auto result = localizer.Localize(
            {pixels.data(), camera.width, camera.height, camera.intrinsics}, maps);
        if (!result)
            continue;
        ++a.localized;
        const double dp = cv::norm(result->pose.position - views[i].position);
        const double dr = RotationAngleDegrees(result->pose.rotation, views[i].rotation);
        a.positionErrors.push_back(dp);
        a.rotationErrors.push_back(dr);
        if (dp > kMaxPositionError || dr > kMaxRotationDegrees)
            ++a.outOfTolerance;
    }
    return a;
}

// With nothing localized the medians and maxima are NAN, which stays NAN when scaled by 1000;
// max_element is never dereferenced on an empty list.
void Report(const char* name, const Accuracy& a, std::size_t views) {
    std::cout << name << ": " << a.localized << "/" << views << " localized; position median "
              << Median(a.positionErrors) * 1000 << " mm, max "
              << (a.positionErrors.empty()
                      ? NAN
                      : *std::max_element(a.positionErrors.begin(), a.positionErrors.end())) *
                     1000
              << " mm; rotation median " << Median(a.rotationErrors) << "°, max "
              << (a.rotationErrors.empty()
                      ? NAN
                      : *std::max_element(a.rotationErrors.begin(), a.rotationErrors.end()))
              << "°\n";
}

// Twenty views from random places of the mapped area, none of them a
// mapping view: at least 95 % localize, and every pose returned is within
// 5 cm and 1° of the truth.
TEST(Localizer, LocalizesViewsSpreadOverTheMappedArea) {
    const std::vector<Pose> views = SyntheticScene::RandomViews(20, 77);
    for (int method : {0, 1}) {
        LocalizerOptions options;
        // The zeros select the default feature count and ratio, while 12 and 2 spell out the
        // defaults for inliers and pixel error. The two runs therefore differ in guided matching
        // alone.
        ASSERT_TRUE(LocalizerOptionsFromParams(0, 12, 0, 2, method, INT_MAX, options));
        const Accuracy a = Evaluate(Localizer(options), SharedSceneMap().camera, views);
        Report(method == 0 ? "method 0" : "method 1", a, views.size());
        EXPECT_GE(a.localized, 19) << "method " << method;
        EXPECT_EQ(a.outOfTolerance, 0) << "method " << method;
    }
}

// A 1280 × 960 view with the same field of view, capped at 640 × 480 pixels:
// the library scales image and intrinsics down and still finds the pose.
TEST(Localizer, DownscalesLargeImagesToTheMaxPixels) {
    // The angle is what a 640-pixel-wide image with focal length 520 spans, about 63.2°. At 1280
    // pixels the same angle needs a focal length of 1040.
    const SceneCamera large =
        SceneCamera::WithSize(1280, 960, 2 * std::atan(320.0 / 520.0) * 180 / CV_PI);
    LocalizerOptions options;
    // 307200 pixels against 1228800 in the image is a quarter, so each side has to halve.
    options.maxPixels = 640 * 480;
    const Accuracy a = Evaluate(Localizer(options), large, SyntheticScene::RandomViews(4, 99));
    Report("1280x960 capped", a, 4);
    EXPECT_GE(a.localized, 4);
    EXPECT_EQ(a.outOfTolerance, 0);
}

// Uses the mapped scene's camera and poses from the same generator, but renders a different room,
// so a refusal must come from the picture's content.
TEST(Localizer, AnUnmappedPlaceIsNotLocalized) {
    const auto& s = SharedSceneMap();
    const std::shared_ptr<const LocalizationMap> maps[] = {SceneLocalizationMap()};
    const Localizer localizer{LocalizerOptions{}};
    for (const Pose& view : SyntheticScene::RandomViews(3, 123)) {
        const SyntheticScene elsewhere = SyntheticScene::RoomCorner(2);
        const std::vector<std::uint8_t> pixels = elsewhere.Render(view, s.camera);
        EXPECT_FALSE(localizer.Localize(
            {pixels.data(), s.camera.width, s.camera.height, s.camera.intrinsics}, maps));
    }
    // A uniform image has no corners, which exercises the path where there is nothing to match.
    const std::vector<std::uint8_t> blank(
        static_cast<std::size_t>(s.camera.width) * s.camera.height, 90);
    EXPECT_FALSE(localizer.Localize(
        {blank.data(), s.camera.width, s.camera.height, s.camera.intrinsics}, maps));
}

TEST(Localizer, PicksTheMapThatHoldsThePlace) {
    const auto& s = SharedSceneMap();
    const SyntheticScene other = SyntheticScene::RoomCorner(3);
    const std::vector<Pose> all = SyntheticScene::MappingViews();
    const std::optional<MapData> otherMap =
        other.BuildMap(s.camera, std::vector<Pose>(all.begin(), all.begin() + 6));
    ASSERT_TRUE(otherMap);
    // The right map sits second on purpose: an outcome that kept its default mapIndex of 0 would
    // fail the check below.
    const std::shared_ptr<const LocalizationMap> maps[] = {LocalizationMap::Make(*otherMap),
                                                           SceneLocalizationMap()};
    const Pose view = SyntheticScene::RandomViews(1, 5)[0];
    const std::vector<std::uint8_t> pixels = s.scene.Render(view, s.camera);
    const auto result =
        Localizer(LocalizerOptions{})
            .Localize({pixels.data(), s.camera.width, s.camera.height, s.camera.intrinsics}, maps);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mapIndex, 1u);
    EXPECT_LT(cv::norm(result->pose.position - view.position), kMaxPositionError);
}

// Each call spoils one input: null pixels, zero width, zero fx, NAN fy and, last, a valid image
// with no maps.
TEST(Localizer, InvalidImagesGiveNothing) {
    const std::shared_ptr<const LocalizationMap> maps[] = {SceneLocalizationMap()};
    const std::vector<std::uint8_t> pixels(64 * 48, 100);
    const Localizer localizer{LocalizerOptions{}};
    EXPECT_FALSE(localizer.Localize({nullptr, 64, 48, {50, 50, 32, 24}}, maps));
    EXPECT_FALSE(localizer.Localize({pixels.data(), 0, 48, {50, 50, 32, 24}}, maps));
    EXPECT_FALSE(localizer.Localize({pixels.data(), 64, 48, {0, 50, 32, 24}}, maps));
    EXPECT_FALSE(localizer.Localize({pixels.data(), 64, 48, {50, NAN, 32, 24}}, maps));
    EXPECT_FALSE(localizer.Localize({pixels.data(), 64, 48, {50, 50, 32, 24}}, {}));
}

TEST(Localizer, ParametersMapToOptions) {
    LocalizerOptions o;
    ASSERT_TRUE(LocalizerOptionsFromParams(0, 12, 0, 2, 1, 921600, o));
    EXPECT_EQ(o.maxFeatures, 2000);
    EXPECT_EQ(o.minInliers, 12);
    EXPECT_DOUBLE_EQ(o.ratio, 0.8);
    EXPECT_DOUBLE_EQ(o.maxReprojectionError, 2.0);
    EXPECT_TRUE(o.guidedMatching);
    EXPECT_EQ(o.maxPixels, 921600);
    // Reuses `o`, so the values of the first call must be overwritten. The inlier count of 2 is
    // raised to the floor of 6.
    ASSERT_TRUE(LocalizerOptionsFromParams(3000, 2, 0.7f, 4, 0, 100, o));
    EXPECT_EQ(o.maxFeatures, 3000);
    EXPECT_EQ(o.minInliers, 6);
    // Compared as float because 0.7f widened to double is not the double 0.7.
    EXPECT_FLOAT_EQ(static_cast<float>(o.ratio), 0.7f);
    EXPECT_FALSE(o.guidedMatching);

    // Each row has a single bad value among otherwise accepted ones, so a refusal points at that
    // parameter.
    const struct {
        int p1, p2;
        float p3, p4;
        int method;
    } invalid[] = {{-1, 12, 0, 2, 1},    {0, -3, 0, 2, 1},        {0, 12, 1.5f, 2, 1},
                   {0, 12, -0.1f, 2, 1}, {0, 12, 0, -2, 1},       {0, 12, 0, 51, 1},
                   {0, 12, NAN, 2, 1},   {0, 12, 0, INFINITY, 1}, {0, 12, 0, 2, 2},
                   {0, 12, 0, 2, -1}};
    for (const auto& c : invalid) {
        LocalizerOptions untouched;
        // A marker that differs from the default of 2000, so a write to maxFeatures before the
        // refusal would show.
        untouched.maxFeatures = 1;
        EXPECT_FALSE(
            LocalizerOptionsFromParams(c.p1, c.p2, c.p3, c.p4, c.method, INT_MAX, untouched));
        EXPECT_EQ(untouched.maxFeatures, 1);
    }
}

}  // namespace
}  // namespace platform::poseplugin
