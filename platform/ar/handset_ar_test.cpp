/*
 * Runs the handset AR engine and its session against a simulated handset, and checks them against
 * what the simulator itself knows: its camera models, pictures, poses and world geometry. A test
 * installs a handset first and then creates the session, because installation, permission and
 * tracking all depend on that handset. Results appear in the session's frame after Update, so time
 * is stepped and the session updated in turn until the expected state is reached. Positions from
 * the session are in session space and have to be brought into world space before they are
 * compared with the simulator's.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ar/ar_device.h"
#include "platform/ar/ar_test_fixture.h"
#include "platform/ar/handset_ar_background.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace platform::ar {
namespace {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

// Adds to the AR fixture the two steps that most session tests begin with: a resumed session, then
// updates until it tracks.
class HandsetAr : public testing::ArFixture {
  protected:
    // The default configuration looks for both horizontal and vertical planes, which the plane
    // test relies on. The display geometry must be set for screen points to mean anything in hit
    // tests. The caller has to hold the returned pointer, since Current gives just a raw one.
    std::shared_ptr<HandsetArSession> Running() {
        auto session = HandsetArSession::Create();
        session->Configure({});
        session->Resume();
        session->SetDisplayGeometry(engine::Screen::width(), engine::Screen::height());
        return session;
    }
    // The session is updated inside the condition because its frame does not change by time
    // passing alone; without that call the state would stay as it was and the wait would run out.
    bool RunUntilTracking(HandsetArSession& s) {
        return RunUntil(
            [&] {
                s.Update();
                return s.frame().trackingState() == HandsetArTrackingState::Tracking;
            },
            5);
    }
};

// Gives the error code of the exception the call throws; exceptions of other types pass through.
// If nothing is thrown, the failure is recorded before the return, so a test that expects
// SessionNotRunning still fails although the value matches.
HandsetArError ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HandsetArException& e) {
        return e.error();
    }
    ADD_FAILURE() << "no HandsetArException";
    return HandsetArError::SessionNotRunning;
}

TEST_F(HandsetAr, AbilityAndServiceInstallation) {
    sim::HandsetConfig config = Config();
    config.handsetAr.supported = false;
    Install(config);
    EXPECT_FALSE(HandsetArEngine::IsArEngineAvailable());
    EXPECT_FALSE(HandsetArEngine::SelectHandsetEngine());
    EXPECT_EQ(ErrorOf([] { HandsetArEngine::RequestInstall(true); }),
              HandsetArError::DeviceNotCompatible);

    // Installs: the first request sends the user to install it; when the
    // app is back, it is there.
    config.handsetAr = {true, false, false, sim::HandsetArInstall::Installs};
    // Changes to the local copy of the configuration have no effect until it is installed, so an
    // Install follows them here and in the loop below.
    Install(config);
    EXPECT_TRUE(HandsetArEngine::IsArEngineAvailable());
    EXPECT_TRUE(HandsetArEngine::SelectHandsetEngine());
    EXPECT_TRUE(HandsetArEngine::handsetEngineSelected());
    // This has to come before the prompted request: without a prompt the device reports a refusal
    // and leaves the service missing, while the prompted request marks it installed. After that,
    // even a request without a prompt answers Installed.
    EXPECT_EQ(ErrorOf([] { HandsetArEngine::RequestInstall(false); }),
              HandsetArError::UserDeclinedInstallation);
    EXPECT_EQ(HandsetArEngine::RequestInstall(true), HandsetArInstallStatus::InstallRequested);
    EXPECT_EQ(HandsetArEngine::RequestInstall(false), HandsetArInstallStatus::Installed);

    struct Case {
        sim::HandsetArInstall install;
        HandsetArError error;
    } cases[] = {
        {sim::HandsetArInstall::UserDeclines, HandsetArError::UserDeclinedInstallation},
        {sim::HandsetArInstall::NetworkUnavailable, HandsetArError::ServerConnectionTimeout},
        {sim::HandsetArInstall::DeviceNotCompatible, HandsetArError::DeviceNotCompatible},
        {sim::HandsetArInstall::SystemNotCompatible, HandsetArError::SystemVersionNotCompatible}};
    // The handset is installed anew for each outcome, so the service is missing again and the
    // device gets as far as its install setting. An unavailable network reaches the app as a
    // connection timeout.
    for (const Case& c : cases) {
        config.handsetAr = {true, false, false, c.install};
        Install(config);
        EXPECT_EQ(ErrorOf([] { HandsetArEngine::RequestInstall(true); }), c.error);
    }
}

TEST_F(HandsetAr, SessionCreationFailsForEachMissingPiece) {
    sim::HandsetConfig config = Config();
    config.handsetAr.serviceInstalled = false;
    Install(config);
    EXPECT_EQ(ErrorOf([] { HandsetArSession::Create(); }), HandsetArError::ServiceNotInstalled);
    // The service is put back before it is marked outdated, so that one thing is wrong at a time
    // and the error can be told apart from the previous one.
    config.handsetAr.serviceInstalled = true;
    config.handsetAr.serviceOutdated = true;
    Install(config);
    EXPECT_EQ(ErrorOf([] { HandsetArSession::Create(); }), HandsetArError::ServiceTooOld);
    Install();
    android::Permission::SetPolicy({{}, false});
    EXPECT_EQ(ErrorOf([] { HandsetArSession::Create(); }), HandsetArError::CameraPermissionDenied);
    android::Permission::SetPolicy({{android::kCamera}, false});
    auto session = HandsetArSession::Create();
    EXPECT_EQ(HandsetArSession::Current(), session.get());
    EXPECT_EQ(ErrorOf([&] { session->Configure({.enableDepth = true}); }),
              HandsetArError::ConfigurationNotSupported);
    EXPECT_EQ(ErrorOf([&] { session->Configure({.frontCamera = true}); }),
              HandsetArError::ConfigurationNotSupported);
    // The refused request for depth must not have been stored; the default configuration is still
    // in force.
    EXPECT_FALSE(session->config().enableDepth);
    session->Configure({.enableMask = true});
    EXPECT_TRUE(session->config().enableMask);
}

TEST_F(HandsetAr, FrameTrackingStateFollowsTheSessionAndIsReportedThroughPendingTasks) {
    Install();
    auto session = Running();
    std::vector<HandsetArTrackingState> reported;
    session->trackingStateChanged().Subscribe(
        [&](HandsetArTrackingState s) { reported.push_back(s); });
    EXPECT_EQ(session->status(), HandsetArSessionStatus::Running);
    // Resume starts the device, but it reports no tracking until its initialization time has
    // passed, which the frame shows as Paused although the session's status is Running.
    EXPECT_EQ(session->frame().trackingState(), HandsetArTrackingState::Paused);  // initializing
    ASSERT_TRUE(RunUntilTracking(*session));
    EXPECT_TRUE(reported.empty());  // only delivered when the app runs the engine's tasks
    HandsetArEngine::RunPendingTasks();
    EXPECT_THAT(reported, ::testing::ElementsAre(HandsetArTrackingState::Tracking));

    session->Pause();
    EXPECT_EQ(session->frame().trackingState(), HandsetArTrackingState::Paused);
    EXPECT_FALSE(session->frame().AcquireCameraImageBytes().isAvailable);
    // The pose is kept from before the resume to show that pausing does not move the session's
    // origin. Starting the device afresh would set a new origin at the handset.
    const Pose before = session->frame().cameraPose();
    session->Resume();
    ASSERT_TRUE(RunUntilTracking(*session));
    EXPECT_NEAR((session->frame().cameraPose().position - before.position).magnitude(), 0,
                1e-5);  // same space

    // The camera permission taken away: resuming fails.
    session->Pause();
    android::Permission::SetPolicy({{}, false});
    EXPECT_EQ(ErrorOf([&] { session->Resume(); }), HandsetArError::CameraPermissionDenied);
    android::Permission::SetPolicy({{android::kCamera}, false});
    // The refused attempt must leave the session paused and able to resume once the permission is
    // back.
    session->Resume();
    session->Stop();
    EXPECT_EQ(session->frame().trackingState(), HandsetArTrackingState::Stopped);
    EXPECT_EQ(HandsetArSession::Current(), nullptr);
    // Stop is final for a session, although the device beneath it can be started again.
    EXPECT_EQ(ErrorOf([&] { session->Resume(); }), HandsetArError::SessionNotRunning);
}

// The intrinsics an app reads off the projection matrix and the image
// intrinsics (with the engine's conventions) are those of the pictures.
TEST_F(HandsetAr, IntrinsicsFromTheProjectionMatrixAndTheImageIntrinsics) {
    Install();
    auto session = Running();
    ASSERT_TRUE(RunUntilTracking(*session));
    const HandsetArCameraImageBytes cpu = session->frame().AcquireCameraImageBytes();
    ASSERT_TRUE(cpu.isAvailable);
    EXPECT_EQ(cpu.width(), 160);
    // Rows carry 16 bytes of padding, so row r of the luminance plane begins at r * 176 and not at
    // r * 160.
    EXPECT_EQ(cpu.yRowStride(), 160 + 16);
    const sim::CameraModel cpuModel = m_handset->CameraFor(160, 120);
    const auto frame = m_handset->LatestFrame(cpuModel);
    EXPECT_TRUE(std::equal(frame->luminance.begin(), frame->luminance.end(), cpu.y()));

    const engine::Matrix4x4 p = session->frame().GetProjectionMatrix(0.1f, 100);
    const float w = static_cast<float>(cpu.width()), h = static_cast<float>(cpu.height());
    // Undoes the matrix layout: fx = P(1,1) * W / 2 and ox = (P(1,2) + 1) * W / 2. With W = 160,
    // an entry P(1,2) of 0 gives ox = 80, the middle of the picture.
    EXPECT_NEAR(p(1, 1) * w / 2, cpuModel.fx, 1e-3);
    EXPECT_NEAR((p(1, 2) + 1) * w / 2, cpuModel.ox, 1e-3);
    EXPECT_NEAR((p(0, 2) + 1) * h / 2, cpuModel.oy, 1e-3);

    const HandsetArCameraImageBytes preview = session->frame().AcquirePreviewImageBytes();
    EXPECT_EQ(preview.width(), 320);  // the largest picture
    const HandsetArImageIntrinsics k = session->frame().GetImageIntrinsics();
    const sim::CameraModel previewModel = m_handset->CameraFor(320, 240);
    // Puts the values in the order fx, fy, ox, oy. The principal point is given row first, so its
    // y is ox and its x is oy.
    const float asUsed[4] = {k.focalLength.x, k.focalLength.y, k.principalPoint.y,
                             k.principalPoint.x};
    EXPECT_FLOAT_EQ(asUsed[0], static_cast<float>(previewModel.fx));
    EXPECT_FLOAT_EQ(asUsed[1], static_cast<float>(previewModel.fy));
    EXPECT_FLOAT_EQ(asUsed[2], static_cast<float>(previewModel.ox));
    EXPECT_FLOAT_EQ(asUsed[3], static_cast<float>(previewModel.oy));

    session->Pause();
    EXPECT_EQ(ErrorOf([&] { session->frame().AcquirePreviewImageBytes(); }),
              HandsetArError::NotYetAvailable);
}

TEST_F(HandsetAr, PlanesAndFrameHitTestsLandWhereTheGeometrySays) {
    Install();
    auto session = Running();
    ASSERT_TRUE(RunUntilTracking(*session));
    // Tracking has just begun, and a surface must be seen for the plane detection time before it
    // is reported, so there is nothing to hit yet.
    EXPECT_TRUE(session->GetAllPlanes().empty());
    const Vector2 centre(engine::Screen::width() / 2.0f, engine::Screen::height() / 2.0f);
    EXPECT_TRUE(session->frame().HitTest(centre.x, centre.y).empty());
    ASSERT_TRUE(RunUntil(
        [&] {
            session->Update();
            return !session->GetAllPlanes().empty();
        },
        3));
    // New planes start as small patches; the extra time lets them grow so that the ray through the
    // screen's centre can land inside a boundary.
    RunFor(2.0);
    session->Update();
    bool floor = false;
    // Heights are measured from where the handset was when the session started, so a floor 1.5 m
    // beneath that point has its centre at y = -1.5.
    for (const HandsetArPlane& p : session->GetAllPlanes())
        floor |= p.type == HandsetArPlane::Type::HorizontalUpward &&
                 std::abs(p.plane.centre().y + 1.5f) < 1e-3f;
    EXPECT_TRUE(floor);

    const auto hits = session->frame().HitTest(centre.x, centre.y);
    ASSERT_FALSE(hits.empty());
    const Pose toWorld = ArDevice::Current()->sessionToWorld();
    // The true pose is taken at the latest picture's time, not at the present moment, because the
    // frame's camera pose belongs to that picture.
    const sim::Pose cam = m_handset->PoseAt(m_handset->FrameTime(m_handset->latestFrameIndex()));
    const Vector3 ray = session->frame().displayTransform().ScreenRay(centre);
    const auto truth = m_handset->world().Raycast(cam.position, cam.TransformDirection(ray));
    ASSERT_TRUE(truth);
    EXPECT_NEAR((toWorld.TransformPoint(hits[0].hitPose.position) - truth->point).magnitude(), 0,
                2e-3);
    EXPECT_NEAR(hits[0].distance, truth->distance, 2e-3);
}

TEST_F(HandsetAr, BackgroundDrivesTheCameraAndTheCameraTextureFollowsThePictures) {
    Install();
    auto session = Running();
    session->ChooseCameraTexture();
    auto* go = engine::GameObject::Create("AR Camera");
    auto* cam = go->AddComponent<engine::Camera>();
    cam->SetTargetTexture(
        engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height(), 16));
    go->AddComponent<HandsetArBackground>();
    ASSERT_TRUE(RunUntilTracking(*session));
    // Holding the handset still gives successive pictures the same pose. The AR camera and the
    // session's frame can then be compared even if they were refreshed at different points of a
    // step.
    m_handset->HoldAt({{1, 1.4f, 1}, Quaternion::Euler(20, 40, 0)});
    Step();
    session->Update();
    Step();
    session->Update();
    const Pose display = session->frame().displayPose();
    EXPECT_NEAR((go->transform()->position() - display.position).magnitude(), 0, 1e-5);
    EXPECT_NEAR(Quaternion::Angle(go->transform()->rotation(), display.rotation), 0, 0.01);
    EXPECT_EQ(cam->clearFlags(), engine::CameraClearFlags::Depth);
    ASSERT_TRUE(session->cameraTexture());
    EXPECT_EQ(session->cameraTexture()->width(), 160);
    // The texture's bottom row is the picture's bottom row.
    const auto frame = m_handset->LatestFrame(m_handset->CameraFor(160, 120));
    const engine::Color32 px = session->cameraTexture()->GetPixel32(7, 0);
    // Texture row 0 is the bottom, while picture row 0 is the top, so the matching picture row is
    // 119 of 120. Pixel 7 there starts at byte (119 * 160 + 7) * 3 = 57141.
    const std::uint8_t* src = frame->rgb.data() + (static_cast<size_t>(119) * 160 + 7) * 3;
    EXPECT_EQ(px.r, src[0]);
    EXPECT_EQ(px.g, src[1]);
    session->Stop();
    Step();
    // Once the session has stopped there is no picture to keep behind the scene, and the next step
    // must give the camera its colour clear back.
    EXPECT_EQ(cam->clearFlags(), engine::CameraClearFlags::SolidColor);
}

}  // namespace
}  // namespace platform::ar
