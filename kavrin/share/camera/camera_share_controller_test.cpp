// The plain-camera sharer: its templates render the live camera picture
// into the pushed render target; freezing, marks on the frozen picture, and
// pinch zoom with the zoom slider.

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/share/camera/camera_templates.h"
#include "kavrin/share/camera/camera_test_support.h"
#include "kavrin/share/camera/nat_device_camera.h"
#include "kavrin/share/camera/nat_device_share_controller.h"
#include "kavrin/share/camera/open_cv_share_controller.h"
#include "kavrin/share/camera/web_camera.h"
#include "kavrin/share/camera/web_cam_texture_to_mat.h"
#include "kavrin/share/camera/web_camera_share_controller.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/share/main_image.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/slider.h"

namespace kavrin {
namespace {

// Two different non-zero ids: 0 is what the view state reports when nobody holds the freeze.
constexpr uint32_t kHolder = 7;
constexpr uint32_t kOther = 9;

// The camera-mode window as the controllers see it: the holder of the share
// view state, with the zoom slider (hidden) under it.
class TestCameraWindow : public CameraViewModeHolder {
public:
    // The state exists from OnEnable until OnDestroy; outside that span this returns null, and
    // ViewMode() below must not be used.
    CameraViewMode* cameraViewMode() const override { return m_mode.get(); }
    void OnEnable() override { m_mode = std::make_unique<CameraViewMode>(1); }
    void OnDestroy() override { m_mode.reset(); }

private:
    std::unique_ptr<CameraViewMode> m_mode;
};

// Where each template keeps its camera.
struct Source {
    const char* path;
    // Null until the source has a picture to show, which is what PlaceSharer waits for.
    std::function<std::shared_ptr<engine::Texture>()> preview;  // the texture shown, or null
    std::function<bool()> running;
};

// GoogleTest finds this by argument-dependent lookup and prints the path in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Source& source, std::ostream* os) { *os << source.path; }

// Both lambdas ask for Instance() on each call instead of capturing a camera, because this
// constant is built before any test has instantiated a template. A missing camera counts as no
// picture and not running.
const Source kDevice{
    kNatDeviceCameraModel,
    [] {
        NatDeviceCamera* c = NatDeviceCamera::Instance();
        return c && c->previewShown() ? c->previewPanel->texture() : nullptr;
    },
    [] {
        NatDeviceCamera* c = NatDeviceCamera::Instance();
        return c && c->cameraDevice() && c->cameraDevice()->running();
    },
};
const Source kEditor{
    kWebCameraModel,
    [] {
        WebCamera* c = WebCamera::Instance();
        return c && c->videoImg ? c->videoImg->texture() : nullptr;
    },
    [] {
        WebCamera* c = WebCamera::Instance();
        return c && c->IsPlaying();
    },
};

// Builds the UI the sharer controllers expect around them and offers the steps the tests share:
// placing a template, reading the pushed target and sending a remote tap. SetUp must run before
// PlaceSharer, since it registers the templates that are loaded there.
class CameraShareTest : public camera_test::CameraSourceFixture {
protected:
    void SetUp() override {
        CameraSourceFixture::SetUp();
        RegisterCameraTemplates();
        RegisterArrow();

        engine::RectTransform* ui = engine::RectTransform::Create("UI");
        ui->gameObject()->AddComponent<engine::Canvas>();
        engine::RectTransform* main = engine::RectTransform::Create("mainImage", ui);
        main->StretchToParent();
        main->gameObject()->AddComponent<engine::RawImage>();
        main->gameObject()->AddComponent<MainImage>();

        engine::RectTransform* window = engine::RectTransform::Create("CameraModelWindow", ui);
        window->StretchToParent();
        window->gameObject()->AddComponent<TestCameraWindow>();
        engine::RectTransform* slider = engine::RectTransform::Create("ZoomSlider", window);
        // Kept so that the pinch tests can check that the controller picked up this very slider.
        // It starts hidden, so seeing it active later proves that a pinch showed it.
        m_slider = slider->gameObject()->AddComponent<engine::Slider>();
        slider->gameObject()->SetActive(false);
    }
    void TearDown() override {
        // Undone before the base fixture's own tear-down, the reverse of the order in SetUp.
        engine::Resources::Unregister("prefabs/tools/Arrow_1");
        CameraSourceFixture::TearDown();
    }

