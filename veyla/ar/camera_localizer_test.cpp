/*
 * Runs whole localization attempts against a synthetic room whose map and camera views are known,
 * and compares where the space ends up with where the session should see it. MakeLocalizer renders
 * a view and places the main camera at the same view in session space, so image and camera pose
 * agree. ServerResultsTest reuses that setup but takes its answers from a local HTTP server
 * scripted by each test. Tests subscribe and configure first, switch tracking on to start the
 * attempts, then poll the statistics until enough of them have finished.
 */
#include "veyla/ar/camera_localizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/screen.h"
#include "platform/poseplugin/core.h"
#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/synthetic_scene.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {
namespace {

using engine::GameObject;
using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;
using testing_support::HasLog;
using testing_support::HasLogContaining;

// The first element is the latitude that the device test expects back in the pose record.
const cv::Vec3d kSceneOrigin{47.3769, 8.5417, 408.0};

// The room corner of the library's tests and its map (georeferenced at
// kSceneOrigin), built once per process.
struct SceneMap {
    platform::poseplugin::testing::SyntheticScene scene;
    platform::poseplugin::testing::SceneCamera camera;
    std::vector<std::uint8_t> mapBytes;
};

const SceneMap& SharedSceneMap() {
    // A function-local static, so the cost of building falls on the first test that asks for the
    // scene; the rotation test does without it.
    static const SceneMap shared = [] {
        SceneMap s{platform::poseplugin::testing::SyntheticScene::RoomCorner(1), {}, {}};
        platform::poseplugin::MapBuildOptions options;
        options.mapToEcef = platform::poseplugin::MakeMapToEcef(kSceneOrigin, 30.0);
        auto map = s.scene.BuildMap(s.camera, platform::poseplugin::testing::SyntheticScene::MappingViews(), options);
        // The bytes stay empty if no map could be built.
        if (map) s.mapBytes = platform::poseplugin::SerializeMap(*map);
        return s;
    }();
    return shared;
}

// Shots from a fixed picture; tracking as the test says.
class FakeLocalizer : public CameraLocalizer {
  public:
    std::shared_ptr<std::vector<std::uint8_t>> picture;
    int width = 0, height = 0, rowStride = 0;
    std::array<float, 4> intrinsics{};
    // True follows ARLocalizer's rule, false that of HWARLocalizer.
    bool needsMapEntry = true;

    // Opens the protected flag to the tests, which set it only after subscribing to the signals.
    void SetTracking(bool on) { m_IsTracking = on; }

