// The mapping tool's pieces that need no camera: settings and their file,
// the toast, digests, the main-thread dispatcher, the pose indicator's
// counting, point clouds, and the mapper's bookkeeping (run number, banks,
// map unloading).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/toggle.h"
#include "platform/poseplugin/core.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/test_maps.h"
#include "veyla/mapping/crypto_util.h"
#include "veyla/mapping/dispatch.h"
#include "veyla/mapping/mapper.h"
#include "veyla/mapping/mapper_settings.h"
#include "veyla/mapping/notification_manager.h"
#include "veyla/mapping/point_cloud_renderer.h"
#include "veyla/mapping/pose_color_solver.h"

namespace veyla {
namespace {

using engine::GameObject;
using platform::poseplugin::Core;
using testing_support::HasLog;
using testing_support::HasLogContaining;

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;

// Reads the bytes unchanged, so a test can compare the file with the exact text it wrote. A file
// that cannot be opened gives an empty string, which then fails to parse as JSON.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The settings component and the tests meet at one path, settings.json under the persistent data
// path. The component reads it during start-up, so a test that wants its own content calls
// WriteSettings before MakeSettings.
class MappingTest : public testing_support::EngineFixture {
  protected:
    fs::path SettingsFile() const { return fs::path(engine::Application::persistentDataPath()) / "settings.json"; }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the component can look for it. Earlier content is replaced.
    void WriteSettings(const std::string& text) { std::ofstream(SettingsFile(), std::ios::binary) << text; }

    // A settings component with a GPS toggle, started (it loads its file).
    MapperSettings* MakeSettings(engine::Toggle** gpsToggle = nullptr) {
        // Created dormant so that gpsToggle is already set when Resume lets the component start;
        // the Step afterwards gives it the frame in which it starts.
        GameObject* object = GameObject::CreateDormant("Settings");
        auto* settings = object->AddComponent<MapperSettings>();
        auto* toggle = GameObject::Create("GPS")->AddComponent<engine::Toggle>();
        settings->gpsToggle = engine::Ref<engine::Toggle>(toggle);
        object->Resume();
        if (gpsToggle) *gpsToggle = toggle;
        Step();
        return settings;
    }
};

TEST_F(MappingTest, ASettingsFileIsWrittenWithItsKeysInOrderAndAMissingOneIsCreated) {
    MapperSettings* settings = MakeSettings();
    EXPECT_THAT(logs(), HasLogContaining("\nsettings.json file not found"));
    // Parsed as ordered JSON, which keeps the keys as they stand in the file. The plain
    // nlohmann::json type sorts them by name, which would hide the written order.
    const OJson file = OJson::parse(ReadText(SettingsFile()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::ElementsAre("version", "useGps", "captureRgb", "showPointClouds",
                                             "useServerLocalizer", "listOnlyNearbyMaps", "downsampleWhenLocalizing",
                                             "resolution", "localizer", "mapDetailLevel", "serverLocalizationWithIds",
                                             "preservePoses", "windowSize", "param1", "param2", "param3", "param4"));
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["mapDetailLevel"], 1024);
    EXPECT_EQ(file["param4"], 2.0);
    // Written with indentation.
    EXPECT_THAT(ReadText(SettingsFile()), ::testing::HasSubstr("\n    \"useGps\": true"));

    // One setter call both parses the text and saves the file. 2.5 is exact in binary as float and
    // as double, so the plain comparison holds.
    settings->SetParam4("2.5");
    EXPECT_EQ(OJson::parse(ReadText(SettingsFile()))["param4"], 2.5);
}

TEST_F(MappingTest, NumberFieldsThatDoNotParseStoreZeroAndSave) {
    MapperSettings* settings = MakeSettings();
    // Blanks around a number are accepted, but leftover characters spoil all of it: "12abc" gives
    // 0, not 12. "1.5" is no integer, so that field gets 0 while the float gets 1.5. "99999999999"
    // is above the int32 maximum of 2147483647, so again only the float takes it.
    const struct {
        const char* text;
        std::int32_t integer;
        float number;
    } cases[] = {{"abc", 0, 0}, {"12", 12, 12}, {" 7 ", 7, 7}, {"12abc", 0, 0}, {"-3", -3, -3},
                 {"1.5", 0, 1.5f}, {"", 0, 0}, {"99999999999", 0, 1e11f}};
    // All cases run on one component, so a failed parse has an older value to overwrite: "12abc"
    // comes right after " 7 " and must turn 7 into 0 rather than keep it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        settings->SetMapDetailLevel(c.text);
        settings->SetParam3(c.text);
        EXPECT_EQ(settings->mapDetailLevel(), c.integer);
        EXPECT_FLOAT_EQ(settings->param3(), c.number);
        const OJson file = OJson::parse(ReadText(SettingsFile()));
        EXPECT_EQ(file["mapDetailLevel"], c.integer);
    }
}

// The file carries version 0 with downsampling on and localizer 0. Those two values are passed
// over, leaving false and 1, while the other keys in the file are taken.
TEST_F(MappingTest, AFileBeforeVersionsKeepsTheCurrentDownsampleAndLocalizer) {
    WriteSettings(R"({"version": 0, "useGps": false, "downsampleWhenLocalizing": true, "localizer": 0,
                      "mapDetailLevel": 3000, "param2": 30, "param4": 3.5})");
    engine::Toggle* gps = nullptr;
    int gpsHeard = 0;
    MapperSettings* settings = nullptr;
    {
        // Built by hand rather than with MakeSettings, because the toggle needs its state and its
        // listener before Resume starts the component.
        GameObject* object = GameObject::CreateDormant("Settings");
        settings = object->AddComponent<MapperSettings>();
        gps = GameObject::Create("GPS")->AddComponent<engine::Toggle>();
        // Starts the toggle on, so the file's false is a real change. Setting it without notifying
        // keeps gpsHeard at 0 until the load itself tells the listener.
        gps->SetIsOnWithoutNotify(true);
        gps->onValueChanged().AddListener([&](bool) { ++gpsHeard; });
        settings->gpsToggle = engine::Ref<engine::Toggle>(gps);
        object->Resume();
        Step();
    }
    EXPECT_FALSE(settings->useGps());
    EXPECT_EQ(settings->mapDetailLevel(), 3000);
    EXPECT_EQ(settings->param2(), 30);
    EXPECT_FLOAT_EQ(settings->param4(), 3.5f);
    EXPECT_FALSE(settings->downsampleWhenLocalizing());
    EXPECT_EQ(settings->localizer(), 1);
    // The GPS toggle shows the value with its listeners told.
    EXPECT_FALSE(gps->isOn());
    EXPECT_EQ(gpsHeard, 1);
    // Saved again, as the current version.
    const OJson file = OJson::parse(ReadText(SettingsFile()));
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["localizer"], 1);
    EXPECT_EQ(file["mapDetailLevel"], 3000);
}

