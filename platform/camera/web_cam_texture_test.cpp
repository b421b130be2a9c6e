/*
 * Checks the camera texture through its public calls: which camera and size it picks, when
 * pictures appear, what Pause and Stop leave behind, how the angle follows the screen, and how
 * authorization is answered. The fixture supplies the simulated handset and moves time on, so the
 * effect of Play on size and texels shows only after a Step. Pixels are compared with the
 * handset's own frame of the same size and facing.
 */
#include "platform/camera/web_cam_texture.h"

#include <gtest/gtest.h>

#include "platform/camera/camera_test_fixture.h"
#include "platform/engine/screen.h"
#include "testing/log_capture.h"

namespace platform::camera {
namespace {

using EngineCameraTexture = testing::CameraFixture;

TEST_F(EngineCameraTexture, PlaysTheNamedCameraAtTheNearestResolution) {
    const auto devices = WebCamTexture::devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Back Camera");
    EXPECT_FALSE(devices[0].isFrontFacing);
    EXPECT_TRUE(devices[1].isFrontFacing);

    // The 60000 requested pixels are nearer to 320 × 240 (76800) than to 160 × 120 (19200), hence
    // the width of 320 below.
    auto tex = WebCamTexture::Create("Front Camera", 300, 200, 30);
    EXPECT_EQ(tex->width(), 16);
    tex->Play();
    EXPECT_TRUE(tex->isPlaying());
    EXPECT_EQ(tex->width(), 16);  // until the first picture
    Step();
    EXPECT_EQ(tex->width(), 320);
    EXPECT_EQ(tex->height(), 240);
    EXPECT_TRUE(tex->didUpdateThisFrame());
    // The facing must be given here, because the front camera looks the other way and its frame
    // differs.
    const auto frame =
        m_handset->LatestFrame(m_handset->CameraFor(320, 240), sim::CameraFacing::Front);
    ASSERT_NE(tex->texels(), nullptr);
    // Row 10, column 20 of a picture 320 wide is index 3220.
    EXPECT_EQ(tex->texels()[10 * 320 + 20], Texel(*frame, 20, 10));
    int updated = 0;  // 60 frames a second, 30 pictures
    // Ten steps last a sixth of a second, in which 30 pictures a second make 5. The bool adds 1
    // for each step that brought a picture.
    for (int i = 0; i < 10; ++i) {
        Step();
        updated += tex->didUpdateThisFrame();
    }
    EXPECT_EQ(updated, 5);

    // Paused, it keeps its picture; stopped, it drops it.
    tex->Pause();
    EXPECT_FALSE(tex->isPlaying());
    const auto updates = tex->updateCount();
    RunFor(0.2);
    EXPECT_EQ(tex->updateCount(), updates);
    EXPECT_EQ(tex->width(), 320);
    tex->Play();
    RunFor(0.1);
    // The count from the pause still serves as the base, as it was just shown not to change while
    // paused.
    EXPECT_GT(tex->updateCount(), updates);
    tex->Stop();
    EXPECT_EQ(tex->width(), 16);
    EXPECT_EQ(tex->texels(), nullptr);

    auto first = WebCamTexture::Create();
    first->Play();
    Step();
    EXPECT_EQ(first->width(), 160);  // no request: the camera's first resolution
    auto unknown = WebCamTexture::Create("Side Camera");
    // Play does not throw for an unknown name; the failure shows in isPlaying and in the log.
    unknown->Play();
    EXPECT_FALSE(unknown->isPlaying());
    EXPECT_THAT(logs(), testing_support::HasLogContaining("no camera named \"Side Camera\""));
}

TEST_F(EngineCameraTexture, RotationFollowsTheScreen) {
    // The texture is never played: the angle depends on the screen alone and needs no camera.
    auto tex = WebCamTexture::Create();
    struct Case {
        engine::ScreenOrientation orientation;
        int angle;
    } cases[] = {{engine::ScreenOrientation::Portrait, 0},
                 {engine::ScreenOrientation::LandscapeLeft, 90},
                 {engine::ScreenOrientation::PortraitUpsideDown, 180},
                 {engine::ScreenOrientation::LandscapeRight, 270}};
    for (const Case& c : cases) {
        engine::Screen::SetOrientation(c.orientation);
        EXPECT_EQ(tex->videoRotationAngle(), c.angle);
    }
    EXPECT_FALSE(tex->videoVerticallyMirrored());
}

TEST_F(EngineCameraTexture, AuthorizationIsTheCameraPermission) {
    // Relies on the fixture starting with the camera permission granted.
    EXPECT_TRUE(WebCamAuthorization::HasUserAuthorization());
    // Replaces the whole policy: nothing is granted any more, and requests are refused.
    android::Permission::SetPolicy({{}, false});
    EXPECT_FALSE(WebCamAuthorization::HasUserAuthorization());
    auto refused = WebCamAuthorization::RequestUserAuthorization();
    Step();
    ASSERT_TRUE(refused.IsDone());
    EXPECT_FALSE(refused.Result());
    android::Permission::SetPolicy({{}, true});
    auto granted = WebCamAuthorization::RequestUserAuthorization();
    // The new policy only says how a request will be answered. The permission itself is still not
    // held, so the task waits for the next step.
    EXPECT_FALSE(granted.IsDone());
    Step();
    ASSERT_TRUE(granted.IsDone());
    EXPECT_TRUE(granted.Result());
}

}  // namespace
}  // namespace platform::camera
