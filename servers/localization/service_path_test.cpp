// End to end on the simulated handset, through the service: a map built by
// the localization service from captures of the sample shop, localized on
// the service by the AR framework's localizer, lines up with the world.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/android/permissions.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/files/base64.h"
#include "platform/poseplugin/capture_encoder.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/sim/handset.h"
#include "servers/localization/localization_service.h"
#include "testing/engine_fixture.h"
#include "veyla/ar/localization_scene.h"
#include "veyla/ar/localize_check.h"
#include "veyla/ar/sim_shop_map.h"
#include "veyla/rest/localization_jobs.h"

namespace servers::localization {
namespace {

using engine::Vector3;

// Gives each test a running service of its own on an empty workspace in the test's temporary
// folder. Tests talk to it through the client jobs, not by calling the service's methods for maps
// and captures.
class ServicePathTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetResolution(360, 640);
        ServiceOptions options;
        options.workspace = tempDir() / "workspace";
        m_service = std::make_unique<LocalizationService>(options, [](const std::string&) {});
        ASSERT_TRUE(m_service->Start());
    }
    void TearDown() override {
        // The service goes first, while the base fixture it was started under, with the temporary
        // folder that holds its workspace, is still up.
        m_service.reset();
        EngineFixture::TearDown();
    }

    // Runs a client job to its end and returns a copy of its result. The copy is needed because
    // the callback only lends a reference. A result of another type, or none at all, leaves the
    // pointer null, so callers test it before use.
    template <typename Result>
    std::shared_ptr<Result> Run(veyla::JobAsync& job) {
        std::shared_ptr<Result> out;
        job.OnResult = [&](const veyla::SDKResultBase& r) {
            if (auto* typed = dynamic_cast<const Result*>(&r)) out = std::make_shared<Result>(*typed);
        };
        engine::Task<void> task = job.RunJobAsync();
        EXPECT_TRUE(RunUntilReal([&] { return task.IsDone(); }, std::chrono::seconds(60)));
        return out;
    }

    // The mapping walk of the sample shop, captured as the mapping tool
    // sends it (service frame, GPS fixes), and built into a map on the
    // service. Returns the map's id and file.
    std::pair<int, std::vector<std::uint8_t>> BuildOnService() {
        const auto& shop = veyla::testing::SharedShop();
        engine::GameObject* holder = engine::GameObject::Create("Mapper");
        // The jobs below carry no server address; it is set on this component, which therefore
        // stays alive until the last job has run.
        holder->AddComponent<veyla::VAZidoviroZavezODO>()->SetLocalizationServer(m_service->BaseUrl());
        const platform::sim::Handset handset(shop.world);
        const platform::sim::CameraModel camera = shop.options.camera;
        int index = 0;
        for (const platform::sim::Pose& pose : shop.result.captures) {
            const platform::sim::CameraFrame frame = handset.Capture(pose, camera, static_cast<std::uint64_t>(index));
            const std::vector<std::uint8_t> pixels = frame.CompactLuminance();
            // The buffer starts with room for the raw pixels plus 1024 bytes, 308224 for a 640 by
            // 480 frame, and is then cut to the length the encoder returns.
            std::vector<std::uint8_t> jpeg(pixels.size() + 1024);
            jpeg.resize(static_cast<std::size_t>(
                platform::poseplugin::EncodeJpeg(jpeg, pixels.data(), camera.width, camera.height, 1)));
            const auto file = tempDir() / ("capture" + std::to_string(index) + ".jpg");
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the job is given its path.
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                        static_cast<std::streamsize>(jpeg.size()));
            veyla::JobCaptureAsync job;
            job.index = index++;
            job.anchor = true;
            const engine::Quaternion& q = pose.rotation;
            // Flipping the z axis reverses turns about x and y and keeps those about z. A turn
            // about y, (0, s, 0, c), becomes (0, s, 0, -c), which is the same rotation as (0, -s,
            // 0, c), the opposite turn. The position must be mirrored with it: (1, 2, 3) becomes
            // (1, 2, -3).
            job.rotation = engine::Matrix4x4::Rotate(engine::Quaternion(q.x, q.y, -q.z, -q.w));
            job.position = {pose.position.x, pose.position.y, -pose.position.z};
            job.intrinsics = camera.intrinsics();
            // The fix comes from the unmirrored world position, by the same conversion the test
            // later uses for its true location.
            const platform::sim::GeoFix fix = platform::sim::WorldToGeo(shop.world->origin(), pose.position);
            job.latitude = fix.latitude;
            job.longitude = fix.longitude;
            job.altitude = fix.altitude;
            job.imagePath = file.string();
            auto stored = Run<veyla::SDKImageResult>(job);
            EXPECT_TRUE(stored && stored->Succeeded()) << (stored ? stored->error : std::string("no result"));
        }
        veyla::JobConstructAsync construct;
        construct.windowSize = 25;
        auto started = Run<veyla::SDKConstructResult>(construct);
        EXPECT_TRUE(started && started->Succeeded());
        // Without a result there is no id to poll for; -1 makes the caller's check on the id fail.
        if (!started) return {-1, {}};
        std::string state;
        // Each round runs a whole list job. "failed" ends the wait too, so a failed build shows up
        // in the check below at once instead of after the full 300 seconds.
        EXPECT_TRUE(RunUntilReal(
            [&] {
                veyla::JobListJobsAsync list;
                auto jobs = Run<veyla::SDKJobsResult>(list);
                // A missing list counts as an empty one, and the state from an earlier round is
                // kept.
                for (const veyla::SDKJob& j : jobs ? jobs->jobs : std::vector<veyla::SDKJob>{}) {
                    if (j.id == started->id) state = j.status;
                }
                return state == "done" || state == "failed";
            },
            std::chrono::seconds(300)));
        EXPECT_EQ(state, "done");
        veyla::JobLoadMapAsync load;
        load.id = started->id;
        auto map = Run<veyla::SDKMapResult>(load);
        engine::DestroyImmediate(holder);
        if (!map) return {-1, {}};
        auto bytes = platform::files::Base64Decode(map->b64);
        // Undecodable data comes back as an empty file under a valid id, which the caller checks
        // separately.
        return {started->id, bytes ? std::move(*bytes) : std::vector<std::uint8_t>{}};
    }

    std::unique_ptr<LocalizationService> m_service;
};