// The same downsampling and localizer values that a version 0 file cannot set do load here; only
// the version differs.
TEST_F(MappingTest, AVersionedFileLoadsEverySetting) {
    WriteSettings(R"({"version": 1, "downsampleWhenLocalizing": true, "localizer": 0, "windowSize": 25})");
    MapperSettings* settings = MakeSettings();
    EXPECT_TRUE(settings->downsampleWhenLocalizing());
    EXPECT_EQ(settings->localizer(), 0);
    EXPECT_EQ(settings->windowSize(), 25);
}

TEST_F(MappingTest, AFileThatDoesNotParseChangesNothingAndIsNotRewritten) {
    // The first text breaks off inside the object, so it is not JSON at all. The second is valid
    // JSON with a string where a boolean belongs; its mapDetailLevel of 5 comes before the bad
    // key, yet 1024 stays, so a load applies either the whole file or none of it.
    for (const std::string& bad : {std::string("{\"version\": 1, \"mapDetailLevel\": "),
                                  std::string(R"({"version": 1, "mapDetailLevel": 5, "useGps": "yes"})")}) {
        SCOPED_TRACE(bad);
        WriteSettings(bad);
        MapperSettings* settings = MakeSettings();
        EXPECT_EQ(settings->mapDetailLevel(), 1024);
        EXPECT_TRUE(settings->useGps());
        EXPECT_EQ(ReadText(SettingsFile()), bad);
        // Removes this pass's component at once, so the next text is loaded by a fresh one holding
        // the defaults.
        engine::DestroyImmediate(settings->gameObject());
    }
    EXPECT_THAT(logs(), HasLogContaining("\"useGps\" is not a boolean"));
}