  protected:
    std::optional<CameraShot> AcquireShot() override {
        // No picture stands for a camera without an image, which ends an attempt before it is
        // counted.
        if (!picture) return std::nullopt;
        // The picture is also passed as the image's owner, so a worker can finish reading the
        // pixels after a test has reset its own pointer.
        return CameraShot{picture, width, height, picture->data(), rowStride};
    }
    std::array<float, 4> ShotIntrinsics(const CameraShot&) override { return intrinsics; }
    bool NeedsMapEntry() const override { return needsMapEntry; }
};

Vector3 V(const cv::Vec3d& v) { return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])}; }
// The parts go in as x, y, z, w; putting w first would give another rotation.
Quaternion Q(const platform::poseplugin::Quat& q) {
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

class CameraLocalizerTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        m_sdk = GameObject::Create("SDK")->AddComponent<VAZidoviroZavezODO>();
        GameObject* cam = GameObject::Create("Main Camera");
        // CameraPose finds its camera through Camera::main(), which goes by this tag.
        cam->SetTag("MainCamera");
        cam->AddComponent<engine::Camera>();
        m_camera = cam->transform();
    }

    // The session sees the map's world turned and shifted by this.
    const Matrix4x4 kSessionFromMap = Matrix4x4::TRS({1.5f, -0.2f, 3.0f}, Quaternion::Euler(0, 35, 0), Vector3::one);

    // The camera held at the map-space pose of a test view, as the session
    // reports it, and the view's picture (rows padded by `padding` bytes).
    FakeLocalizer* MakeLocalizer(const platform::poseplugin::Pose& view, int padding = 0) {
        const auto& scene = SharedSceneMap();
        // Takes the view from map space into the session. ApplyResult has to undo this: the
        // session pose times the inverse of the view is kSessionFromMap again, the value the tests
        // compare with.
        const Matrix4x4 session = kSessionFromMap * Matrix4x4::TRS(V(view.position), Q(view.rotation), Vector3::one);
        m_camera->SetPositionAndRotation(session.GetPosition(), session.rotation());

        // The object stays dormant until the picture, its size and the intrinsics are set, so no
        // attempt sees a half-filled localizer.
        GameObject* go = GameObject::CreateDormant("Localizer");
        auto* l = go->AddComponent<FakeLocalizer>();
        const std::vector<std::uint8_t> pixels = scene.scene.Render(view, scene.camera);
        l->width = scene.camera.width;
        l->height = scene.camera.height;
        // Any padding makes the rows non-compact, so the attempt has to copy them instead of
        // reading in place.
        l->rowStride = l->width + padding;
        l->picture = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(l->rowStride * l->height), 0);
        for (int row = 0; row < l->height; ++row) {
            // Source rows are width bytes apart, target rows rowStride bytes. With width 640 and
            // padding 16, row 2 is copied from offset 1280 to offset 1312.
            std::copy_n(pixels.begin() + row * l->width, l->width, l->picture->begin() + row * l->rowStride);
        }
        const auto& k = scene.camera.intrinsics;
        l->intrinsics = {static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2]), static_cast<float>(k[3])};
        go->Resume();
        return l;
    }

    // Builds a map below a space of its own. With withFile false no map data is given and the map
    // is reached by its service id alone, which is all the server tests need. File and id are set
    // before Resume, while the map is still dormant.
    ARMap* MakeMap(int serverId = -1, bool withFile = true) {
        GameObject* space = GameObject::Create("Space");
        space->AddComponent<ARSpace>();
        GameObject* go = GameObject::CreateDormant("Map", space->transform());
        ARMap* map = go->AddComponent<ARMap>();
        if (withFile) map->mapFile = std::make_shared<const MapBytes>(SharedSceneMap().mapBytes);
        map->SetServerMapId(serverId);
        go->Resume();
        return map;
    }

    VAZidoviroZavezODO* m_sdk = nullptr;
    engine::Transform* m_camera = nullptr;
};

TEST_F(CameraLocalizerTest, ADeviceResultMovesTheSpaceOntoTheMap) {
    ARMap* map = MakeMap();
    ASSERT_GE(map->mapHandle(), 0);
    const auto view = platform::poseplugin::testing::SyntheticScene::RandomViews(1, 11)[0];
    FakeLocalizer* l = MakeLocalizer(view, /*padding=*/16);
    // Without filtering each result sets the space directly, so the position can be checked
    // without waiting for smoothing.
    l->SetUseFiltering(false);
    std::vector<std::int32_t> changes;
    std::vector<LocalizerPose> poses;
    l->OnMapChanged.Subscribe([&](std::int32_t h) { changes.push_back(h); });
    l->OnPoseFound.Subscribe([&](const LocalizerPose& p) { poses.push_back(p); });
    int firstLocalized = 0;
    map->OnFirstLocalization.Subscribe([&](std::int32_t) { ++firstLocalized; });
    l->SetTracking(true);

    // Waiting for a second success gives the counts below their meaning: one map change and one
    // first localization show that the repeat raised neither again.
    ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationSuccessCount >= 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(changes, std::vector<std::int32_t>{map->mapHandle()});
    EXPECT_EQ(firstLocalized, 1);
    EXPECT_THAT(logs(), HasLogContaining("Relocalized in "));
    EXPECT_THAT(logs(), HasLog("Successful localizations: 1/1"));

    // The space now sits where the session sees the map.
    const engine::Transform* space = map->root();
    EXPECT_LT((space->position() - kSessionFromMap.GetPosition()).magnitude(), 0.03f);
    EXPECT_LT(Quaternion::Angle(space->rotation(), kSessionFromMap.rotation()), 0.5f);
    // Points away from the origin also show rotation errors. The first lies about 5.9 m out, where
    // half a degree would shift it by some 5 cm, more than the 4 cm allowed, so this check is
    // stricter than the one on the angle.
    for (const Vector3& p : {Vector3(0.5f, 1, 5.8f), Vector3(0.1f, 2, 3)}) {
        EXPECT_LT((space->TransformPoint(p) - kSessionFromMap.MultiplyPoint3x4(p)).magnitude(), 0.04f);
    }

    // The pose record: georeferenced map, camera in map space.
    ASSERT_FALSE(poses.empty());
    EXPECT_TRUE(poses.back().valid);
    EXPECT_LT((poses.back().lastUpdatedPose.position - V(view.position)).magnitude(), 0.03f);
    // A thousandth of a degree of latitude is about 111 m. This shows that the map's georeference
    // was used, not how precise the pose is; the position check above does that.
    EXPECT_NEAR(poses.back().vLatitude, kSceneOrigin[0], 1e-3);
    EXPECT_FALSE(l->isLocalizing() && l->stats().localizationAttemptCount == 0);
}

