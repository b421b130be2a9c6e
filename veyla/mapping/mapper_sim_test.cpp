// The mapper on the simulated phone: captures and their connection events,
// the capture files, and the GPS start-up through the location plugin.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/android/permissions.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/location/location_plugin.h"
#include "platform/location/sim_location_source.h"
#include "platform/sim/handset.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/toggle.h"
#include "platform/engine/ui/image.h"
#include "veyla/ar/localizer_base.h"
#include "veyla/mapping/mapping_scene.h"
#include "veyla/mapping/pose_color_solver.h"
#include "veyla/mapping/point_cloud_renderer.h"

namespace veyla {
namespace {

namespace fs = std::filesystem;
using testing_support::HasLog;

// Tests call Install first and Open second, because the scene's AR and location parts have to find
// the simulated phone in place. The two counters add up connection events over a whole test and
// are not reset between captures.
class MapperSimTest : public testing_support::EngineFixture {
  protected:
    void Install(platform::sim::HandsetConfig config = {}) {
        // An upright screen for a camera that delivers 640 by 480 on its side.
        engine::Screen::SetResolution(480, 640);
        auto world = platform::sim::World::Load(fs::path(VEYLA_ASSETS_DIR) / "worlds" / "shop.json");
        // A failed ASSERT in a helper leaves only the helper; the test body that called Install
        // goes on.
        ASSERT_TRUE(world) << world.error();
        config.camera.resolutions = {{640, 480}};
        m_handset = std::make_shared<platform::sim::Handset>(
            std::make_shared<const platform::sim::World>(std::move(*world)), config);
        platform::sim::Pose pose;
        pose.position = {1.6f, 1.5f, 3.4f};
        // The first vector is the viewing direction, not a target point. It drops 0.4 over a level
        // run of about 3.0, so the phone looks down by some 7.6 degrees.
        pose.rotation = engine::Quaternion::LookRotation(engine::Vector3(2.6f, -0.4f, 1.5f), engine::Vector3::up);
        m_handset->HoldAt(pose);
        // The handset is put in place before the AR device and the location source are switched
        // over to it.
        platform::sim::Handset::Install(m_handset);
        platform::ar::SimArDevice::UseForSimulatedHandset();
        platform::location::SimLocationSource::UseForSimulatedHandset();
        platform::location::LocationPlugin::Register();
    }

    MappingScene Open() {
        MappingSceneOptions options;
        // Without the camera picture the scene builds no camera background and no render texture.
        options.showCamera = false;
        MappingScene scene = MappingScene::Build(options);
        scene.mapper()->onConnect.Subscribe([this] { ++connected; });
        scene.mapper()->onFailedToConnect.Subscribe([this] { ++notConnected; });
        return scene;
    }

    bool Tracking() {
        return RunUntil([] { return platform::ar::ArSession::state() == platform::ar::ArSessionState::SessionTracking; });
    }

    // One anchor tap, until its capture has finished.
    bool Capture(Mapper* mapper) {
        // False means that the capture was still busy after 20 seconds.
        mapper->Anchor();
        return RunUntilReal([&] { return !mapper->captureBusy(); }, std::chrono::seconds(20));
    }

