#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ar/ar_camera_background.h"
#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_hit_tester.h"
#include "platform/ar/ar_plane_manager.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/ar/ar_test_fixture.h"
#include "platform/engine/application.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"
#include "testing/log_capture.h"

namespace platform::ar {
namespace {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;
using ::testing::ElementsAre;

// An AR rig as the apps build it: a session, and an origin holding the
// plane manager and hit tester with the AR camera as its child.
class ArFramework : public testing::ArFixture {
  protected:
    void MakeRig(bool background = false) {
        m_sessionObject = engine::GameObject::Create("AR Session");
        m_session = m_sessionObject->AddComponent<ArSession>();
        auto* origin = engine::GameObject::Create("AR Session Origin");
        m_origin = origin->AddComponent<ArSessionOrigin>();
        m_planes = origin->AddComponent<ArPlaneManager>();
        m_hits = origin->AddComponent<ArHitTester>();
        auto* cam = engine::GameObject::Create("AR Camera", origin->transform());
        cam->SetTag("MainCamera");
        m_camera = cam->AddComponent<engine::Camera>();
        m_camera->SetTargetTexture(
            engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height(), 16));
        m_manager = cam->AddComponent<ArCameraManager>();
        if (background)
            cam->AddComponent<ArCameraBackground>();
        cam->AddComponent<ArPoseDriver>();
    }

    bool RunUntilTracking() {
        return RunUntil([] { return ArSession::state() == ArSessionState::SessionTracking; }, 5);
    }

    // Where a ray through the screen point truly meets the world, from the
    // handset's true camera.
    std::optional<Vector3> TrueHit(const Vector2& screen) {
        const DisplayTransform d = m_manager->displayTransform();
        const sim::Pose cam =
            m_handset->PoseAt(m_handset->FrameTime(m_handset->latestFrameIndex()));
        const auto hit =
            m_handset->world().Raycast(cam.position, cam.TransformDirection(d.ScreenRay(screen)));
        if (!hit)
            return std::nullopt;
        return hit->point;
    }