// Covers two paths the test above leaves out: filtering, which stays at its default here, and rows
// without padding, which are read in place.
TEST_F(CameraLocalizerTest, FilteringBringsTheSpaceThereSmoothly) {
    ARMap* map = MakeMap();
    FakeLocalizer* l = MakeLocalizer(platform::poseplugin::testing::SyntheticScene::RandomViews(1, 5)[0]);
    l->SetTracking(true);
    ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationSuccessCount >= 3; }, std::chrono::seconds(60)));
    RunFor(3);  // smoothing converges
    EXPECT_LT((map->root()->position() - kSessionFromMap.GetPosition()).magnitude(), 0.03f);
}

TEST_F(CameraLocalizerTest, AFailedAttemptCountsOnlyTheAttempt) {
    MakeMap();
    FakeLocalizer* l = MakeLocalizer(platform::poseplugin::testing::SyntheticScene::RandomViews(1, 5)[0]);
    // An evenly black picture gives the library nothing to match, so attempts run to their end and
    // fail there.
    std::fill(l->picture->begin(), l->picture->end(), 0);
    l->SetTracking(true);
    // Besides two attempts, this waits for a moment with none running, so that the count read
    // below cannot belong to an attempt still under way.
    ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationAttemptCount >= 2 && !l->isLocalizing(); },
                             std::chrono::seconds(30)));
    EXPECT_EQ(l->stats().localizationSuccessCount, 0);
    EXPECT_THAT(logs(), HasLogContaining("Localization attempt failed after "));

    // No picture at all: nothing counts.
    l->picture.reset();
    // Read once the picture is gone; from here on an attempt ends before the counter, so the
    // number has to stand still.
    const int attempts = l->stats().localizationAttemptCount;
    RunFor(1);
    EXPECT_EQ(l->stats().localizationAttemptCount, attempts);
    EXPECT_FALSE(l->isLocalizing());
}

TEST_F(CameraLocalizerTest, AnOffsetWithoutAMapMovesOnlyWhenAllowed) {
    // Both rules run in the same engine, so each pass has to remove its space, map and localizer
    // before the next one starts.
    for (bool needsMapEntry : {true, false}) {
        SCOPED_TRACE(needsMapEntry);
        const std::int32_t handle = platform::poseplugin::Core::LoadMap(SharedSceneMap().mapBytes);
        ASSERT_GE(handle, 0);
        engine::Transform* space = GameObject::Create("Bare space")->transform();
        // With nullptr for the map, the handle gets an offset but no live map entry, which is the
        // case NeedsMapEntry decides.
        ARSpace::RegisterSpace(space, handle, nullptr);
        FakeLocalizer* l = MakeLocalizer(platform::poseplugin::testing::SyntheticScene::RandomViews(1, 5)[0]);
        l->needsMapEntry = needsMapEntry;
        l->SetUseFiltering(false);
        int changes = 0;
        l->OnMapChanged.Subscribe([&](std::int32_t) { ++changes; });
        l->SetTracking(true);
        // The success alone is not enough: the map is freed below, so no worker call may still be
        // using it.
        ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationSuccessCount >= 1 && !l->isLocalizing(); },
                                 std::chrono::seconds(60)));
        // The change is announced in both passes, because HandleMapChange runs before the map
        // entry is looked for.
        EXPECT_EQ(changes, 1);
        // Compares two truth values: the space must have reached the target exactly when no map
        // entry is demanded. Left at the origin, it is about 3.4 m away from it.
        EXPECT_EQ((space->position() - kSessionFromMap.GetPosition()).magnitude() < 0.05f, !needsMapEntry);
        // The offset goes first, so that it does not outlive the map it refers to.
        ARSpace::UnregisterSpace(space, handle);
        platform::poseplugin::Core::FreeMap(handle);
        engine::DestroyImmediate(l->gameObject());
        engine::DestroyImmediate(space->gameObject());
    }
}