    // A two-sided square arrow, 0.5 m wide, its colour all emission.
    static void RegisterArrow() {
        engine::Resources::Register("prefabs/tools/Arrow_1", [](engine::GameObject& root) {
            engine::GameObject* model = engine::GameObject::Create("Model", root.transform());
            auto mesh = engine::Mesh::Create();
            mesh->SetVertices({{-0.25f, -0.25f, 0}, {-0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, {0.25f, -0.25f, 0}});
            // The same two triangles are listed twice with opposite winding, so back-face culling
            // cannot hide the arrow whichever way it is turned when placed.
            mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2});
            model->AddComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
            auto material = engine::Material::Create("Unlit/Color");
            // Black contributes nothing of its own, so the user's colour expected at the centre
            // pixel has to come from the placement.
            material->SetColor(engine::Color::black);
            model->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
        });
    }

    // Instantiates the source's template and runs frames, for up to 3 seconds, until the source
    // shows a picture and the controller is ready. The result is null when the template carries no
    // ShareController, so the tests assert on it before going on.
    ShareController* PlaceSharer(const Source& source) {
        engine::GameObject* root = engine::Instantiate(engine::Resources::Load(source.path));
        EXPECT_NE(root, nullptr);
        auto* controller = root ? root->GetComponent<ShareController>() : nullptr;
        EXPECT_TRUE(RunUntil([&] { return source.preview() != nullptr && controller->ready(); }, 3.0));
        // Some further frames after readiness, so that the pixel comparisons do not look at the
        // very first one.
        RunFor(0.1);
        return controller;
    }

    // Looked up afresh on each call and dereferenced unchecked: use it once a main camera with a
    // target texture exists, that is, after the sharer is ready.
    static engine::RenderTexture& Target() { return *engine::Camera::main()->targetTexture(); }
    static CameraViewMode& ViewMode() { return *CameraViewModeHolder::FindViewMode(); }

    // Sends the tap a remote member would make in the middle of the picture. The image size equals
    // the screen size, so the arrow is expected around pixel (kScreenWidth / 2, kScreenHeight /
    // 2), and UserNum 0 selects the first of Config::UserColors().
    static void RemoteArrowTap(ShareController& controller) {
        TouchData tap;
        tap.type = engine::GestureType::Tap;
        tap.position = {0.5f, 0.5f};
        RemoteControlData data;
        data.MarkType = MarkType::Arrow;
        data.UserNum = 0;
        data.ImgWidth = kScreenWidth;
        data.ImgHeight = kScreenHeight;
        controller.RemoteTouchControl(tap, data);
    }

    engine::Slider* m_slider = nullptr;
};

// Runs every TEST_P below once per Source, so the device camera and the editor camera have to meet
// the same expectations.
class CameraTemplateTest : public CameraShareTest, public ::testing::WithParamInterface<Source> {};

TEST_P(CameraTemplateTest, MainCameraPushesTheLiveCameraPicture) {
    ShareController* controller = PlaceSharer(GetParam());
    ASSERT_NE(controller, nullptr);
    engine::Camera* main = engine::Camera::main();
    ASSERT_NE(main, nullptr);
    // Compares the texture objects themselves: the main camera must draw into the very texture
    // that the controller holds as backTexture.
    EXPECT_EQ(main->targetTexture(), controller->backTexture);
    EXPECT_EQ(Target().width(), kScreenWidth);
    EXPECT_EQ(Target().height(), kScreenHeight);
    const auto preview = GetParam().preview();
    const Comparison c = Compare(Target(), *preview);
    EXPECT_LE(c.maxDifference, 3);
    // Two blank pictures would also match within 3, so the spread of brightness has to show that
    // there is real content.
    EXPECT_GT(c.lumaSpread, 20) << "the pushed picture is blank";
}

// Follows one whole freeze: a tap refused while live, a freeze by 7, a tap accepted, a release by
// 9 refused, a release by 7 accepted, and a tap refused again. The order matters, as each stage
// checks what the previous one left behind.
TEST_P(CameraTemplateTest, ArrowsArePlacedOnlyOnTheFrozenPicture) {
    ShareController* controller = PlaceSharer(GetParam());
    ASSERT_NE(controller, nullptr);
    engine::Transform* marks = controller->markRoot.get();

    // Before any freeze: nothing.
    RemoteArrowTap(*controller);
    Step();
    EXPECT_EQ(marks->childCount(), 0);
    EXPECT_TRUE(controller->markLinkedList.empty());

    controller->FrozenScreen(true, kHolder);
    // Checked without running a frame, because FrozenScreen sets the view state and enableControl
    // before it returns.
    EXPECT_TRUE(ViewMode().ScreenFrozen());
    EXPECT_EQ(ViewMode().ScreenFrozenId(), kHolder);
    EXPECT_TRUE(controller->enableControl);
    // The camera pauses in the routine, which waits for two frame ends first, so the running state
    // and the frozen view can be checked only after some frames.
    RunFor(0.1);
    EXPECT_FALSE(GetParam().running());
    ASSERT_TRUE(controller->frozenQuad->activeSelf());
    const auto& sprite = controller->frozenQuad->GetComponent<engine::Image>()->sprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->pivot(), engine::Vector2(0, 0));
    // The snapshot is taken one frame end before the camera pauses, so this close match relies on
    // the view not moving in between.
    EXPECT_LE(Compare(*sprite->texture(), *GetParam().preview()).maxDifference, 3);

