/*
 * Runs device queries and camera devices against a simulated handset, covering the permission
 * request, the device list, the preview, the limits of zoom and focus, and still photos. Preview
 * results come with simulated time: a test starts the camera, moves time on with Step or RunFor,
 * and only then reads the task or the texture. Expected pixels are not stored anywhere; they are
 * taken from the handset for the same pose and camera model and compared texel by texel.
 */
#include "platform/camera/media_device.h"

#include <gtest/gtest.h>

#include "platform/camera/camera_test_fixture.h"

namespace platform::camera {
namespace {

using DeviceCamera = testing::CameraFixture;

TEST_F(DeviceCamera, CameraPermissionIsAskedForWhenNotGranted) {
    // The first part of a policy lists the permissions already granted, the second is the answer a
    // request will get. atOnce tells whether the task is done before any step has run.
    struct Case {
        android::PermissionPolicy policy;
        PermissionStatus answer;
        bool atOnce;
    } cases[] = {{{{android::kCamera}, false}, PermissionStatus::Authorized, true},
                 {{{}, true}, PermissionStatus::Authorized, false},
                 {{{}, false}, PermissionStatus::Denied, false}};
    for (const Case& c : cases) {
        android::Permission::SetPolicy(c.policy);
        const auto task = MediaDeviceQuery::RequestCameraPermission();
        // Checked before Step on purpose: a permission already held gives a finished task, while a
        // question to the user is answered only by a later step.
        EXPECT_EQ(task.IsDone(), c.atOnce);
        Step();
        ASSERT_TRUE(task.IsDone());
        EXPECT_EQ(task.Result(), c.answer);
    }
}

TEST_F(DeviceCamera, QueriesListTheHandsetsDevices) {
    MediaDeviceQuery cameras;
    // Asserted rather than expected, because the lines below dereference current().
    ASSERT_EQ(cameras.count(), 2);
    EXPECT_EQ(cameras.current()->name(), "Back Camera");
    cameras.Advance();
    EXPECT_EQ(cameras.current()->name(), "Front Camera");
    EXPECT_TRUE(std::dynamic_pointer_cast<CameraDevice>(cameras.current())->frontFacing());
    // With two cameras the index goes 0, 1, 0: advancing past the last device starts again at the
    // first.
    cameras.Advance();
    EXPECT_EQ(cameras.current()->name(), "Back Camera");
    EXPECT_EQ(MediaDeviceQuery(MediaDeviceQuery::Criteria::RearCamera).count(), 1);
    MediaDeviceQuery all(MediaDeviceQuery::Criteria::All);
    ASSERT_EQ(all.count(), 3);
    EXPECT_EQ(std::dynamic_pointer_cast<CameraDevice>(all.devices()[2]),
              nullptr);  // the microphone
    // With no handset installed, a query made from here on is empty, and current() gives null
    // instead of a device.
    sim::Handset::Install(nullptr);
    MediaDeviceQuery none;
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.current(), nullptr);
}

TEST_F(DeviceCamera, PreviewStreamsTheCameraIntoATexture) {
    auto cam = std::dynamic_pointer_cast<CameraDevice>(MediaDeviceQuery().current());
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->previewResolution(), (std::pair{160, 120}));
    auto started = cam->StartRunning();
    EXPECT_TRUE(cam->running());
    // The camera counts as running straight away, but the task waits for the first picture.
    EXPECT_FALSE(started.IsDone());
    Step();
    ASSERT_TRUE(started.IsDone());
    const auto texture = started.Result();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 160);
    const auto frame = m_handset->LatestFrame(m_handset->CameraFor(160, 120));
    // Texels lie row after row, so column 9 of row 5 is at 5 * 160 + 9 = 809; Texel takes x before
    // y.
    EXPECT_EQ(texture->texels()[5 * 160 + 9], Texel(*frame, 9, 5));
    EXPECT_EQ(texture->texels()[119 * 160 + 150], Texel(*frame, 150, 119));

    // New camera frames show as the handset moves; a stopped camera keeps
    // its last picture.
    const auto updates = texture->updateCount();
    m_handset->HoldAt(sim::Pose::LookAt({0, 1.5f, 0}, {-1, 1, -4}));
    RunFor(0.1);
    EXPECT_GT(texture->updateCount(), updates);
    const auto moved = m_handset->LatestFrame(m_handset->CameraFor(160, 120));
    EXPECT_EQ(texture->texels()[60 * 160 + 80], Texel(*moved, 80, 60));
    cam->StopRunning();
    EXPECT_FALSE(cam->running());
    // Read after StopRunning, so that a picture delivered before the stop cannot fail the
    // comparison.
    const auto stopped = texture->updateCount();
    RunFor(0.1);
    EXPECT_EQ(texture->updateCount(), stopped);

    // A preview size the camera does not offer becomes the nearest it does.
    cam->SetPreviewResolution(300, 200);
    // By pixel count, 300 × 200 = 60000 is 16800 away from 320 × 240 and 40800 away from 160 ×
    // 120.
    EXPECT_EQ(cam->previewResolution(), (std::pair{320, 240}));
}