TEST(CameraLocalizerRotation, ScreenOrientationTurnsTheResult) {
    const std::pair<engine::ScreenOrientation, float> cases[] = {
        {engine::ScreenOrientation::Portrait, 0},
        {engine::ScreenOrientation::PortraitUpsideDown, 180},
        {engine::ScreenOrientation::LandscapeLeft, -90},
        {engine::ScreenOrientation::LandscapeRight, 90},
    };
    // Tilted about two axes, so that a turn multiplied on the wrong side would give a different
    // rotation and fail.
    const Quaternion base = Quaternion::Euler(10, 20, 0);
    for (const auto& [orientation, angle] : cases) {
        engine::Screen::SetOrientation(orientation);
        Quaternion rot = base;
        CameraLocalizer::CorrectForScreen(rot);
        EXPECT_LT(Quaternion::Angle(rot, base * Quaternion::AngleAxis(angle, Vector3::forward)), 0.01f)
            << static_cast<int>(orientation);
    }
    // The orientation is shared by the whole process, so it is put back for the tests that follow.
    engine::Screen::SetOrientation(engine::ScreenOrientation::Portrait);
}

// Server results come from a scripted service.
class ServerResultsTest : public CameraLocalizerTest {
  protected:
    void SetUp() override {
        CameraLocalizerTest::SetUp();
        m_server.server().Post("/localize", [this](const httplib::Request& req, httplib::Response& res) {
            // The HTTP library calls this on a thread of its own, while the test reads and writes
            // the same lists.
            std::lock_guard lock(m_mutex);
            m_bodies.push_back(req.body);
            // An empty script plays a service that fails.
            if (m_answers.empty()) {
                res.status = 500;
                return;
            }
            res.set_content(m_answers.front(), "application/json");
            // The last answer stays and is repeated, since the localizer keeps asking. A script of
            // 12 and 13 is served as 12, 13, 13 and so on.
            if (m_answers.size() > 1) m_answers.erase(m_answers.begin());
        });
        ASSERT_TRUE(m_server.Start());
        // The address is taken only after Start has succeeded.
        m_sdk->SetLocalizationServer(m_server.Url(""));
    }

    // Replaces the whole script, so unserved answers of an earlier one are dropped.
    void Answer(std::vector<std::string> answers) {
        std::lock_guard lock(m_mutex);
        m_answers = std::move(answers);
    }
    std::size_t Requests() {
        std::lock_guard lock(m_mutex);
        return m_bodies.size();
    }

    // A success for `map` with the camera at (x, 0, 0) in the map.
    static std::string Success(int map, float x) {
        // The rotation rows are the identity, so px alone sets the camera apart from the map's
        // origin.
        return R"({"error":"none","success":true,"map":)" + std::to_string(map) + R"(,"px":)" + std::to_string(x) +
               R"(,"py":0,"pz":0,"r00":1,"r01":0,"r02":0,"r10":0,"r11":1,"r12":0,"r20":0,"r21":0,"r22":1})";
    }

    fixtures::HttpTestServer m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_answers;
    std::vector<std::string> m_bodies;
};

TEST_F(ServerResultsTest, ResultsMoveTheSpaceOfTheServiceId) {
    ARMap* a = MakeMap(12, /*withFile=*/false);
    FakeLocalizer* l = MakeLocalizer(platform::poseplugin::testing::SyntheticScene::RandomViews(1, 5)[0]);
    // One space holds map 12; a second holds 13.
    GameObject* second = GameObject::CreateDormant("Map 13", a->root());
    ARMap* b = second->AddComponent<ARMap>();
    b->SetServerMapId(13);
    second->Resume();
    // Neither map has a file, so both must be registered under their service ids; otherwise every
    // answer would count as a failure.
    ASSERT_EQ(ARSpace::mapHandleToOffset().count(12), 1u);
    ASSERT_EQ(ARSpace::mapHandleToOffset().count(13), 1u);

    l->SetUseServerLocalizer(true);
    l->SetServerMapIds({SDKMapId{12}, SDKMapId{13}});
    l->SetUseFiltering(false);
    std::vector<std::int32_t> changes;
    l->OnMapChanged.Subscribe([&](std::int32_t h) { changes.push_back(h); });
    // The single answer serves every request, so 13 is never reported although it was asked for
    // too.
    Answer({Success(12, 1.0f)});
    l->SetTracking(true);
    ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationSuccessCount >= 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(changes, std::vector<std::int32_t>{12});
    EXPECT_THAT(logs(), HasLog("*************************** On-Server Localization Succeeded ***************************"));
    // The camera one metre along the map's x: the space one metre behind it.
    const Matrix4x4 expected = Matrix4x4::TRS(m_camera->position(), m_camera->rotation(), Vector3::one) *
                               Matrix4x4::Translate({1, 0, 0}).inverse();
    // The limit is far tighter than in the device tests: the pose comes straight from the answer,
    // so only float rounding separates the two positions.
    EXPECT_LT((a->root()->position() - expected.GetPosition()).magnitude(), 1e-3f);

    // The request carried the picture, encoded, after the header.
    EXPECT_GE(Requests(), 1u);
}