    engine::GameObject* m_sessionObject = nullptr;
    ArSession* m_session = nullptr;
    ArSessionOrigin* m_origin = nullptr;
    ArPlaneManager* m_planes = nullptr;
    ArHitTester* m_hits = nullptr;
    engine::Camera* m_camera = nullptr;
    ArCameraManager* m_manager = nullptr;
};

engine::Routine Check(bool* done) {
    co_await ArSession::CheckAvailability();
    *done = true;
}

TEST_F(ArFramework, AvailabilityCheckAnswersInALaterFrame) {
    struct Case {
        bool handset, supported;
        ArSessionState answer;
    } cases[] = {{true, true, ArSessionState::Ready},
                 {true, false, ArSessionState::Unsupported},
                 {false, false, ArSessionState::Unsupported}};
    for (const Case& c : cases) {
        engine::Engine::Get().Reset();
        if (c.handset) {
            sim::HandsetConfig config = Config();
            config.arFrameworkSupported = c.supported;
            Install(config);
        }
        std::vector<ArSessionState> seen;
        ArSession::stateChanged().Subscribe(
            [&](const ArSessionStateChangedEventArgs& e) { seen.push_back(e.state); });
        bool done = false;
        auto* host = engine::GameObject::Create("host")->AddComponent<ArSessionOrigin>();
        host->StartCoroutine(Check(&done));
        EXPECT_EQ(ArSession::state(), ArSessionState::CheckingAvailability);
        EXPECT_FALSE(done);
        Step();
        EXPECT_TRUE(done);
        EXPECT_THAT(seen, ElementsAre(ArSessionState::CheckingAvailability, c.answer));
    }
}

TEST_F(ArFramework, TrackingStartsAfterAShortInitialization) {
    Install();
    std::vector<ArSessionState> seen;
    const auto token = ArSession::stateChanged().Subscribe(
        [&](const ArSessionStateChangedEventArgs& e) { seen.push_back(e.state); });
    MakeRig();
    Step();
    EXPECT_EQ(ArSession::state(), ArSessionState::SessionInitializing);
    EXPECT_EQ(ArSession::trackingState(), TrackingState::None);
    EXPECT_EQ(ArSession::notTrackingReason(), NotTrackingReason::Initializing);
    const double start = engine::Time::time();
    ASSERT_TRUE(RunUntilTracking());
    EXPECT_NEAR(engine::Time::time() - start, m_handset->config().tracking.initializationTime,
                0.05);
    EXPECT_EQ(ArSession::trackingState(), TrackingState::Tracking);
    EXPECT_THAT(seen,
                ElementsAre(ArSessionState::CheckingAvailability, ArSessionState::Ready,
                            ArSessionState::SessionInitializing, ArSessionState::SessionTracking));

    // A covered lens loses tracking; uncovered, it comes back.
    m_handset->SetCameraCovered(true);
    Step();
    EXPECT_EQ(ArSession::state(), ArSessionState::SessionInitializing);
    EXPECT_EQ(ArSession::trackingState(), TrackingState::Limited);
    m_handset->SetCameraCovered(false);
    ASSERT_TRUE(RunUntilTracking());

    // Disabled, the session pauses; enabled again, it resumes.
    m_session->SetEnabled(false);
    EXPECT_EQ(ArSession::state(), ArSessionState::Ready);
    EXPECT_EQ(ArSession::trackingState(), TrackingState::None);
    CpuImage image;
    EXPECT_FALSE(m_manager->TryAcquireLatestCpuImage(image));
    m_session->SetEnabled(true);
    Step();
    EXPECT_EQ(ArSession::state(), ArSessionState::SessionInitializing);
    ASSERT_TRUE(RunUntilTracking());

    // The app going to the background pauses the session too.
    engine::Application::SetPaused(true);
    Step();
    EXPECT_NE(ArSession::trackingState(), TrackingState::Tracking);
    engine::Application::SetPaused(false);
    ASSERT_TRUE(RunUntilTracking());
    ArSession::stateChanged().Unsubscribe(token);
}

TEST_F(ArFramework, SessionSpaceStartsAtTheCamerasPoseWhenTheSessionStarts) {
    Install();
    MakeRig();
    ASSERT_TRUE(RunUntilTracking());
    const engine::Transform* cam = m_camera->transform();
    // At the start the camera sits at the session origin, its heading
    // along +Z and its tilt kept (session space stays level).
    EXPECT_NEAR(cam->localPosition().magnitude(), 0, 1e-5);
    EXPECT_NEAR(Quaternion::Angle(cam->localRotation(), Quaternion::Euler(35, 0, 0)), 0, 0.01);

    // Moving the handset moves the camera by the same amount in the
    // session's frame: turned by the starting heading.
    const sim::Pose moved{{1.5f, 1.2f, 2.0f}, Quaternion::Euler(10, 80, 0)};
    m_handset->HoldAt(moved);
    Step();
    const Quaternion heading = Quaternion::Euler(0, 20, 0);
    const Vector3 expected = Quaternion::Inverse(heading) * (moved.position - kStart.position);
    EXPECT_NEAR((cam->localPosition() - expected).magnitude(), 0, 1e-4);
    EXPECT_NEAR(Quaternion::Angle(cam->localRotation(), Quaternion::Euler(10, 60, 0)), 0, 0.01);
    EXPECT_NEAR((ArDevice::Current()->sessionToWorld().position - kStart.position).magnitude(), 0,
                1e-5);

    // The origin places session space in the engine's world.
    m_origin->transform()->SetPositionAndRotation({10, 0, 0}, Quaternion::Euler(0, 90, 0));
    EXPECT_NEAR((cam->position() - (Vector3(10, 0, 0) + Quaternion::Euler(0, 90, 0) * expected))
                    .magnitude(),
                0, 1e-4);

    // A reset starts a new session space where the camera is now.
    m_session->Reset();
    ASSERT_TRUE(RunUntilTracking());
    EXPECT_NEAR(cam->localPosition().magnitude(), 0, 1e-5);
    EXPECT_NEAR(Quaternion::Angle(cam->localRotation(), Quaternion::Euler(10, 0, 0)), 0, 0.01);
}

TEST_F(ArFramework, PlanesAreFoundAfterAboutASecondOfTrackingAndGrow) {
    Install();
    MakeRig();
    m_planes->SetRequestedDetectionMode(PlaneDetectionMode::Horizontal);
    std::vector<ArPlanesChangedEventArgs> events;
    m_planes->planesChanged.Subscribe(
        [&](const ArPlanesChangedEventArgs& e) { events.push_back(e); });
    ASSERT_TRUE(RunUntilTracking());
    const double tracking = engine::Time::time();
    ASSERT_TRUE(RunUntil([&] { return m_planes->trackablesCount() > 0; }, 5));
    const double found = engine::Time::time() - tracking;
    EXPECT_GT(found, 0.9);
    EXPECT_LT(found, 1.3);
    ASSERT_FALSE(events.empty());
    ASSERT_FALSE(events[0].added.empty());

    // The floor: level, 1.5 m below the session's origin (the camera's
    // height when the session started).
    const ArPlane* floor = nullptr;
    for (const ArPlane& p : m_planes->trackables()) {
        if (p.alignment == PlaneAlignment::HorizontalUp && std::abs(p.centre().y + 1.5f) < 1e-3f)
            floor = &p;
    }
    ASSERT_NE(floor, nullptr);
    EXPECT_NEAR(Vector3::Angle(floor->normal(), Vector3::up), 0, 0.01);
    const float firstSize = floor->size.x;
    EXPECT_LT(firstSize, 1.0f);
    const TrackableId id = floor->trackableId;
    RunFor(1.0);
    const auto grown = m_planes->GetPlane(id);
    ASSERT_TRUE(grown);
    EXPECT_GT(grown->size.x, firstSize + 0.5f);
    bool updated = false;
    for (const auto& e : events) {
        for (const ArPlane& p : e.updated)
            updated |= p.trackableId == id;
    }
    EXPECT_TRUE(updated);

    // Horizontal planes only: the walls and the box's sides are not looked for.
    for (const ArPlane& p : m_planes->trackables())
        EXPECT_EQ(p.alignment, PlaneAlignment::HorizontalUp);
    m_planes->SetRequestedDetectionMode(PlaneDetectionMode::Both);
    ASSERT_TRUE(RunUntil(
        [&] {
            for (const ArPlane& p : m_planes->trackables()) {
                if (p.alignment == PlaneAlignment::Vertical)
                    return true;
            }
            return false;
        },
        3));
}

TEST_F(ArFramework, HitTestsLandOnTheFloorWhereTheGeometrySays) {
    Install();
    MakeRig();
    m_origin->transform()->SetPositionAndRotation({-2, 0.3f, 1}, Quaternion::Euler(0, -30, 0));
    ASSERT_TRUE(RunUntilTracking());
    const Vector2 centre(engine::Screen::width() / 2.0f, engine::Screen::height() / 2.0f);
    std::vector<ArHit> hits;
    EXPECT_FALSE(m_hits->Raycast(centre, hits));  // nothing found yet
    RunFor(3.0);
    const Pose sessionToWorld = ArDevice::Current()->sessionToWorld();
    const Pose originPose = m_origin->sessionToWorld();
    int landed = 0;
    for (const Vector2 screen : {centre, Vector2(40, 60), Vector2(150, 100), Vector2(90, 20)}) {
        const auto truth = TrueHit(screen);
        ASSERT_TRUE(truth);
        if (!m_hits->Raycast(screen, hits))
            continue;
        const ArHit& h = hits[0];
        // Session space → the real world through the session's start pose.
        const Vector3 world = sessionToWorld.TransformPoint(h.sessionPose.position);
        if (std::abs(truth->y) > 1e-3f)
            continue;  // the ray meets the box first
        ++landed;
        EXPECT_NEAR((world - *truth).magnitude(), 0, 2e-3) << screen.x << "," << screen.y;
        EXPECT_NEAR(
            (h.pose.position - originPose.TransformPoint(h.sessionPose.position)).magnitude(), 0,
            1e-4);
        EXPECT_NEAR(Vector3::Angle(h.pose.up(), originPose.rotation * Vector3::up), 0, 0.01);
        EXPECT_EQ(h.hitType, PlaneWithinPolygon);
    }
    EXPECT_GE(landed, 3);

    // A world ray straight down through the origin's frame hits the floor
    // 1.5 m below the session's start.
    ASSERT_TRUE(m_hits->Raycast(
        engine::Ray(originPose.TransformPoint({0, 0, 0.5f}), originPose.rotation * Vector3::down),
        hits));
    EXPECT_NEAR(hits[0].distance, 1.5f, 1e-3);
    // Far beyond the found part of the floor only the infinite plane is hit.
    const engine::Ray far(originPose.TransformPoint({0, 0, 40}),
                          originPose.rotation * Vector3::down);
    EXPECT_FALSE(m_hits->Raycast(far, hits));
    ASSERT_TRUE(m_hits->Raycast(far, hits, PlaneWithinInfinity));
    EXPECT_EQ(hits[0].hitType, PlaneWithinInfinity);
    // Planes are hit from the side they face only.
    EXPECT_FALSE(m_hits->Raycast(
        engine::Ray(originPose.TransformPoint({0, -3, 0.5f}), originPose.rotation * Vector3::up),
        hits, Planes));
}

TEST_F(ArFramework, CameraManagerGivesConfigurationsIntrinsicsPicturesAndFrames) {
    Install();
    MakeRig();
    EXPECT_THAT(m_manager->GetConfigurations(),
                ElementsAre(CameraConfiguration{160, 120, 30}, CameraConfiguration{320, 240, 30},
                            CameraConfiguration{256, 144, 30}));
    CameraIntrinsics k;
    EXPECT_FALSE(m_manager->TryGetIntrinsics(k));  // no session yet
    ASSERT_TRUE(RunUntilTracking());
    EXPECT_FALSE(m_manager->SetCurrentConfiguration({100, 100, 30}));
    EXPECT_THAT(logs(), testing_support::HasLogContaining("no configuration 100x100"));
    ASSERT_TRUE(m_manager->SetCurrentConfiguration({320, 240, 30}));
    ASSERT_TRUE(m_manager->TryGetIntrinsics(k));
    const sim::CameraModel model = m_handset->CameraFor(320, 240);
    EXPECT_FLOAT_EQ(k.focalLength.x, static_cast<float>(model.fx));
    EXPECT_FLOAT_EQ(k.principalPoint.y, static_cast<float>(model.oy));
    EXPECT_EQ(k.width, 320);

    CpuImage image;
    ASSERT_TRUE(m_manager->TryAcquireLatestCpuImage(image));
    ASSERT_EQ(image.planeCount(), 3);
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.GetPlane(0).rowStride, 320 + 16);
    EXPECT_EQ(image.GetPlane(1).pixelStride, 2);
    const auto frame = m_handset->LatestFrame(model);
    EXPECT_TRUE(std::equal(frame->luminance.begin(), frame->luminance.end(),
                           image.GetPlane(0).data.begin()));
    const auto rgb = image.Convert(CpuImage::OutputFormat::RGB24);
    ASSERT_EQ(rgb.size(), frame->rgb.size());
    double diff = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        diff += std::abs(rgb[i] - frame->rgb[i]);
    EXPECT_LT(diff / static_cast<double>(rgb.size()), 12);  // chroma is shared by 2 × 2 pixels
    EXPECT_EQ(image.Convert(CpuImage::OutputFormat::R8), frame->CompactLuminance());
    image.Dispose();
    EXPECT_FALSE(image.valid());