TEST_F(MappingTest, DownsamplingCapsTheLibrarysPixelsAndResettingRestoresTheDeveloperSettings) {
    MapperSettings* settings = MakeSettings();
    settings->SetDownsampleWhenLocalizing(true);
    EXPECT_EQ(Core::GetInteger("LocalizationMaxPixels"), 921600);
    settings->SetDownsampleWhenLocalizing(false);
    // The largest 32-bit signed integer, which in effect lifts the cap.
    EXPECT_EQ(Core::GetInteger("LocalizationMaxPixels"), 2147483647);

    // Each value is moved off its default first (77 against 1024, 40 against 12, 0 against 1), so
    // the reset has something to undo. The reset also saves, as the last check reads from the
    // file.
    settings->SetUseGPS(false);
    settings->SetMapDetailLevel("77");
    settings->SetParam2("40");
    settings->SetLocalizer(0);
    settings->ResetDeveloperSettings();
    EXPECT_EQ(settings->mapDetailLevel(), 1024);
    EXPECT_EQ(settings->param2(), 12);
    EXPECT_EQ(settings->localizer(), 1);
    EXPECT_FALSE(settings->useGps());  // not a developer setting
    EXPECT_EQ(OJson::parse(ReadText(SettingsFile()))["mapDetailLevel"], 1024);
}

