// Visual localization on rendered pictures of the sample shop: a map built
// from the sample capture path (the construction veyla-makemap runs), then
// views from other places of the mapped area, rendered with sensor noise,
// localized with the localization library and compared with ground truth.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/poseplugin/core.h"
#include "platform/poseplugin/geodesy.h"
#include "platform/sim/handset.h"
#include "platform/sim/map_capture.h"

namespace platform::sim {
namespace {

using engine::Quaternion;
using engine::Vector3;
using platform::poseplugin::Core;

const std::filesystem::path kAssets = ORVEL_ASSETS_DIR;

// The renderer is constructed on the same World object that `world` points to, so raycasts against
// `world` and rendered pictures share one geometry. `options.camera` serves both the map pictures
// and the test views.
struct ShopMap {
    std::shared_ptr<const World> world;
    std::unique_ptr<WorldRenderer> renderer;
    CapturePath path;
    MapCaptureOptions options;
    MapCaptureResult result;
};

// The static initializer builds the map on the first call, and later calls return that same
// object, which lives until the process ends. If loading or building throws, the static stays
// uninitialized, so the next test that asks for the map tries again and reports the error itself.
const ShopMap& SharedShopMap() {
    static const ShopMap* shared = [] {
        auto* s = new ShopMap;
        auto world = World::Load(kAssets / "worlds/shop.json");
        auto path = CapturePath::Load(kAssets / "worlds/shop_capture_path.json");
        if (!world || !path)
            throw std::runtime_error("sample world or capture path does not load");
        s->world = std::make_shared<const World>(std::move(*world));
        s->renderer = std::make_unique<WorldRenderer>(s->world);
        s->path = std::move(*path);
        s->options.build.matchWindow = 25;
        auto result = BuildMapFromPath(*s->renderer, s->path, s->options);
        if (!result)
            throw std::runtime_error(result.error());
        s->result = std::move(*result);
        return s;
    }();
    return *shared;
}

// A view a person could take while walking the mapped corridors: near a
// capture place, turned and tilted a little, and not pressed against a
// surface (at least 1 m to whatever the view's centre looks at).
Pose RandomView(const ShopMap& m, std::mt19937& rng) {
    // The subtraction cannot wrap below zero, because BuildMapFromPath refuses a path with fewer
    // than two captures.
    std::uniform_int_distribution<size_t> pick(0, m.result.captures.size() - 1);
    std::uniform_real_distribution<float> u(-1, 1);
    // Candidates are redrawn until one passes the distance check, so the loop ends only if some
    // mapped capture has a surface 1 m or more ahead of it.
    while (true) {
        Pose p = m.result.captures[pick(rng)];
        p.position += Vector3(u(rng) * 0.25f, u(rng) * 0.12f, u(rng) * 0.25f);
        // The factor on the left turns the camera by up to 20 degrees about the world's vertical
        // axis; the one on the right tilts it by up to 8 degrees and rolls it by up to 4 about its
        // own axes. Swapping the sides would mix tilt into the turn. Normalizing removes the
        // rounding drift of the products.
        p.rotation = (Quaternion::Euler(0, u(rng) * 20, 0) * p.rotation *
                      Quaternion::Euler(u(rng) * 8, 0, u(rng) * 4))
                         .normalized();
        const auto ahead = m.world->Raycast(p.position, p.forward());
        // A ray that hits nothing is rejected as well as one that hits too close, so an accepted
        // view has a surface at its centre.
        if (ahead && ahead->distance >= 1.0f)
            return p;
    }
}

struct Localized {
    int handle = -1;
    Pose pose;
};

// Runs one frame through the library and gathers the outputs. A negative handle means that no map
// matched, so callers check the handle before they use the pose.
Localized Localize(const CameraFrame& f) {
    std::array<float, 3> pos{0, 0, 0};
    std::array<float, 4> rot{0, 0, 0, 1};
    // The library gets a raw pointer into this vector, so it has to stay a named local that lives
    // until the call returns.
    const std::vector<std::uint8_t> pixels = f.CompactLuminance();
    const auto intrinsics = f.camera.intrinsics();
    Localized out;
    out.handle = Core::LocalizeImage(pos, rot, f.width(), f.height(), intrinsics, pixels.data(), 0,
                                     12, 0, 2, 1);
    out.pose = {{pos[0], pos[1], pos[2]}, Quaternion(rot[0], rot[1], rot[2], rot[3])};
    return out;
}

// Each test loads its own copy of the shared map bytes and frees it afterwards, so no handle
// carries over from one test to the next. When the ASSERT in SetUp fails, GoogleTest skips the
// test body but still runs TearDown.
class ShopLocalization : public ::testing::Test {
  protected:
    void SetUp() override {
        m_handle = Core::LoadMap(SharedShopMap().result.mapBytes);
        ASSERT_GE(m_handle, 0);
    }
    void TearDown() override { Core::FreeMap(m_handle); }
    int m_handle = -1;
};

TEST_F(ShopLocalization, RenderedViewsOfTheMappedAreaLocalizeWithinFiveCentimetresAndOneDegree) {
    const ShopMap& m = SharedShopMap();
    EXPECT_GT(m.result.report.points, 5000);
    // The fixed seed makes a run repeat the same sequence of views, so a failing view number can
    // be reproduced.
    std::mt19937 rng(2024);
    const CameraModel camera = m.options.camera;
    const int kViews = 20;
    int good = 0;
    std::vector<double> positionErrors, rotationErrors;
    for (int i = 0; i < kViews; ++i) {
        const Pose truth = RandomView(m, rng);
        auto target = m.renderer->Render(truth, camera);
        // These pictures carry noise of sigma 1.5 with a different seed per view, while the map
        // was built with the default sigma of 0, so query and map pictures differ even where the
        // poses are close.
        CameraFrame frame = CameraFrame::FromTarget(*target, camera.width, 1.5, 500 + i);
        // Localize takes the intrinsics from the frame's own camera, so it must be the one the
        // picture was rendered with.
        frame.camera = camera;
        const Localized got = Localize(frame);
        // A view without a match fails the test at once and is left out of the error lists; the 95
        // percent allowance below covers only views that localized but were inaccurate.
        if (got.handle != m_handle) {
            ADD_FAILURE() << "view " << i << " did not localize (" << got.handle << ")";
            continue;
        }
        const double dp = (got.pose.position - truth.position).magnitude();
        const double dr = Quaternion::Angle(got.pose.rotation, truth.rotation);
        positionErrors.push_back(dp);
        rotationErrors.push_back(dr);
        good += dp <= 0.05 && dr <= 1.0;
    }
    std::sort(positionErrors.begin(), positionErrors.end());
    std::sort(rotationErrors.begin(), rotationErrors.end());
    // The statistics below index the middle and last elements, which do not exist when no view
    // localized.
    ASSERT_FALSE(positionErrors.empty());
    std::printf(
        "rendered shop: %d/%d within 5 cm and 1 deg; position error median %.1f mm max %.1f mm; "
        "rotation error median %.3f deg max %.3f deg\n",
        good, kViews, positionErrors[positionErrors.size() / 2] * 1e3, positionErrors.back() * 1e3,
        rotationErrors[rotationErrors.size() / 2], rotationErrors.back());
    // Integer arithmetic gives 20 * 95 / 100 = 19, so one of the 20 views may miss the limits.
    EXPECT_GE(good, kViews * 95 / 100);
}

TEST_F(ShopLocalization, AViewOfAnUnmappedPlaceDoesNotLocalize) {
    // The same shop with other textures: the layout matches, the place does not.
    std::ifstream in(kAssets / "worlds/shop.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"seed\": 7");
    // Stops here if the world file no longer spells the seed this way; std::string::replace would
    // throw on npos.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, "\"seed\": 8");
    auto other = World::Parse(text);
    ASSERT_TRUE(other) << other.error();
    const WorldRenderer renderer(std::make_shared<const World>(std::move(*other)));
    const ShopMap& m = SharedShopMap();
    // The poses are exact capture poses of the real map, which leaves the textures as the reason
    // for a failed match. The capture path must yield at least 41 captures for index 40 to exist.
    for (size_t i : {size_t{3}, size_t{40}}) {
        CameraFrame f =
            CameraFrame::FromTarget(*renderer.Render(m.result.captures[i], m.options.camera),
                                    m.options.camera.width, 1.5, 9);
        f.camera = m.options.camera;
        EXPECT_LT(Localize(f).handle, 0) << "capture " << i;
    }
}

TEST_F(ShopLocalization, TheMapIsGeoreferencedLikeTheHandsetsGpsFixes) {
    std::array<double, 13> mapToEcef{};
    ASSERT_EQ(Core::MapToEcefGet(mapToEcef, m_handle), 0);
    const World& world = *SharedShopMap().world;
    // The origin alone would not reveal a wrong heading or a swapped axis, so two points away from
    // it are compared too.
    for (const Vector3 p : {Vector3(0, 0, 0), Vector3(11, 1.5f, 8), Vector3(3, 0, 7)}) {
        std::array<double, 3> wgs{};
        ASSERT_EQ(Core::PosMapToWgs84(wgs, {p.x, p.y, p.z}, mapToEcef), 0);
        const GeoFix fix = WorldToGeo(world.origin(), p);
        EXPECT_NEAR(wgs[0], fix.latitude, 1e-7);
        EXPECT_NEAR(wgs[1], fix.longitude, 1e-7);
        EXPECT_NEAR(wgs[2], fix.altitude, 1e-3);
    }
}

}  // namespace
}  // namespace platform::sim