    // The handset turns away: the pushed picture stays the frozen one.
    m_handset->HoldAt(platform::sim::Pose::LookAt({0, 1.5f, 0}, {-3, 0.5f, -2}));
    // Long enough for the turned view to show up in the target if the camera were still delivering
    // pictures.
    RunFor(0.3);
    EXPECT_LE(Compare(Target(), *sprite->texture()).maxDifference, 3);

    RemoteArrowTap(*controller);
    Step();
    // A fatal assertion, since GetChild(0) on the next line needs the child to exist.
    ASSERT_EQ(marks->childCount(), 1);
    EXPECT_EQ(marks->GetChild(0)->gameObject()->name(), "Arrow");
    // The arrow lies over the frozen picture in the pushed frame.
    const engine::Color32 mark = engine::Color32(Config::UserColors().at(0));
    const engine::Color32 centre = Target().GetPixel32(kScreenWidth / 2, kScreenHeight / 2);
    // Compares red, green and blue with a tolerance of 2 and leaves alpha out.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], mark[i], 2) << i;

    // Only the holder releases.
    controller->FrozenScreen(false, kOther);
    Step();
    // 9 is not the stored holder 7, so FrozenScreen returns early and neither the freeze nor the
    // placed arrow changes.
    EXPECT_TRUE(ViewMode().ScreenFrozen());
    EXPECT_EQ(marks->childCount(), 1);

    controller->FrozenScreen(false, kHolder);
    EXPECT_FALSE(ViewMode().ScreenFrozen());
    EXPECT_EQ(ViewMode().ScreenFrozenId(), 0u);
    EXPECT_FALSE(controller->enableControl);
    // No Step in between: a release clears the marks within the FrozenScreen call itself.
    EXPECT_EQ(marks->childCount(), 0);
    // Playing resumes from the routine at a frame end, so the test polls for up to a second
    // instead of expecting it at once.
    ASSERT_TRUE(RunUntil([&] { return GetParam().running(); }, 1.0));
    RunFor(0.2);
    EXPECT_FALSE(controller->frozenQuad->activeSelf());
    // Live again: the picture of where the handset looks now.
    EXPECT_LE(Compare(Target(), *GetParam().preview()).maxDifference, 3);
    // The handset was turned during the freeze, so the live view must differ clearly from the
    // snapshot. Together with the line above, this shows that the target has left the frozen
    // picture and not merely that both look alike.
    EXPECT_GT(Compare(Target(), *sprite->texture()).maxDifference, 20);

    RemoteArrowTap(*controller);
    Step();
    EXPECT_EQ(marks->childCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, CameraTemplateTest, ::testing::Values(kDevice, kEditor),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so each path is mapped to a plain word. Going through
                             // std::string compares the text and not the pointers.
                             return std::string(info.param.path) == kNatDeviceCameraModel ? "DeviceCamera"
                                                                                          : "EditorCamera";
                         });