TEST_F(MappingTest, DigestsAreLowerCaseHexWithLeadingZeros) {
    const std::string abc = "abc";
    const std::vector<std::uint8_t> bytes(abc.begin(), abc.end());
    // Each byte must print as two digits: the bytes 01 and 03 in this digest would shrink to one
    // digit without zero padding, and the text would no longer be 64 characters long.
    EXPECT_EQ(CryptoUtil::SHA256(bytes), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(CryptoUtil::MD5(bytes), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CryptoUtil::MD5({}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(MappingTest, TheDispatcherRunsWorkerActionsAfterTheNextRender) {
    // Queued actions run after a render, and the camera gives each Step one.
    engine::Camera* camera = GameObject::Create("Camera")->AddComponent<engine::Camera>();
    (void)camera;
    MainThreadDispatch dispatch;
    int here = 0;
    dispatch.Dispatch([&] { ++here; });
    EXPECT_EQ(here, 1);  // on the main thread: at once

    std::atomic<int> fromWorker{0};
    std::thread worker([&] { dispatch.Dispatch([&] { ++fromWorker; }); });
    // Joining first means the action is certainly queued by the next check, so a count of 0 shows
    // that it waits for the render and is not merely late.
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    int repeated = 0;
    int late = 0;
    // With true as second argument the action is queued even from the main thread, and it stays
    // queued: it runs once per render until Release.
    dispatch.Dispatch([&] {
        ++repeated;
        // The guard adds the inner action once. Without it each render would add one more
        // repeating action, and late would grow faster than one per Step.
        if (repeated == 1) dispatch.Dispatch([&] { ++late; }, true);
    }, true);
    Step();
    EXPECT_EQ(fromWorker, 1);
    EXPECT_EQ(repeated, 1);
    EXPECT_EQ(late, 0);  // added while the list ran: the next render
    Step();
    EXPECT_EQ(fromWorker, 1);
    EXPECT_EQ(repeated, 2);
    EXPECT_EQ(late, 1);
    dispatch.Release();
    Step();
    EXPECT_EQ(repeated, 2);
    dispatch.Dispatch({});  // ignored
}

TEST_F(MappingTest, ToastSizeFollowsTheTextAndTheFirstFadeToEndHidesIt) {
    GameObject* toast = GameObject::CreateDormant("Toast");
    auto* group = toast->AddComponent<engine::CanvasGroup>();
    auto* create = toast->AddComponent<CreateNotification>();
    toast->Resume();
    // Widths of 1000 and 3000 both come out as 992, so that is the upper bound; the small text
    // gets 384, well above its own 100.7.
    EXPECT_EQ(create->SizeFor(1000, 20), engine::Vector2(992, 160));
    EXPECT_EQ(create->SizeFor(100.7f, 20), engine::Vector2(384, 160));
    EXPECT_EQ(create->SizeFor(3000, 200), engine::Vector2(992, 544));

    // Dormant until m_Notification is set, because the manager hides the toast when it starts.
    GameObject* managerObject = GameObject::CreateDormant("NotificationManager");
    auto* manager = managerObject->AddComponent<NotificationManager>();
    manager->m_Notification = engine::Ref<GameObject>(toast);
    managerObject->Resume();
    EXPECT_FALSE(toast->activeSelf());  // hidden until the first message

    manager->GenerateNotification("Tracking geolocation");
    EXPECT_TRUE(toast->activeSelf());
    RunFor(0.4);
    EXPECT_FLOAT_EQ(group->alpha(), 1.0f);  // fully visible for 0.5 s
    // Sent at 0.4 s, so its own fade would end at 1.9 s. The checks that follow fall at 1.0 s,
    // with the toast already dimming, and at 1.6 s, with it hidden though this message is only 1.2
    // s old.
    manager->GenerateWarning("Location services timed out");
    RunFor(0.6);
    EXPECT_LT(group->alpha(), 1.0f);
    EXPECT_TRUE(toast->activeSelf());
    // The first fade ends 1.5 s after the first message, before the second's.
    RunFor(0.6);
    EXPECT_FALSE(toast->activeSelf());

    // A second manager logs the error and leaves Instance pointing at the first.
    GameObject::Create("Second")->AddComponent<NotificationManager>();
    EXPECT_THAT(logs(), HasLog("There must be only one NotificationManager object in a scene."));
    EXPECT_EQ(NotificationManager::Instance(), manager);
}

TEST_F(MappingTest, RecentSuccessesRiseAtOnceAndDecayEveryTenSeconds) {
    auto* solver = GameObject::Create("Indicator")->AddComponent<PoseColorSolver>();
    // The argument is a running total of successes, the result a recent count that loses one per
    // ten seconds. With the total held at 3 it reads 3 at the start, 2 at 10.5 s and at 15.5 s,
    // and 1 at 21.1 s.
    EXPECT_EQ(solver->CurrentResults(3), 3);
    RunFor(10.5);
    EXPECT_EQ(solver->CurrentResults(3), 2);
    RunFor(5);
    EXPECT_EQ(solver->CurrentResults(3), 2);
    RunFor(5.6);
    EXPECT_EQ(solver->CurrentResults(3), 1);
    // The total rises from 3 to 4, and that one new success is added at once: 1 + 1 = 2.
    EXPECT_EQ(solver->CurrentResults(4), 2);
    RunFor(10.5);
    EXPECT_EQ(solver->CurrentResults(4), 1);
    RunFor(10.5);
    EXPECT_EQ(solver->CurrentResults(4), 0);
    RunFor(10.5);
    // The count stops at 0 and does not go negative.
    EXPECT_EQ(solver->CurrentResults(4), 0);
}

TEST_F(MappingTest, APointCloudShowsAtMostTheLimitInOneColourWhileVisible) {
    GameObject* holder = GameObject::Create("Mapper");
    auto* cloud = holder->AddComponent<PointCloudRenderer>();
    // The holder is active, so the child object, material and mesh exist as soon as AddComponent
    // returns, with no Step needed.
    ASSERT_TRUE(cloud->go);
    EXPECT_EQ(cloud->go->name(), "meshcontainer");
    EXPECT_EQ(cloud->go->parent(), holder);
    EXPECT_EQ(cloud->mat->shader()->name(), "Veyla/pointcloud3d");
    std::vector<std::array<float, 3>> points(70000, {1, 2, 3});
    cloud->CreateCloud(points, 70000);
    EXPECT_EQ(cloud->mesh->vertexCount(), 65535);
    EXPECT_EQ(cloud->mesh->topology(), engine::MeshTopology::Points);
    const engine::Color32 first = cloud->mesh->colors32().front();
    EXPECT_TRUE(std::all_of(cloud->mesh->colors32().begin(), cloud->mesh->colors32().end(),
                            [&](const engine::Color32& c) { return c == first; }));
    // The palette holds float colours and the mesh holds 8-bit ones, so each entry is converted
    // before comparing.
    EXPECT_TRUE(std::any_of(PointCloudRenderer::m_PointcloudColors.begin(), PointCloudRenderer::m_PointcloudColors.end(),
                            [&](const engine::Color& c) { return engine::Color32(c) == first; }));
    // A second call replaces the earlier cloud, and the matrix is applied to the points: (1, 2, 3)
    // moved by 1 along x is (2, 2, 3).
    cloud->CreateCloud(points, 10, engine::Matrix4x4::Translate({1, 0, 0}));
    EXPECT_EQ(cloud->mesh->vertexCount(), 10);
    EXPECT_EQ(cloud->mesh->vertices()[3], engine::Vector3(2, 2, 3));

    EXPECT_FALSE(cloud->go->activeSelf());  // hidden when made
    Step();
    EXPECT_TRUE(cloud->go->activeSelf());
    PointCloudRenderer::visible = false;
    Step();
    EXPECT_FALSE(cloud->go->activeSelf());
    // The flag is static and outlives this test, so it is put back for the tests that run after
    // it.
    PointCloudRenderer::visible = true;

    // The Ref turns null once the component is destroyed, which makes the effect of ClearCloud
    // visible without touching a dead pointer.
    engine::Ref<PointCloudRenderer> ref(cloud);
    cloud->ClearCloud();
    Step();
    EXPECT_FALSE(ref);
}

TEST_F(MappingTest, TheRunNumberAndTheBanks) {
    // Halves that XOR to 1.
    EXPECT_EQ(MapperBase::NextImageRun(0, (std::uint64_t{0x12345678} << 32) | 0x12345679u), 16777619u);
    EXPECT_EQ(MapperBase::NextImageRun(1, 0), 16777619u);
    EXPECT_EQ(MapperBase::NextImageRun(0, 0), 0u);

    GameObject* object = GameObject::CreateDormant("Mapper");
    auto* mapper = object->AddComponent<Mapper>();
    object->Resume();
    // The next bank is the current one plus one, wrapped by the remainder: 3 % 3 = 0 and 5 % 2 =
    // 1, so a bank beyond the limit does not simply restart at 0. A maximum of 0 means no
    // wrapping, and -1 leads back to bank 0.
    const struct {
        std::int32_t from, maxBanks, to;
    } cases[] = {{2, 3, 0}, {2, 0, 3}, {2, -1, 0}, {0, 3, 1}, {4, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxBanks);
        // Goes back to bank 0 whatever the previous case left, then counts up without a limit to
        // the starting bank.
        mapper->SwitchBank(-1);
        for (int i = 0; i < c.from; ++i) mapper->SwitchBank(0);
        ASSERT_EQ(mapper->currentBank(), c.from);
        EXPECT_EQ(mapper->SwitchBank(c.maxBanks), c.to);
        EXPECT_EQ(mapper->currentBank(), c.to);
        EXPECT_TRUE(mapper->sessionFirstImage());
    }
}

TEST_F(MappingTest, UnloadingAShownMapRemovesItsCloudOnlyWhenTheLibraryFreesIt) {
    GameObject* object = GameObject::CreateDormant("Mapper");
    auto* mapper = object->AddComponent<Mapper>();
    object->Resume();
    const std::vector<std::uint8_t> bytes = testing::LineMap(50);
    const std::int32_t handle = Core::LoadMap(bytes);
    ASSERT_GE(handle, 0);

    // Two numbers identify a cloud: the key in pcr, which LoadMap takes, and mapHandle, which the
    // library knows. Only this cloud's handle belongs to a map the library has loaded.
    auto* loaded = object->AddComponent<PointCloudRenderer>();
    loaded->mapHandle = handle;
    auto* stale = object->AddComponent<PointCloudRenderer>();
    stale->mapHandle = 987654;  // the library holds no such map
    mapper->pcr.emplace(7, engine::Ref<PointCloudRenderer>(loaded));
    mapper->pcr.emplace(8, engine::Ref<PointCloudRenderer>(stale));
    mapper->stats.locSucc = 4;
    mapper->stats.locFail = 2;

    // LoadMap on an id that already has a cloud unloads it. The stale one is asked for first and
    // gets a further 0.2 s after map 7 has gone, so its entry has had time to disappear if it were
    // going to.
    mapper->LoadMap(8);
    mapper->LoadMap(7);
    ASSERT_TRUE(RunUntilReal([&] { return mapper->pcr.count(7) == 0; }));
    RunFor(0.2);
    EXPECT_EQ(mapper->pcr.count(8), 1u);
    EXPECT_TRUE(mapper->pcr.at(8));
    EXPECT_EQ(mapper->stats.locSucc, 0);
    EXPECT_EQ(mapper->stats.locFail, 0);
    EXPECT_EQ(Core::FreeMap(handle), 0);  // already freed
}

}  // namespace
}  // namespace veyla