TEST_F(ServicePathTest, TheServiceLinesTheMapUpWithTheWorld) {
    const auto [id, mapBytes] = BuildOnService();
    ASSERT_GT(id, 0);
    ASSERT_FALSE(mapBytes.empty());
    auto parsed = platform::poseplugin::ParseMap(mapBytes);
    ASSERT_TRUE(parsed);
    std::vector<Vector3> points;
    // At most the first 3000 points are measured, which bounds the work on a large map.
    for (std::size_t i = 0; i < parsed->points.size() && i < 3000; ++i) {
        points.emplace_back(parsed->points[i].x, parsed->points[i].y, parsed->points[i].z);
    }

    const auto& shop = veyla::testing::SharedShop();
    platform::sim::HandsetConfig config;
    config.camera.resolutions = {{640, 480}, {1280, 720}};
    auto handset = std::make_shared<platform::sim::Handset>(shop.world, config);
    // The handset stands about 16 cm from capture 30 (offsets of 10, 5 and 12 cm) and is turned by
    // 6 degrees, so it sees a view that was not itself mapped. The sample walk must hold at least
    // 31 captures.
    platform::sim::Pose pose = shop.result.captures[30];
    pose.position += Vector3(-0.1f, 0.05f, 0.12f);
    pose.rotation = (engine::Quaternion::Euler(0, -6, 0) * pose.rotation).normalized();
    handset->HoldAt(pose);
    platform::sim::Handset::Install(handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();

    veyla::ar::LocalizationSceneOptions options;
    options.mapBytes = std::make_shared<const veyla::MapBytes>(mapBytes);
    options.server = m_service->BaseUrl();
    options.serverMapId = id;
    options.resolution = veyla::VAZidoviroZavezODO::CameraResolution::HD;
    veyla::ar::LocalizationScene scene = veyla::ar::LocalizationScene::Build(options);
    std::vector<veyla::LocalizerPose> poses;
    // Subscribed before the engine runs, so the first pose found is collected as well.
    scene.localizer()->OnPoseFound.Subscribe([&](const veyla::LocalizerPose& p) { poses.push_back(p); });
    // Waits for three successes, not one, so the alignment does not rest on a single localization.
    ASSERT_TRUE(RunUntilReal([&] { return scene.localizer()->stats().localizationSuccessCount >= 3; },
                             std::chrono::seconds(120)));
    RunFor(2);

    const auto sample = scene.Measure(points);
    ASSERT_TRUE(sample);
    std::printf("service path: %d/%d attempts localized; alignment mean %.1f mm max %.1f mm; "
                "%d visible points mean %.2f px max %.2f px\n",
                scene.localizer()->stats().localizationSuccessCount, scene.localizer()->stats().localizationAttemptCount,
                sample->meanMetres * 1e3, sample->maxMetres * 1e3, sample->pixelPoints, sample->meanPixels,
                sample->maxPixels);
    // The floor on visible points gives the next check its weight: a small worst error over a
    // handful of points would prove little.
    EXPECT_GT(sample->pixelPoints, 30);
    EXPECT_LT(sample->maxPixels, 3.0);
    // The map was georeferenced from the captures' fixes: the camera's place
    // on the Earth comes out where the handset is.
    ASSERT_FALSE(poses.empty());
    ASSERT_TRUE(poses.back().valid);
    const platform::sim::GeoFix truth = platform::sim::WorldToGeo(shop.world->origin(), pose.position);
    // Two millionths of a degree of latitude is about 22 cm on the ground. The handset is held
    // still, so the last pose can be compared with its fixed position.
    EXPECT_NEAR(poses.back().vLatitude, truth.latitude, 2e-6);
    EXPECT_NEAR(poses.back().vLongitude, truth.longitude, 2e-6);

    // The headless check finds the service's map by its file and walks the
    // shop with it. (It runs the engine on a clock of its own, so it comes
    // last.)
    const auto file = tempDir() / "service.map";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(mapBytes.data()),
                                                static_cast<std::streamsize>(mapBytes.size()));
    // No map id is given here, unlike in the scene above; the check gets only the file and the
    // server.
    veyla::ar::LocalizeCheckOptions check;
    check.world = std::filesystem::path(VEYLA_ASSETS_DIR) / "worlds/handset.json";
    check.map = file;
    check.server = m_service->BaseUrl();
    check.duration = 8;
    std::ostringstream out;
    veyla::ar::LocalizeCheckReport report;
    EXPECT_EQ(veyla::ar::RunLocalizeCheck(check, out, &report), 0);
    std::printf("%s", out.str().c_str());
    EXPECT_GT(report.successes, 0);
    // The walk is judged by its mean error, while the held handset above had to keep its worst
    // point under the same 3 pixels.
    EXPECT_LT(report.meanPixels, 3.0);
}

}  // namespace
}  // namespace servers::localization