    std::shared_ptr<platform::sim::Handset> m_handset;
    int connected = 0, notConnected = 0;
};

// An event tells whether a picture links to the one before it, so the first picture of a sequence
// has none to report. The test takes five pictures in sequences of two, two and one, and the event
// total goes 0, 1, 1, 2, 2.
TEST_F(MapperSimTest, TheFirstCaptureOfASequenceFiresNoConnectionEvent) {
    platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    Install();
    MappingScene scene = Open();
    Mapper* mapper = scene.mapper();
    ASSERT_TRUE(Tracking());

    ASSERT_TRUE(Capture(mapper));
    EXPECT_EQ(connected + notConnected, 0);
    EXPECT_EQ(mapper->imageIndex(), 1);
    ASSERT_TRUE(Capture(mapper));
    EXPECT_EQ(connected, 1);  // the same view links to the first
    EXPECT_EQ(notConnected, 0);

    mapper->ResetMapperPictures(true);
    ASSERT_TRUE(Capture(mapper));
    // From here on only the sum is checked: it shows that one event came per follow-up picture,
    // whichever of the two it was.
    EXPECT_EQ(connected + notConnected, 1);
    ASSERT_TRUE(Capture(mapper));
    EXPECT_EQ(connected + notConnected, 2);

    // Choosing a bank starts a new sequence too, so the fifth picture leaves the sum at 2.
    mapper->SwitchBank(0);
    ASSERT_TRUE(Capture(mapper));
    EXPECT_EQ(connected + notConnected, 2);

    // Each capture is a JPEG file of its own in the image folder.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(mapper->tempImagePath())) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Starts as zeros so that an empty or unreadable file fails the check. FF D8 is the marker
        // that opens every JPEG file.
        unsigned char magic[2] = {0, 0};
        in.read(reinterpret_cast<char*>(magic), 2);
        EXPECT_EQ(magic[0], 0xFF);
        EXPECT_EQ(magic[1], 0xD8);
        ++files;
    }
    // 2 + 2 + 1 pictures: neither the reset nor the bank switch has removed earlier files.
    EXPECT_EQ(files, 5);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("Capture in "));
}

// Works the controls as an operator would and checks the far end of each wire: the setting, the
// file or the mapper's effect.
TEST_F(MapperSimTest, TheSettingsPanelDrivesTheSettingsAndTheMapper) {
    platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    Install();
    MappingScene scene = Open();
    Step();
    MapperSettings* s = scene.settings();
    // The operator opens the panel.
    ASSERT_TRUE(s->detailLevelInput);
    // The field's parent is the panel itself, which the scene builds hidden.
    s->detailLevelInput->gameObject()->parent()->SetActive(true);
    Step();
    ASSERT_TRUE(s->localizerDropdown);
    // These two options come from MapperSettings::Awake, not from the code that builds the panel.
    ASSERT_EQ(s->localizerDropdown->options().size(), 2u);
    EXPECT_EQ(s->localizerDropdown->options()[0].text, "v1.10");
    EXPECT_EQ(s->localizerDropdown->value(), 1);
    EXPECT_EQ(s->detailLevelInput->text(), "1024");  // shown as plain text
    EXPECT_EQ(s->detailLevelInput->contentType(), engine::InputField::ContentType::IntegerNumber);
    EXPECT_EQ(s->param4Input->contentType(), engine::InputField::ContentType::DecimalNumber);

    s->detailLevelInput->ActivateInputField();
    s->detailLevelInput->SetText("2000");
    // Submitting ends the edit, which calls SetMapDetailLevel. The setter saves before it returns,
    // so the file can be read straight away.
    s->detailLevelInput->Submit();
    EXPECT_EQ(s->mapDetailLevel(), 2000);
    std::ifstream file(fs::path(engine::Application::persistentDataPath()) / "settings.json");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, ::testing::HasSubstr("\"mapDetailLevel\": 2000"));

    // One toggle has two listeners' worth of work: the setting is stored and the mapper hides the
    // clouds. Both are checked.
    s->pointCloudToggle->SetIsOn(false);
    EXPECT_FALSE(PointCloudRenderer::visible);
    EXPECT_FALSE(s->showPointClouds());
    s->localizerDropdown->SetValue(0);
    EXPECT_EQ(s->localizer(), 0);
}

// A localizer whose successes the test hands out.
class CountingLocalizer : public LocalizerBase {
  public:
    // Attempts rise along with successes, so no failed attempt is ever counted.
    void Succeed(int n) {
        m_Stats.localizationAttemptCount += n;
        m_Stats.localizationSuccessCount += n;
    }
    // Empty so that the base class's per-frame work does not run and Succeed decides the counts.
    void Update() override {}
};