class PinchZoomTest : public CameraShareTest {
protected:
    // Two fingers spread from 20 px to 100 px apart in one frame of `dt`:
    // a pinch of 80 px.
    void Pinch(double dt) {
        engine::InputSimulator::TouchDown(0, {50, 80});
        engine::InputSimulator::TouchDown(1, {70, 80});
        // A frame of its own for the touch-down, so that the 20 px distance is seen as the start
        // of the gesture before the fingers move.
        Step();
        engine::InputSimulator::TouchMove(0, {10, 80});
        engine::InputSimulator::TouchMove(1, {110, 80});
        // The frame time is part of the zoom amount: the same 80 px adds 2 to the ratio at 0.25 s
        // and 8 at 1 s.
        Step(dt);
        engine::InputSimulator::TouchUp(0);
        engine::InputSimulator::TouchUp(1);
        // The recognizer starts no new gesture until the fingers are gone.
        Step();
        Step();
    }
};

TEST_F(PinchZoomTest, PinchingPastTheMaximumClampsAndShowsTheReportedRatio) {
    // The cast gives access to zoomSlider, and fails the test if the template carries another kind
    // of controller.
    auto* controller = dynamic_cast<NatDeviceShareController*>(PlaceSharer(kDevice));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->zoomSlider.get(), m_slider);
    EXPECT_FALSE(m_slider->gameObject()->activeSelf());

    Pinch(0.25);  // 80 × 0.25 × 0.1 = 2
    // The ratio starts at 1, so adding 2 gives 3, inside the slider's range of 1 to 5.
    EXPECT_NEAR(NatDeviceCamera::Instance()->ZoomRatio(), 3.0f, 1e-4f);
    ASSERT_TRUE(m_slider->gameObject()->activeSelf());
    EXPECT_FLOAT_EQ(m_slider->minValue(), 1.0f);
    EXPECT_FLOAT_EQ(m_slider->maxValue(), 5.0f);
    EXPECT_NEAR(m_slider->value(), 3.0f, 1e-4f);

    Pinch(1.0);  // + 8, past the maximum
    // 3 + 8 would be 11, so both the camera and the slider must stop at 5.
    EXPECT_FLOAT_EQ(NatDeviceCamera::Instance()->ZoomRatio(), 5.0f);
    EXPECT_FLOAT_EQ(m_slider->value(), 5.0f);

    // While frozen a pinch does not zoom.
    controller->FrozenScreen(true, kHolder);
    RunFor(0.1);
    // Moves the ratio off the maximum first. At 5 a pinch outwards would change nothing either
    // way, while from 2 an unwanted zoom would show as 5.
    NatDeviceCamera::Instance()->ZoomTo(2.0f);
    Pinch(1.0);
    EXPECT_FLOAT_EQ(NatDeviceCamera::Instance()->ZoomRatio(), 2.0f);
}

TEST_F(PinchZoomTest, SliderHidesTwoSecondsAfterTheLastPinchOrChange) {
    auto* controller = dynamic_cast<NatDeviceShareController*>(PlaceSharer(kDevice));
    ASSERT_NE(controller, nullptr);
    Pinch(0.25);
    ASSERT_TRUE(m_slider->gameObject()->activeSelf());
    // Still within the two seconds, so the slider has to be visible.
    RunFor(1.5);
    EXPECT_TRUE(m_slider->gameObject()->activeSelf());

    // The user moves the slider: the camera zooms to it, and the two
    // seconds start again.
    m_slider->SetValue(4.0f);
    EXPECT_FLOAT_EQ(NatDeviceCamera::Instance()->ZoomRatio(), 4.0f);
    // By now about 3 seconds have passed since the pinch but 1.5 since the slider moved, so it is
    // still visible only if the change restarted the wait.
    RunFor(1.5);
    EXPECT_TRUE(m_slider->gameObject()->activeSelf());
    // Brings the time since the change to 2.1 seconds, just past the limit.
    RunFor(0.6);
    EXPECT_FALSE(m_slider->gameObject()->activeSelf());

    // Disabling the controller hides the slider and stops listening to it.
    Pinch(0.25);
    ASSERT_TRUE(m_slider->gameObject()->activeSelf());
    controller->SetEnabled(false);
    EXPECT_FALSE(m_slider->gameObject()->activeSelf());
    // The pinch from 4 ends at the maximum of 5, so a ratio of 1.5 could come only from a listener
    // that is still attached.
    m_slider->SetValue(1.5f);
    EXPECT_NE(NatDeviceCamera::Instance()->ZoomRatio(), 1.5f);
}