    // One event per camera frame: 30 a second.
    int frames = 0;
    double last = -1;
    m_manager->frameReceived.Subscribe([&](const ArCameraFrameEventArgs& e) {
        ++frames;
        EXPECT_GT(e.timestamp, last);
        last = e.timestamp;
    });
    RunFor(1.0);
    EXPECT_NEAR(frames, 30, 1);
}

// With the camera background and pose driver, a point of the room shows on
// the screen exactly where the AR camera renders its session-space twin, in
// portrait and in landscape.
TEST_F(ArFramework, VirtualContentLinesUpWithTheCameraPicture) {
    Install();
    MakeRig(true);
    ASSERT_TRUE(RunUntilTracking());
    for (const auto orientation :
         {engine::ScreenOrientation::Portrait, engine::ScreenOrientation::LandscapeLeft,
          engine::ScreenOrientation::LandscapeRight}) {
        engine::Screen::SetOrientation(orientation);
        m_camera->SetTargetTexture(
            engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height(), 16));
        Step();
        // A point of the room seen near the middle of the picture, so that
        // the screen shows it whatever the orientation.
        const auto config = *m_manager->currentConfiguration();
        const sim::CameraModel model = m_handset->CameraFor(config.width, config.height);
        const sim::Pose cam =
            m_handset->PoseAt(m_handset->FrameTime(m_handset->latestFrameIndex()));
        const auto seen = m_handset->world().Raycast(
            cam.position, cam.TransformDirection(model.Unproject(model.ox + 15, model.oy - 10)));
        ASSERT_TRUE(seen);
        const Vector3 corner = seen->point;
        const Pose sessionToWorld = ArDevice::Current()->sessionToWorld();
        const Vector3 sessionPoint = sessionToWorld.Inverse().TransformPoint(corner);
        const Vector3 worldPoint = m_origin->sessionToWorld().TransformPoint(sessionPoint);
        const Vector3 rendered = m_camera->WorldToScreenPoint(worldPoint);
        // Where the picture shows the point.
        const auto picture = model.Project(cam.InverseTransformPoint(corner));
        ASSERT_TRUE(picture);
        const Vector2 shown = m_manager->displayTransform().PictureToScreen(*picture);
        EXPECT_NEAR(rendered.x, shown.x, 0.05) << static_cast<int>(orientation);
        EXPECT_NEAR(rendered.y, shown.y, 0.05) << static_cast<int>(orientation);
        ASSERT_GE(shown.x, 0);
        ASSERT_LT(shown.x, engine::Screen::width());
        ASSERT_GE(shown.y, 0);
        ASSERT_LT(shown.y, engine::Screen::height());
        // The background drew the picture's pixel there.
        const auto frame = m_handset->LatestFrame(model);
        const int sx = static_cast<int>(shown.x), sy = static_cast<int>(shown.y);
        const Vector2 p = m_manager->displayTransform().ScreenToPicture({sx + 0.5f, sy + 0.5f});
        const int col = static_cast<int>(std::lround(p.x)),
                  row = static_cast<int>(std::lround(p.y));
        const std::uint8_t* px =
            frame->rgb.data() + (static_cast<size_t>(row) * model.width + col) * 3;
        const engine::Color32 got = m_camera->targetTexture()->GetPixel32(sx, sy);
        EXPECT_EQ(got.r, px[0]);
        EXPECT_EQ(got.g, px[1]);
        EXPECT_EQ(got.b, px[2]);
    }
}

}  // namespace
}  // namespace platform::ar