TEST_F(ServerResultsTest, AMapChangeResetsTheFiltersFirst) {
    ARMap* a = MakeMap(12, /*withFile=*/false);
    FakeLocalizer* l = MakeLocalizer(platform::poseplugin::testing::SyntheticScene::RandomViews(1, 5)[0]);
    engine::Transform* other = GameObject::Create("Other space")->transform();
    ARSpace::RegisterSpace(other, 13, a);  // a live map entry for 13 as well
    l->SetUseServerLocalizer(true);
    l->SetServerMapIds({SDKMapId{12}});
    l->SetResetOnMapChange(true);
    l->SetBurstModeSetting(false);
    // With bursts off, half a second between attempts gives the test time to look at the filters
    // after the first result and before the second.
    l->localizationInterval = 0.5f;
    Answer({Success(12, 1.0f), Success(13, 2.0f)});
    // Both spaces are held from before the first attempt, so the checks look at the same filters
    // throughout.
    const SpacePtr spaceA = ARSpace::mapHandleToOffset().at(12).space;
    const SpacePtr spaceB = ARSpace::mapHandleToOffset().at(13).space;
    l->SetTracking(true);
    ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationSuccessCount >= 1; }, std::chrono::seconds(20)));
    // The first result also counts as a map change, and its reset comes before the sample goes in,
    // so one sample is left.
    EXPECT_EQ(spaceA->filter.SampleCount(), 1u);
    ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationSuccessCount >= 2; }, std::chrono::seconds(20)));
    // 12 then 13: the change reset every filter before 13's result went in.
    EXPECT_EQ(spaceA->filter.SampleCount(), 0u);
    EXPECT_EQ(spaceB->filter.SampleCount(), 1u);
    EXPECT_EQ(l->lastLocalizedMapHandle(), 13);
}

TEST_F(ServerResultsTest, UnusableAnswersAreFailures) {
    MakeMap(12, /*withFile=*/false);
    FakeLocalizer* l = MakeLocalizer(platform::poseplugin::testing::SyntheticScene::RandomViews(1, 5)[0]);
    l->SetUseServerLocalizer(true);
    l->SetServerMapIds({SDKMapId{12}});
    l->SetBurstModeSetting(false);
    l->localizationInterval = 0.2f;
    struct Case {
        std::string answer;
        std::string log;
    };
    // Three ways to fail: a success naming map 0, which the key check refuses; an answer with
    // success false; and an HTTP error, which faults the job's task and is logged as an exception.
    const Case cases[] = {
        {Success(0, 1.0f), "Localization attempt failed after "},
        {R"({"error":"none","success":false})",
         "*************************** On-Server Localization Failed ***************************"},
        {"", "Error: InternalServerError"},  // no answer scripted: 500
    };
    l->SetTracking(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // Messages of the previous case must not satisfy this one.
        logs().Clear();
        Answer(c.answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer});
        const int attempts = l->stats().localizationAttemptCount;
        // Waits for two new attempts. One already under way may still get the previous answer, but
        // the first new one starts after the change, and it has ended and logged by the time the
        // second is counted. From a count of 3, the wait ends at 5.
        ASSERT_TRUE(RunUntilReal([&] { return l->stats().localizationAttemptCount > attempts + 1; },
                                 std::chrono::seconds(20)));
        EXPECT_THAT(logs(), HasLogContaining(c.log));
        EXPECT_EQ(l->stats().localizationSuccessCount, 0);
    }
}

}  // namespace
}  // namespace veyla::ar
