// The localizers on the simulated handset: the helpers of both camera
// providers, the settings component's camera choice, and the end-to-end
// alignment of a map with the world on the device path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_device.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/android/permissions.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/sim/handset.h"
#include "platform/sim/map_capture.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/ar_helper.h"
#include "veyla/ar/ar_localizer.h"
#include "veyla/ar/hwar_helper.h"
#include "veyla/ar/hwar_localizer.h"
#include "veyla/ar/localization_scene.h"
#include "veyla/ar/sim_shop_map.h"

namespace veyla::ar {
namespace {

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;
using platform::ar::ArSession;
using platform::ar::ArSessionState;
using testing_support::HasLog;
using testing_support::HasLogOfType;
using Resolution = VAZidoviroZavezODO::CameraResolution;

// Fixture for a simulated phone in the sample shop. A test calls Install for the phone first and
// then, if it needs the framework's scene objects, Rig.
class SimHandsetTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetResolution(360, 640);
        // Grants the camera permission up front, so no test has to answer a request.
        platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    }

    // The sample shop, the handset held at `pose`.
    std::shared_ptr<platform::sim::Handset> Install(const platform::sim::Pose& pose,
                                                    std::vector<std::pair<int, int>> resolutions = {{640, 480},
                                                                                                    {1280, 720}},
                                                    int rowPadding = 0) {
        // Both the AR framework and the handset's own AR engine are made available, so one phone
        // serves tests of either path.
        platform::sim::HandsetConfig config;
        config.camera.resolutions = std::move(resolutions);
        config.camera.rowPadding = rowPadding;
        config.camera.noiseSigma = 1.0;
        config.handsetAr.supported = true;
        config.handsetAr.serviceInstalled = true;
        m_handset = std::make_shared<platform::sim::Handset>(testing::SharedShop().world, config);
        // The pose is set before the phone is installed, so the first thing a session sees is
        // already the wanted view.
        m_handset->HoldAt(pose);
        platform::sim::Handset::Install(m_handset);
        platform::ar::SimArDevice::UseForSimulatedHandset();
        // Tests that reset the engine between cases come back through Install and not SetUp, so
        // the grant is repeated here.
        platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
        return m_handset;
    }

    // An AR framework rig with the settings component.
    VAZidoviroZavezODO* Rig(Resolution resolution) {
        GameObject* sdkObject = GameObject::CreateDormant("SDK");
        auto* sdk = sdkObject->AddComponent<VAZidoviroZavezODO>();
        sdkObject->Resume();
        // Chosen before any camera exists; the component applies it once the camera manager below
        // is running.
        sdk->SetAndroidResolution(resolution);
        GameObject::Create("AR Session")->AddComponent<ArSession>();
        GameObject* origin = GameObject::Create("AR Session Origin");
        origin->AddComponent<platform::ar::ArSessionOrigin>();
        GameObject* cam = GameObject::Create("AR Camera", origin->transform());
        cam->SetTag("MainCamera");
        cam->AddComponent<engine::Camera>();
        // Kept so tests can read the configuration that was actually picked.
        m_manager = cam->AddComponent<platform::ar::ArCameraManager>();
        cam->AddComponent<platform::ar::ArPoseDriver>();
        return sdk;
    }

    // Returns false when the limit runs out, so callers wrap it in ASSERT_TRUE and stop there
    // instead of failing later on an idle camera.
    bool RunUntilTracking() {
        return RunUntil([] { return ArSession::state() == ArSessionState::SessionTracking; }, 5);
    }

    // One of the poses the shop's map was captured from, so the camera looks at something the map
    // contains.
    static platform::sim::Pose AView() { return testing::SharedShop().result.captures[12]; }

    // Held by the fixture so a test can change the phone midway, such as covering its camera, and
    // ask it for the true camera model.
    std::shared_ptr<platform::sim::Handset> m_handset;
    // Not owned. It belongs to the scene of the latest Rig call and is stale after an engine reset
    // until Rig runs again.
    platform::ar::ArCameraManager* m_manager = nullptr;
};