namespace platform::ar {
namespace {

// With a tracking error, the device reports where it believes it is and the
// planes where it believes them: a hit lies on the believed floor, within the
// drift and plane offset of the true point under the pixel, and content
// placed there still projects where the true point does after a walk.
TEST_F(ArFramework, ThePoseErrorMovesPosesAndPlanesAndHitsFollowWhatTheDeviceBelieves) {
    sim::HandsetConfig config = Config();
    config.tracking.drift = 0.01;  // 1 cm per metre walked
    config.tracking.planeNoise = 0.004;
    Install(config);
    const sim::Pose a = kStart;
    sim::Pose b = kStart;
    b.position = b.position + Vector3(0, 0, 1.0f);  // a metre ahead, the same view
    m_handset->SetTrajectory(sim::Trajectory({{0, a}, {5, a}, {7, b}, {30, b}}));
    MakeRig();
    ASSERT_TRUE(RunUntilTracking());
    RunFor(3.0);
    auto* device = dynamic_cast<SimArDevice*>(ArDevice::Current().get());
    ASSERT_NE(device, nullptr);
    EXPECT_NEAR(device->trackingError().magnitude(), 0, 1e-4);  // not walked yet
    std::vector<ArHit> hits;
    const Vector2 screen(engine::Screen::width() / 2.0f, engine::Screen::height() / 2.0f);
    ASSERT_TRUE(m_hits->Raycast(screen, hits)) << device->planes().size() << " planes, truth " << TrueHit(screen).value_or(Vector3(9,9,9)).y;
    const auto truth = TrueHit(screen);
    ASSERT_TRUE(truth);
    const Pose toWorld = device->sessionToWorld();
    const Vector3 placed = hits[0].pose.position;  // engine world = session space here
    const float atStart = (toWorld.TransformPoint(placed) - *truth).magnitude();
    EXPECT_GT(atStart, 1e-4f);  // the plane lies off the true floor
    EXPECT_LT(atStart, 0.004f / std::sin(10.0f * 3.14159f / 180) );

    RunFor(4.5);  // walked the metre
    EXPECT_NEAR(device->trackingError().magnitude(), 0.01, 1e-3);
    EXPECT_NEAR(std::abs(device->trackingError().y), 0, 1e-6);
    // The believed camera is off the true one by the drift.
    const sim::Pose cam = m_handset->PoseAt(m_handset->FrameTime(m_handset->latestFrameIndex()));
    const Vector3 believed = toWorld.TransformPoint(device->cameraPose().position);
    EXPECT_NEAR((believed - cam.position - device->trackingError()).magnitude(), 0, 1e-4);
    // The point placed before the walk, seen now: where the engine draws it
    // (from the believed camera) and where the true point is in the picture
    // (from the true camera) differ by the drift's share of a pixel or two.
    const Pose trueInSession = toWorld.Inverse() * Pose{cam.position, cam.rotation};
    m_camera->transform()->SetPositionAndRotation(trueInSession.position, trueInSession.rotation);
    const Vector3 inPicture = m_camera->WorldToScreenPoint(toWorld.Inverse().TransformPoint(*truth));
    m_camera->transform()->SetPositionAndRotation(device->cameraPose().position, device->cameraPose().rotation);
    const Vector3 drawn = m_camera->WorldToScreenPoint(placed);
    ASSERT_GT(inPicture.z, 0);
    const float off = (Vector2(drawn.x, drawn.y) - Vector2(inPicture.x, inPicture.y)).magnitude();
    EXPECT_GT(off, 0.05f);
    EXPECT_LT(off, 3.0f);
}

}  // namespace
}  // namespace platform::ar