TEST_F(DeviceCamera, ZoomMagnifiesWithinTheDevicesRangeAndFocusIsClamped) {
    MediaDeviceQuery query;
    auto back = std::dynamic_pointer_cast<CameraDevice>(query.devices()[0]);
    auto front = std::dynamic_pointer_cast<CameraDevice>(query.devices()[1]);
    EXPECT_EQ(back->zoomRange(), (std::pair{1.0f, 5.0f}));
    EXPECT_EQ(front->zoomRange(), (std::pair{1.0f, 1.0f}));
    // Requests outside the range end at its nearer limit: 9 becomes 5 and 0.2 becomes 1. The front
    // camera's range is the single value 1, so its request for 2 has no effect.
    back->SetZoomRatio(9);
    EXPECT_EQ(back->zoomRatio(), 5);
    back->SetZoomRatio(0.2f);
    EXPECT_EQ(back->zoomRatio(), 1);
    front->SetZoomRatio(2);
    EXPECT_EQ(front->zoomRatio(), 1);

    // Set before the start, so that the first picture is already zoomed.
    back->SetZoomRatio(2);
    auto started = back->StartRunning();
    Step();
    ASSERT_TRUE(started.IsDone());
    sim::CameraModel zoomed = m_handset->CameraFor(160, 120);
    // Zoom 2 means twice the focal length on both axes; scaling only one would stretch the
    // picture.
    zoomed.fx *= 2;
    zoomed.fy *= 2;
    const auto expected = m_handset->LatestFrame(zoomed);
    EXPECT_EQ(started.Result()->texels()[30 * 160 + 40], Texel(*expected, 40, 30));

    // Each axis is clamped separately: 1.5 becomes 1 while 0.25 stays.
    back->SetFocusPoint({0.25f, 1.5f});
    EXPECT_EQ(back->focusPoint(), engine::Vector2(0.25f, 1.0f));
}

TEST_F(DeviceCamera, PhotosAreTakenAtTheLargestResolution) {
    auto cam = std::dynamic_pointer_cast<CameraDevice>(MediaDeviceQuery().current());
    EXPECT_EQ(cam->photoResolution(), (std::pair{320, 240}));
    auto photo = cam->CapturePhoto();
    // Waits on a condition instead of a fixed number of steps, unlike the preview, which has its
    // first picture after one Step.
    ASSERT_TRUE(RunUntilReal([&] { return photo.IsDone(); }));
    const auto tex = photo.Result();
    ASSERT_EQ(tex->width(), 320);
    ASSERT_EQ(tex->height(), 240);
    // Rendered from the handset's present pose, so the comparison holds only while the handset
    // stays still after CapturePhoto.
    const sim::CameraFrame truth =
        m_handset->Capture(m_handset->pose(), m_handset->CameraFor(320, 240));
    EXPECT_EQ(engine::PackColor32(tex->GetPixel32(100, 70)), Texel(truth, 100, 70))
        << tex->GetPixel32(100, 70).ToString() << " vs "
        << engine::UnpackColor32(Texel(truth, 100, 70)).ToString();
}

}  // namespace
}  // namespace platform::camera