TEST_F(SimHandsetTest, TheSettingsChooseTheCameraConfiguration) {
    struct Case {
        std::vector<std::pair<int, int>> resolutions;
        Resolution resolution;
        int width, height;
        const char* log;
    };
    // FullHD finds its exact size. HD has no 1280x720 to choose and takes 1280x960. Max picks the
    // largest although it is not last in the list. Default keeps the first entry and has no log
    // line to check.
    const Case cases[] = {
        {{{640, 480}, {1280, 720}, {1920, 1080}}, Resolution::FullHD, 1920, 1080, "resolution = 1920x1080"},
        {{{1280, 960}, {1920, 1080}}, Resolution::HD, 1280, 960, "resolution = 1280x960"},
        {{{640, 480}, {1920, 1080}, {1280, 720}}, Resolution::Max, 1920, 1080, "resolution = 1920x1080"},
        {{{1280, 720}, {640, 480}}, Resolution::Default, 1280, 720, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        engine::Engine::Get().Reset();
        // The first and third cases expect the same text, so without clearing, the first one's log
        // line could satisfy the third.
        logs().Clear();
        Install(AView(), c.resolutions);
        VAZidoviroZavezODO* sdk = Rig(c.resolution);
        // Configuring takes some frames, since the camera has to come up first.
        ASSERT_TRUE(RunUntil([&] { return sdk->cameraConfigured(); }, 5));
        EXPECT_EQ(m_manager->currentConfiguration()->width, c.width);
        EXPECT_EQ(m_manager->currentConfiguration()->height, c.height);
        if (c.log) {
            EXPECT_THAT(logs(), HasLog(c.log));
        }
    }

    // Setting a resolution configures again; Default goes back to the first.
    VAZidoviroZavezODO* sdk = VAZidoviroZavezODO::Instance();
    // This is still the rig of the last case, with 1280x720 listed first and 640x480 second, so HD
    // and Default both lead to width 1280.
    sdk->SetAndroidResolution(Resolution::HD);
    EXPECT_EQ(m_manager->currentConfiguration()->width, 1280);
    sdk->SetAndroidResolution(Resolution::Default);
    EXPECT_EQ(m_manager->currentConfiguration()->width, 1280);
}

TEST_F(SimHandsetTest, WithTheHandsetEngineTheFrameworkCameraIsLeftAlone) {
    Install(AView(), {{640, 480}, {1280, 720}});
    // Set before the rig is built, so the settings component finds it already on when it starts.
    VAZidoviroZavezODO::isHWAR = true;
    VAZidoviroZavezODO* sdk = Rig(Resolution::FullHD);
    ASSERT_TRUE(RunUntilTracking());
    // Extra time after tracking begins, so a late configuration would still be caught.
    RunFor(1);
    EXPECT_FALSE(sdk->cameraConfigured());
    // FullHD was asked for, yet the camera stays on the first entry of the list.
    EXPECT_EQ(m_manager->currentConfiguration()->width, 640);
}

TEST_F(SimHandsetTest, FrameworkHelpersReadTheCamera) {
    // Starts at -1 so that the 0 expected below proves the helper wrote it.
    int quality = -1;
    EXPECT_FALSE(ARHelper::TryGetTrackingQuality(quality));
    EXPECT_EQ(quality, 0);

    // Without padding the rows are compact; with 32 the stride exceeds the width and the fast
    // getter has to copy.
    for (int padding : {0, 32}) {
        SCOPED_TRACE(padding);
        engine::Engine::Get().Reset();
        Install(AView(), {{640, 480}}, padding);
        Rig(Resolution::Default);
        // One frame is enough for the session to exist but not to track, which separates true with
        // quality 0 from the false seen above.
        Step();
        EXPECT_TRUE(ARHelper::TryGetTrackingQuality(quality));
        EXPECT_EQ(quality, 0);  // not tracking yet
        ASSERT_TRUE(RunUntilTracking());
        EXPECT_TRUE(ARHelper::TryGetTrackingQuality(quality));
        EXPECT_EQ(quality, 4);

        std::array<float, 4> k{};
        ARHelper::GetIntrinsics(k);
        const auto model = m_handset->CameraFor(640, 480);
        // The order is fx, fy, ox, oy, so index 0 is a focal length and index 3 the vertical
        // centre.
        EXPECT_NEAR(k[0], model.fx, 1e-3);
        EXPECT_NEAR(k[3], model.oy, 1e-3);

        platform::ar::CpuImage image;
        ASSERT_TRUE(m_manager->TryAcquireLatestCpuImage(image));
        PlaneData fast, copy, rgb;
        ARHelper::GetPlaneDataFast(fast, image);
        ARHelper::GetPlaneData(copy, image);
        ARHelper::GetPlaneDataRGB(rgb, image);
        const auto plane = image.GetPlane(0);
        // Compact rows are passed in place; padded ones are copied.
        EXPECT_EQ(fast.pixels == plane.data.data(), padding == 0);
        // GetPlaneData copies even when the rows are compact, so its result does not depend on the
        // picture staying alive.
        EXPECT_NE(copy.pixels, plane.data.data());
        ASSERT_TRUE(copy.owner);
        EXPECT_EQ(copy.owner->size(), 640u * 480u);
        // Row 100 begins at byte 64000 in the copy but at rowStride * 100 in the plane, so
        // leftover padding would shift the bytes and show up here.
        EXPECT_TRUE(std::equal(copy.owner->begin() + 640 * 100, copy.owner->begin() + 640 * 101,
                               plane.data.begin() + plane.rowStride * 100));
        // Whether viewed or copied, both getters must deliver the same 307200 bytes.
        EXPECT_EQ(std::memcmp(fast.pixels, copy.pixels, 640 * 480), 0);
        ASSERT_TRUE(rgb.owner);
        // Three bytes a pixel make 921600.
        EXPECT_EQ(rgb.owner->size(), 640u * 480u * 3u);
    }
}

TEST_F(SimHandsetTest, LosingTrackingTakesTheFiltersHistory) {
    Install(AView());
    Rig(Resolution::HD);
    GameObject* go = GameObject::Create("Localizer");
    auto* localizer = go->AddComponent<ARLocalizer>();
    engine::Transform* space = GameObject::Create("Space")->transform();
    ARSpace::RegisterSpace(space, 77, nullptr);
    // The same filter container that the localizer reaches through the registered spaces, so the
    // test can fill it and watch it being cleared.
    const SpacePtr container = ARSpace::mapHandleToOffset().at(77).space;
    // The session has not run a frame yet, so the state read on enabling is not tracking.
    EXPECT_FALSE(localizer->isTracking());
    ASSERT_TRUE(RunUntil([&] { return localizer->isTracking(); }, 5));
    // Gives the filter some history; otherwise a count of 0 at the end would prove nothing.
    container->filter.RefinePose(engine::Matrix4x4::identity);
    container->filter.RefinePose(engine::Matrix4x4::identity);
    // A covered camera makes the session leave the tracking state, which reaches the localizer
    // through the state event.
    m_handset->SetCameraCovered(true);
    ASSERT_TRUE(RunUntil([&] { return !localizer->isTracking(); }, 5));
    EXPECT_EQ(container->filter.SampleCount(), 0u);
    localizer->SetEnabled(false);
    EXPECT_FALSE(localizer->isTracking());
}

TEST_F(SimHandsetTest, HandsetEngineHelpersReadTheFrame) {
    Install(AView(), {{640, 480}, {1280, 720}});
    GameObject* sdkObject = GameObject::Create("SDK");
    auto* sdk = sdkObject->AddComponent<VAZidoviroZavezODO>();
    int quality = -1;
    // No handset session exists yet, so both helpers have to refuse without touching one.
    EXPECT_FALSE(HWARHelper::TryGetTrackingQuality(quality));
    platform::ar::HandsetArCameraImageBytes image;
    EXPECT_FALSE(HWARHelper::TryGetCameraImageBytes(image));
    EXPECT_FALSE(image.isAvailable);

    // The session is driven by hand here: it is configured, resumed and given a texture and a
    // display size before the first update.
    auto session = platform::ar::HandsetArSession::Create();
    session->Configure({});
    session->Resume();
    session->ChooseCameraTexture();
    session->SetDisplayGeometry(engine::Screen::width(), engine::Screen::height());
    ASSERT_TRUE(RunUntil([&] {
        // Nothing else in this scene updates the session, so the waiting condition does it on each
        // check.
        session->Update();
        return session->frame().trackingState() == platform::ar::HandsetArTrackingState::Tracking;
    }, 5));
    EXPECT_TRUE(HWARHelper::TryGetTrackingQuality(quality));
    EXPECT_EQ(quality, 4);

    // The CPU picture at the smallest size; intrinsics from the projection.
    EXPECT_FALSE(HWARHelper::TryGetCameraImageBytes(image));
    // The call returned false although a picture is there: the result tells the full-size preview
    // from the small picture, and isAvailable tells whether there is one at all.
    ASSERT_TRUE(image.isAvailable);
    EXPECT_EQ(image.width(), 640);
    std::array<float, 4> k{};
    // The flag repeats what the picture call returned, so intrinsics and picture come from the
    // same source.
    HWARHelper::GetIntrinsics(k, false, image.width(), image.height());
    const auto small = m_handset->CameraFor(640, 480);
    EXPECT_NEAR(k[0], small.fx, 0.01);
    // Compared with fx as well, since the simulated camera's pixels are square.
    EXPECT_NEAR(k[1], small.fx, 0.01);
    EXPECT_NEAR(k[2], small.ox, 0.01);
    EXPECT_NEAR(k[3], small.oy, 0.01);

    // Max: the full-size preview, with the engine's intrinsics turned back
    // into (fx, fy, ox, oy).
    sdk->SetAndroidResolution(Resolution::Max);
    EXPECT_TRUE(HWARHelper::TryGetCameraImageBytes(image));
    // The larger of the two installed sizes, where the small picture above was 640 wide.
    EXPECT_EQ(image.width(), 1280);
    HWARHelper::GetIntrinsics(k, true, image.width(), image.height());
    const auto large = m_handset->CameraFor(1280, 720);
    EXPECT_NEAR(k[0], large.fx, 0.01);
    EXPECT_NEAR(k[2], large.ox, 0.01);
    EXPECT_NEAR(k[3], large.oy, 0.01);

    PlaneData fast;
    HWARHelper::GetPlaneDataFast(fast, image);
    // The luminance is handed over in place, pointing into the picture's own bytes.
    EXPECT_EQ(fast.pixels, image.y());

    session->Pause();
    // The paused state is looked at after another update. The session still exists, so the answer
    // is true, now with quality 1.
    session->Update();
    EXPECT_TRUE(HWARHelper::TryGetTrackingQuality(quality));
    EXPECT_EQ(quality, 1);
}

// The map comes up where the world is: after localizing, map points
// project into the camera picture within 3 pixels of where the handset's
// camera sees them.
TEST_F(SimHandsetTest, DevicePathLinesTheMapUpWithTheWorld) {
    const auto& shop = testing::SharedShopMap();
    std::vector<Vector3> points;
    // At most 3000 map points keep the measurement short, and a smaller map is used whole.
    for (std::size_t i = 0; i < 3000 && i < shop.points.size(); ++i) points.push_back(shop.points[i]);

    struct Case {
        const char* what;
        bool handsetEngine;
    };
    // Both engines must meet the same limits, each in a freshly reset engine with its own scene.
    for (const Case c : {Case{"AR framework", false}, Case{"handset AR engine", true}}) {
        SCOPED_TRACE(c.what);
        engine::Engine::Get().Reset();
        // Turned and moved a little off the capture it is near, so the
        // session space is not the world.
        platform::sim::Pose pose = AView();
        // The shift is about 0.19 m in all, and the turn is 8 degrees about the vertical axis.
        pose.position += Vector3(0.15f, -0.05f, 0.1f);
        pose.rotation = (Quaternion::Euler(0, 8, 0) * pose.rotation).normalized();
        Install(pose);

        LocalizationSceneOptions options;
        // The scene gets its own constant copy of the map, so the shared sample shop stays
        // unchanged for other tests.
        options.mapBytes = std::make_shared<const MapBytes>(shop.result.mapBytes);
        options.handsetEngine = c.handsetEngine;
        options.resolution = Resolution::HD;
        LocalizationScene scene = LocalizationScene::Build(options);
        const CameraLocalizer* localizer = scene.localizer();
        // Compares the object's real class, since the scene hands out a base pointer whichever
        // localizer it built.
        EXPECT_EQ(c.handsetEngine ? typeid(*localizer) == typeid(HWARLocalizer)
                                  : typeid(*localizer) == typeid(ARLocalizer),
                  true);
        // Several successes are awaited because one result alone would not show that the filtered
        // pose holds.
        ASSERT_TRUE(RunUntilReal([&] { return scene.localizer()->stats().localizationSuccessCount >= 3; },
                                 std::chrono::seconds(120)));
        RunFor(2);  // the smoothing settles

        const auto sample = scene.Measure(points);
        // Measure may return nothing, and the lines below read through the result.
        ASSERT_TRUE(sample);
        std::printf("%s: %d/%d attempts localized; alignment mean %.1f mm max %.1f mm; "
                    "%d visible points mean %.2f px max %.2f px\n",
                    c.what, scene.localizer()->stats().localizationSuccessCount,
                    scene.localizer()->stats().localizationAttemptCount, sample->meanMetres * 1e3,
                    sample->maxMetres * 1e3, sample->pixelPoints, sample->meanPixels, sample->maxPixels);
        // The pixel limit means little with few points in view, so a minimum number of visible
        // ones is demanded first.
        EXPECT_GT(sample->pixelPoints, 30);
        // The worst point must stay under 3 pixels, while the distance limit of 5 cm applies to
        // the mean.
        EXPECT_LT(sample->maxPixels, 3.0);
        EXPECT_LT(sample->meanMetres, 0.05);
    }
}

}  // namespace
}  // namespace veyla::ar
