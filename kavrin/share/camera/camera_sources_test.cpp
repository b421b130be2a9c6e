// The camera components of the plain-camera sharer and the display helpers.

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/share/camera/camera_render_texture.h"
#include "kavrin/share/camera/camera_test_support.h"
#include "kavrin/share/camera/nat_device_camera.h"
#include "kavrin/share/camera/quad_fit_screen.h"
#include "kavrin/share/camera/web_camera.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/aspect_ratio_fitter.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/pointer_events.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/log_capture.h"

namespace kavrin {
namespace {

using platform::camera::CameraDevice;
using testing_support::HasLog;
using testing_support::HasLogContaining;
using testing_support::HasLogOfType;

// The camera component goes on last, after the image and its aspect fitter, because
// NatDeviceCamera::Awake looks both up on its own object when nobody has assigned them.
class CameraSourcesTest : public camera_test::CameraSourceFixture {
protected:
    // A preview raw image with an aspect fitter and the device camera on it.
    NatDeviceCamera* MakeDeviceCamera() {
        engine::RectTransform* rect = engine::RectTransform::Create("Preview");
        auto* image = rect->gameObject()->AddComponent<engine::RawImage>();
        // Black lets a test tell an untouched panel from a live one, since StartCamera turns the
        // panel white only after the device has delivered a texture.
        image->SetColor(engine::Color::black);
        rect->gameObject()->AddComponent<engine::AspectRatioFitter>();
        return rect->gameObject()->AddComponent<NatDeviceCamera>();
    }
    // Waits for the flag that ShowPreview sets, so permission, query and device start are all
    // behind the caller. EXPECT does not end the test, so a camera that never got a picture is
    // still returned.
    NatDeviceCamera* StartedDeviceCamera() {
        NatDeviceCamera* camera = MakeDeviceCamera();
        EXPECT_TRUE(RunUntil([&] { return camera->previewShown(); }, 2.0));
        return camera;
    }
    WebCamera* MakeWebCamera() {
        engine::RectTransform* rect = engine::RectTransform::Create("Video");
        rect->gameObject()->AddComponent<engine::RawImage>();
        rect->gameObject()->AddComponent<engine::AspectRatioFitter>();
        return rect->gameObject()->AddComponent<WebCamera>();
    }
};

// Follows the whole start path of StartCamera. The expected 120x160 is the first resolution that
// InstallHandset lists, which the device keeps because nothing asks for another, and it gives an
// aspect of 0.75.
TEST_F(CameraSourcesTest, DeviceCameraStartsTheFirstCameraAndShowsItsPreview) {
    NatDeviceCamera* camera = StartedDeviceCamera();
    EXPECT_EQ(NatDeviceCamera::Instance(), camera);
    EXPECT_THAT(logs(), HasLog("Started camera preview with resolution 120x160"));
    CameraDevice* device = camera->cameraDevice();
    ASSERT_NE(device, nullptr);
    // SetUp installs a handset that has a front camera too, so this also fixes which of the two
    // comes first.
    EXPECT_FALSE(device->frontFacing());
    EXPECT_TRUE(device->running());
    EXPECT_EQ(camera->previewPanel->texture(), device->previewTexture());
    EXPECT_FLOAT_EQ(camera->previewAspectFitter->aspectRatio(), 120.0f / 160.0f);
    EXPECT_EQ(camera->previewPanel->color(), engine::Color::white);

    // Going away stops the camera.
    std::shared_ptr<platform::camera::MediaDevice> kept = camera->query->current();
    // The query goes away with the component, so the shared pointer taken above keeps the device
    // alive long enough to ask whether OnDestroy stopped it.
    engine::DestroyImmediate(camera->gameObject());
    EXPECT_FALSE(kept->running());
    EXPECT_EQ(NatDeviceCamera::Instance(), nullptr);
}

TEST_F(CameraSourcesTest, RefusedPermissionLeavesThePreviewEmptyAndZoomNeutral) {
    // Replaces the grant made in SetUp. It has to come before the camera is made, because Start
    // launches the routine that asks for the permission.
    platform::android::Permission::SetPolicy({{}, false});
    NatDeviceCamera* camera = MakeDeviceCamera();
    // Runs for a fixed time, as previewShown() never turns true here and there is no event to wait
    // for.
    RunFor(1.0);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "User did not grant camera permissions"));
    EXPECT_THAT(logs(), ::testing::Not(HasLogContaining("Started camera preview")));
    EXPECT_EQ(camera->previewPanel->texture(), nullptr);
    EXPECT_EQ(camera->previewPanel->color(), engine::Color::black);
    EXPECT_EQ(camera->cameraDevice(), nullptr);
    // A refusal ends StartCamera before the query exists, so cameraDevice() is null and each zoom
    // call returns its fallback without doing any arithmetic.
    EXPECT_FLOAT_EQ(camera->Zoom(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(camera->ZoomTo(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(camera->ZoomRatio(), 1.0f);
    EXPECT_EQ(camera->ZoomRange(), std::make_pair(0.0f, 0.0f));
    // No camera device: nothing to photograph.
    auto photo = camera->CapturePhoto();
    // Checked without a step in between: with no device, CapturePhoto returns a task that is
    // already finished, so a caller awaiting it does not hang.
    ASSERT_TRUE(photo.IsDone());
    EXPECT_EQ(photo.Result(), nullptr);
}

TEST_F(CameraSourcesTest, ZoomStaysWithinTheDeviceRange) {
    NatDeviceCamera* camera = StartedDeviceCamera();
    EXPECT_EQ(camera->ZoomRange(), std::make_pair(1.0f, 5.0f));
    struct Step {
        bool to;  // ZoomTo instead of Zoom
        float value;
        float expected;
    };
    // The steps build on each other, so their order matters. From 1.0: +0.5 gives 1.5, +10 would
    // be 11.5 and stops at 5, −0.5 gives 4.5, −10 would be −5.5 and stops at 1, and −0.1 stays at
    // 1. The last three set absolute ratios, of which 9 and 0.2 end at the limits 5 and 1.
    const Step steps[] = {
        {false, 0.5f, 1.5f},  {false, 10.0f, 5.0f}, {false, -0.5f, 4.5f}, {false, -10.0f, 1.0f},
        {false, -0.1f, 1.0f}, {true, 3.0f, 3.0f},   {true, 9.0f, 5.0f},   {true, 0.2f, 1.0f},
    };
    for (const Step& s : steps) {
        const float got = s.to ? camera->ZoomTo(s.value) : camera->Zoom(s.value);
        EXPECT_FLOAT_EQ(got, s.expected) << (s.to ? "ZoomTo " : "Zoom ") << s.value;
        // The returned value and the device's own state must agree after each step.
        EXPECT_FLOAT_EQ(camera->ZoomRatio(), s.expected);
    }
}

TEST_F(CameraSourcesTest, SwitchingNeedsTwoCameras) {
    {
        // Replaces the two-camera handset from SetUp. This must precede the camera component,
        // whose query is built while it starts.
        InstallHandset(false);
        NatDeviceCamera* camera = StartedDeviceCamera();
        CameraDevice* only = camera->cameraDevice();
        const auto shown = camera->previewPanel->texture();
        camera->SwitchCamera();
        // Leaves time for a switch routine to stop or restart the camera, had SwitchCamera started
        // one despite the count of one.
        RunFor(0.5);
        EXPECT_EQ(camera->cameraDevice(), only);
        EXPECT_TRUE(only->running());
        EXPECT_EQ(camera->previewPanel->texture(), shown);
        // Stops the first device and clears the shared instance before another handset is
        // installed.
        engine::DestroyImmediate(camera->gameObject());
    }
    InstallHandset(true);
    NatDeviceCamera* camera = StartedDeviceCamera();
    CameraDevice* back = camera->cameraDevice();
    camera->SwitchCamera();
    // SwitchRoutine advances the query before the next camera has started, so a changed device
    // alone would end the wait too early. The preview texture has to exist as well.
    ASSERT_TRUE(RunUntil([&] { return camera->cameraDevice() != back && camera->cameraDevice()->previewTexture(); }));
    // The device can have its texture before the waiting routine has resumed, so one more step
    // lets it reach ShowPreview.
    Step();
    CameraDevice* front = camera->cameraDevice();
    EXPECT_TRUE(front->frontFacing());
    EXPECT_TRUE(front->running());
    EXPECT_FALSE(back->running());
    EXPECT_EQ(camera->previewPanel->texture(), front->previewTexture());
}

TEST_F(CameraSourcesTest, FocusPointIsThePressWithinThePressedRectangle) {
    NatDeviceCamera* camera = StartedDeviceCamera();
    // An overlay canvas: world x, y are screen pixels. The pressed rectangle
    // spans x 20 … 100, y 40 … 120.
    engine::RectTransform* canvasRect = engine::RectTransform::Create("Canvas");
    canvasRect->gameObject()->AddComponent<engine::Canvas>();
    engine::RectTransform* pressed = engine::RectTransform::Create("Pressed", canvasRect);
    // With anchors and pivot all at the lower-left corner, the anchored position is that corner in
    // screen pixels, which gives the span described above.
    pressed->SetAnchors({0, 0}, {0, 0});
    pressed->SetPivot({0, 0});
    pressed->SetSizeDelta({80, 80});
    pressed->SetAnchoredPosition({20, 40});

    engine::PointerEventData press;
    press.position = {80, 60};
    camera->FocusCamera(press, pressed);
    // The press at (80, 60) lies 60 right of and 20 above the corner (20, 40). Divided by the size
    // of 80, that is 0.75 and 0.25.
    EXPECT_NEAR(camera->cameraDevice()->focusPoint().x, 0.75f, 1e-4f);
    EXPECT_NEAR(camera->cameraDevice()->focusPoint().y, 0.25f, 1e-4f);

    press.position = {10, 60};  // beside the rectangle: ignored
    camera->FocusCamera(press, pressed);
    // The focus still has its earlier value because FocusCamera returns before it touches the
    // device.
    EXPECT_NEAR(camera->cameraDevice()->focusPoint().x, 0.75f, 1e-4f);
}

TEST_F(CameraSourcesTest, EditorCameraStartsAtTheConfiguredSize) {
    // Set before the camera is made, so the values are there when it starts. 240 × 320 is the
    // handset's second resolution, so getting it shows that the configured size was used and not
    // simply the first one.
    Config::WebCameraWidth = 240;
    Config::WebCameraHeight = 320;
    WebCamera* camera = MakeWebCamera();
    EXPECT_EQ(WebCamera::Instance(), camera);
    ASSERT_TRUE(RunUntil([&] { return camera->videoImg->texture() != nullptr; }, 2.0));
    ASSERT_TRUE(camera->IsPlaying());
    EXPECT_TRUE(camera->isPlaying);
    EXPECT_EQ(camera->camDevice.name, camera->webCamDevices.at(0).name);
    EXPECT_EQ(camera->camTexture->width(), 240);
    EXPECT_EQ(camera->camTexture->height(), 320);
    EXPECT_FLOAT_EQ(camera->fit->aspectRatio(), 0.75f);
    // These are static and outlive this test's objects, so they go back to zero for whatever runs
    // next.
    Config::WebCameraWidth = 0;
    Config::WebCameraHeight = 0;

    // Disabling stops the camera.
    camera->SetEnabled(false);
    // The method and the field of nearly the same name are separate, and both have to turn false.
    EXPECT_FALSE(camera->IsPlaying());
    EXPECT_FALSE(camera->isPlaying);
}

TEST_F(CameraSourcesTest, EditorCameraPictureIsShownUpright) {
    struct Case {
        bool mirrored;
        int angle;
        engine::Vector3 scale;
        engine::Vector3 rightBecomes;  // where the picture's right edge points
    };
    // A mirrored picture gets a negative y scale, and the angle is applied as a turn by its
    // negative. So 90 sends the right edge from (1, 0) to (0, −1), while 270 means −270, the same
    // as +90, and sends it to (0, 1).
    const Case cases[] = {
        {false, 0, {1, 1, 1}, {1, 0, 0}},
        {true, 0, {1, -1, 1}, {1, 0, 0}},
        {false, 90, {1, 1, 1}, {0, -1, 0}},
        {true, 270, {1, -1, 1}, {0, 1, 0}},
    };
    engine::GameObject* image = engine::GameObject::Create("Image");
    // One object serves all cases, so the rule must set scale and rotation outright. The third
    // case would fail if the flip left by the second stayed in place.
    for (const Case& c : cases) {
        WebCamera::ApplyDisplayRule(*image->transform(), c.mirrored, c.angle);
        const engine::Vector3 s = image->transform()->localScale();
        const engine::Vector3 r = image->transform()->localRotation() * engine::Vector3(1, 0, 0);
        EXPECT_EQ(s, c.scale) << c.mirrored << " " << c.angle;
        EXPECT_NEAR(r.x, c.rightBecomes.x, 1e-5f) << c.angle;
        EXPECT_NEAR(r.y, c.rightBecomes.y, 1e-5f) << c.angle;
    }

    // The camera texture reports 90 degrees in landscape left: the shown
    // picture turns by −90.
    WebCamera* camera = MakeWebCamera();
    ASSERT_TRUE(RunUntil([&] { return camera->videoImg->texture() != nullptr; }, 2.0));
    engine::Screen::SetOrientation(engine::ScreenOrientation::LandscapeLeft);
    Step();
    const engine::Vector3 r = camera->transform()->localRotation() * engine::Vector3(1, 0, 0);
    EXPECT_NEAR(r.x, 0.0f, 1e-5f);
    EXPECT_NEAR(r.y, -1.0f, 1e-5f);
    EXPECT_EQ(camera->transform()->localScale(), engine::Vector3(1, 1, 1));
}

TEST_F(CameraSourcesTest, EditorCameraPausedByAFreezeStaysPausedAfterTheBackground) {
    WebCamera* camera = MakeWebCamera();
    ASSERT_TRUE(RunUntil([&] { return camera->videoImg->texture() != nullptr; }, 2.0));
    // This pause is asked for by a caller, and the component must remember it through the trip to
    // the background below.
    camera->CameraPause();
    EXPECT_FALSE(camera->IsPlaying());
    engine::Application::SetPaused(true);
    // A handset restarts its cameras when the app comes back.
    camera->camTexture->Play();
    engine::Application::SetPaused(false);
    // The texture was started behind the component's back, so coming to the front has to stop it
    // again.
    EXPECT_FALSE(camera->IsPlaying());

    // Playing withdraws the requested pause, so the same round trip now ends with the camera
    // running.
    camera->CameraPlay();
    engine::Application::SetPaused(true);
    engine::Application::SetPaused(false);
    EXPECT_TRUE(camera->IsPlaying());
}

TEST_F(CameraSourcesTest, RenderTargetFollowsTheScreenSize) {
    engine::GameObject* go = engine::GameObject::Create("Camera");
    auto* cam = go->AddComponent<engine::Camera>();
    auto* provider = go->AddComponent<CameraRenderTexture>();
    provider->mycamera = engine::Ref<engine::Camera>(cam);
    std::vector<std::shared_ptr<engine::RenderTexture>> raised;
    // Subscribed before the first step, so that the first texture is counted too.
    provider->CameraTextureChanged().Subscribe([&](std::shared_ptr<engine::RenderTexture> t) { raised.push_back(t); });
    Step();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(cam->targetTexture(), raised[0]);
    EXPECT_EQ(raised[0]->width(), kScreenWidth);
    EXPECT_EQ(raised[0]->height(), kScreenHeight);
    EXPECT_EQ(raised[0]->depth(), 16);
    RunFor(0.2);
    EXPECT_EQ(raised.size(), 1u);  // no change, no new texture

    engine::Screen::SetResolution(200, 100);
    Step(0.05);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(cam->targetTexture(), raised[1]);
    EXPECT_EQ(provider->CameraTexture(), raised[1]);
    EXPECT_EQ(raised[1]->width(), 200);
    EXPECT_EQ(raised[1]->height(), 100);
    // The vector still holds the old texture, so it cannot have vanished for want of owners. It
    // must have been released explicitly when the new one took its place.
    EXPECT_FALSE(raised[0]->IsCreated());
}

TEST_F(CameraSourcesTest, FrozenQuadCoversTheCameraView) {
    engine::GameObject* camGo = engine::GameObject::Create("Main Camera");
    camGo->SetTag("MainCamera");
    camGo->transform()->SetPosition({1, 2, 3});
    auto* cam = camGo->AddComponent<engine::Camera>();
    cam->SetFieldOfView(60);
    cam->SetFarClipPlane(100);

    engine::GameObject* quad = engine::GameObject::Create("Quad");
    auto mesh = engine::Mesh::Create();
    // The quad is one unit wide and high and has no parent, so its local scale reads directly as
    // its size in the world.
    mesh->SetVertices({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}});
    mesh->SetUVs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3});
    quad->AddComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
    auto* fit = quad->AddComponent<QuadFitScreen>();
    // Used here as the angle in degrees by which the texture coordinates turn.
    fit->rotatespeed = 90;
    Step();

    // The quad is expected 0.15 short of the far plane at 100. Half of the 60 degree view is 30,
    // so the height is 2 · 99.85 · tan 30° ≈ 115.3 and the width 115.3 · 120 / 160 ≈ 86.5.
    const float d = 99.85f;
    const float h = 2 * d * std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(quad->transform()->localScale().y, h, 1e-2f);
    EXPECT_NEAR(quad->transform()->localScale().x, h * kScreenWidth / kScreenHeight, 1e-2f);
    EXPECT_NEAR(quad->transform()->position().z, 3 + d, 1e-3f);
    // Its texture coordinates turned by 90 degrees about the centre; the
    // shared mesh is left alone.
    const auto& uv = quad->GetComponent<engine::MeshFilter>()->sharedMesh()->uv();
    // Relative to the centre (0.5, 0.5), the corner (0, 0) is (−0.5, −0.5). A quarter turn
    // anticlockwise makes that (0.5, −0.5), which is (1, 0) again in texture coordinates.
    EXPECT_NEAR(uv[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(uv[0].y, 0.0f, 1e-5f);
    EXPECT_EQ(mesh->uv()[0], engine::Vector2(0, 0));

    // Orthographic, after a rotation of the screen.
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(5);
    engine::Screen::SetResolution(kScreenHeight, kScreenWidth);
    Step();
    // An orthographic size of 5 is half the height, so the view is 10 high and, on the 160 × 120
    // screen, 10 · 160 / 120 ≈ 13.33 wide. The distance plays no part in the size here, and the
    // quad now lies 1 short of the far plane.
    EXPECT_NEAR(quad->transform()->localScale().x, 10.0f * kScreenHeight / kScreenWidth, 1e-3f);
    EXPECT_NEAR(quad->transform()->localScale().y, 10.0f, 1e-4f);
    EXPECT_NEAR(quad->transform()->localScale().z, 0.1f, 1e-6f);
    EXPECT_NEAR(quad->transform()->position().z, 3 + 99.0f, 1e-3f);
}

}  // namespace
}  // namespace kavrin