// The computer-vision source has no template: a scene of its own arranged
// as the camera templates are.
TEST_F(CameraShareTest, VisionSourceShowsTheAdaptedPictureAndFreezesIt) {
    // Created dormant so that the whole scene can be wired up before its components start; Resume
    // below sets it going once the references are in place.
    engine::GameObject* root = engine::GameObject::CreateDormant("OpenCVModel");
    auto* controller = root->AddComponent<OpenCVShareController>();
    engine::GameObject* cameraObject = engine::GameObject::Create("Main Camera", root->transform());
    // Target() reaches the render target through Camera::main(), so this camera has to be the one
    // found there.
    cameraObject->SetTag("MainCamera");
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->SetBackgroundColor(engine::Color::black);
    engine::GameObject* markRoot = engine::GameObject::Create("MarkRoot", root->transform());
    engine::RectTransform* canvasRect = engine::RectTransform::Create("CameraCanvas", root->transform());
    auto* canvas = canvasRect->gameObject()->AddComponent<engine::Canvas>();
    // Drawn by the camera instead of straight to the screen, so the preview ends up in the
    // camera's render target, where the comparisons look for it.
    canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(kCanvasDistance);
    engine::RectTransform* previewRect = engine::RectTransform::Create("Preview", canvasRect);
    previewRect->StretchToParent();
    auto* preview = previewRect->gameObject()->AddComponent<engine::RawImage>();
    auto* adapter = previewRect->gameObject()->AddComponent<WebCamTextureToMat>();
    adapter->outputImage = engine::Ref<engine::RawImage>(preview);
    // Created after Preview under the same canvas, so it is drawn over the live picture when
    // shown.
    engine::RectTransform* frozenRect = engine::RectTransform::Create("FrozenView", canvasRect);
    frozenRect->StretchToParent();
    // frozenImage() looks for an Image on frozenQuad itself; without one the snapshot would have
    // nowhere to go.
    frozenRect->gameObject()->AddComponent<engine::Image>();
    controller->frozenQuad = engine::Ref<engine::GameObject>(frozenRect->gameObject());
    controller->markRoot = engine::Ref<engine::Transform>(markRoot->transform());
    controller->webCamTexture = engine::Ref<WebCamTextureToMat>(adapter);
    // The references assigned above must be set by this point, because the components begin to run
    // from here.
    root->Resume();

    ASSERT_TRUE(RunUntil([&] { return adapter->outputTexture() != nullptr && controller->ready(); }, 3.0));
    RunFor(0.1);
    const auto& source = *adapter->webCamTexture();
    // The OpenCV image runs top row first.
    const cv::Mat& mat = adapter->GetMat();
    ASSERT_EQ(mat.rows, source.height());
    const cv::Vec4b top = mat.at<cv::Vec4b>(0, 5);
    // Texture rows count from the bottom, so row 0 of the Mat corresponds to row height − 1 of the
    // texture, in the same column 5.
    const engine::Color32 texel = TexelAt(source, 5, source.height() - 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(top[i], texel[i]) << i;
    const Comparison live = Compare(Target(), source);
    EXPECT_LE(live.maxDifference, 3);
    EXPECT_GT(live.lumaSpread, 20);

    controller->FrozenScreen(true, kHolder);
    RunFor(0.1);
    EXPECT_TRUE(ViewMode().ScreenFrozen());
    // Unlike the two template sources, this one is expected to report holder id 0 while frozen.
    // The refused release by kOther below shows that the holder is remembered all the same.
    EXPECT_EQ(ViewMode().ScreenFrozenId(), 0u);
    EXPECT_TRUE(controller->enableControl);
    EXPECT_FALSE(adapter->IsPlaying());
    EXPECT_TRUE(controller->frozenQuad->activeSelf());

    controller->FrozenScreen(false, kOther);  // not the holder
    RunFor(0.1);
    EXPECT_TRUE(ViewMode().ScreenFrozen());
    EXPECT_FALSE(adapter->IsPlaying());

    controller->FrozenScreen(false, kHolder);
    // Gives the release routine its frame end before the playing state and the frozen view are
    // checked.
    RunFor(0.1);
    EXPECT_FALSE(ViewMode().ScreenFrozen());
    EXPECT_FALSE(controller->enableControl);
    EXPECT_TRUE(adapter->IsPlaying());
    EXPECT_FALSE(controller->frozenQuad->activeSelf());
}

}  // namespace
}  // namespace kavrin