// Follows the indicator through no pose, limited tracking, full tracking and a stopped session,
// checking level, colour and event counts at each stage.
TEST_F(MapperSimTest, ThePoseIndicatorFindsAPoseOnlyWhileTracking) {
    platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    Install();
    MappingScene scene = Open();
    auto* localizer = engine::GameObject::Create("Localizer")->AddComponent<CountingLocalizer>();
    // Dormant until both handlers are subscribed; otherwise the event sent on enabling would be
    // missed and lost would be 1 instead of 2.
    engine::GameObject* indicator = engine::GameObject::CreateDormant("Indicator");
    auto* image = indicator->AddComponent<engine::Image>();
    auto* solver = indicator->AddComponent<PoseColorSolver>();
    int found = 0, lost = 0;
    solver->onPoseFound.Subscribe([&] { ++found; });
    solver->onPoseLost.Subscribe([&] { ++lost; });
    indicator->Resume();
    ASSERT_TRUE(Tracking());
    EXPECT_EQ(lost, 2);  // on enable and on the first frame
    EXPECT_EQ(image->color(), solver->noPose);

    // Limited tracking (a covered lens) caps the level at 1.
    m_handset->SetCameraCovered(true);
    ASSERT_TRUE(RunUntil([] { return platform::ar::ArSession::trackingState() == platform::ar::TrackingState::Limited; }));
    // Three successes are enough for level 3, as the check after uncovering the lens shows, so
    // level 1 here is the effect of limited tracking alone.
    localizer->Succeed(3);
    RunFor(0.5);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(solver->level(), 1);
    EXPECT_EQ(image->color(), solver->weakPose);

    m_handset->SetCameraCovered(false);
    // No further success is handed out: the three from before take effect once tracking is full
    // again.
    ASSERT_TRUE(RunUntil([&] { return found == 1; }, 5));
    EXPECT_EQ(solver->level(), 3);
    EXPECT_EQ(image->color(), solver->excellentPose);

    // No tracking at all and no recent success: the pose is lost.
    engine::GameObject::Find("AR Session")->GetComponent<platform::ar::ArSession>()->SetEnabled(false);
    // Goes from 2 to 3, one loss for the one pose found.
    ASSERT_TRUE(RunUntil([&] { return lost == 3; }, 5));
    EXPECT_EQ(found, 1);
}

// One row of the GPS table: the phone's state first, then the expected notice and the expected
// final value of the GPS setting.
struct GpsCase {
    const char* name;
    bool permitted;
    bool switchedOn;
    double firstFix;
    const char* notice;
    bool useGps;
};

class MapperGpsTest : public MapperSimTest, public ::testing::WithParamInterface<GpsCase> {};

TEST_P(MapperGpsTest, GpsStartsThroughTheLocationPlugin) {
    const GpsCase& c = GetParam();
    std::set<std::string> granted{platform::android::kCamera};
    // The "asked" row leaves location out of the granted set and still expects tracking, so there
    // the permission has to come from the request made at start-up.
    if (c.permitted) granted.insert(platform::android::kFineLocation);
    platform::android::Permission::SetPolicy({granted, true});
    platform::sim::HandsetConfig config;
    config.location.enabledByUser = c.switchedOn;
    config.location.firstFixDelay = c.firstFix;
    Install(config);
    m_handset->SetLocationEnabledByUser(c.switchedOn);
    MappingScene scene = Open();
    // Set to the opposite of the expected result, so that the check below can pass only if the GPS
    // start-up changed the setting itself.
    scene.settings()->SetUseGPS(!c.useGps);
    // The limit of 30 leaves room for the late row, whose first fix would come at 40 and whose
    // start-up has to give up before that.
    ASSERT_TRUE(RunUntil([&] { return scene.notifications()->lastText() == c.notice; }, 30));
    EXPECT_EQ(scene.settings()->useGps(), c.useGps);
    EXPECT_THAT(logs(), HasLog("Location permission OK"));
    if (c.useGps) {
        Step();
        EXPECT_TRUE(scene.mapper()->gpsOn());
        EXPECT_NE(scene.mapper()->latitude(), 0);
    } else if (c.firstFix > 20) {
        EXPECT_THAT(logs(), HasLog("Timed out"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MapperGpsTest,
                         ::testing::Values(GpsCase{"tracking", true, true, 1.0, "Tracking geolocation", true},
                                           GpsCase{"asked", false, true, 1.0, "Tracking geolocation", true},
                                           GpsCase{"off", true, false, 1.0, "Location services not enabled", false},
                                           GpsCase{"late", true, true, 40.0, "Location services timed out", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veyla
