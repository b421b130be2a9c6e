// The picture layer: the sharer's ShareImageController (fit, zoom limits,
// quarter-turn snap, its own fingers and the viewers' requests) and the
// viewer's ShareImageRemoteController (what its fingers send).
#include "kavrin/share/share_image_controller.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kavrin/core/event_bus.h"
#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_image_remote_controller.h"
#include "kavrin/share/share_test_fixture.h"
#include "kavrin/share/viewer_controller.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/render/texture_utils.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/image.h"

namespace kavrin {
namespace {

using nlohmann::json;

// Two fingers touch at a and b, go through the pairs of `moves`, then lift.
struct TwoFingers {
    std::function<void()> step;
    void Down(engine::Vector2 a, engine::Vector2 b) {
        engine::InputSimulator::TouchDown(0, a);
        engine::InputSimulator::TouchDown(1, b);
        step();
    }
    void Move(engine::Vector2 a, engine::Vector2 b) {
        engine::InputSimulator::TouchMove(0, a);
        engine::InputSimulator::TouchMove(1, b);
        step();
    }
    void Up() {
        engine::InputSimulator::TouchUp(0);
        engine::InputSimulator::TouchUp(1);
        step();
        step();
    }
};

class ShareImageTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kMe);
        OpenWindow(kMe);
        m_model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
        controller = m_model->GetComponentInChildren<ShareController>();
        Step();
        Step();
        layer = dynamic_cast<ShareImageController*>(controller->shareImage());
        ASSERT_NE(layer, nullptr);
    }

    void Show(int width, int height) {
        controller->ShowShareImage(engine::Texture2D::Create(width, height));
        Step(0.06);
        Step(0.06);
    }
    float Angle() const { return layer->rectTrans->localEulerAngles().z; }
    engine::Vector2 Ratio() {
        const engine::Vector2 s = layer->ScreenSize();
        return {s.x / 1080.0f, s.y / 1920.0f};
    }
    void Request(const json& touchData) {
        DeliverRequest({{"method", 2}, {"data", {{"requestId", kBob}, {"touchData", touchData}}}});
        Step();
    }
    TwoFingers Fingers() {
        return TwoFingers{[this] { Step(); }};
    }

    engine::GameObject* m_model = nullptr;
    ShareController* controller = nullptr;
    ShareImageController* layer = nullptr;
};

TEST_F(ShareImageTest, APictureIsShownFittedToNinetyPercentAndTheStateTellsTheViewers) {
    EXPECT_FALSE(layer->shown());
    EXPECT_EQ(layer->gameObject()->name(), "ShareImage");
    // The main camera renders the layer, so the picture is in the video.
    EXPECT_EQ(layer->renderCamera(), engine::Camera::main());
    Show(800, 400);
    ASSERT_TRUE(layer->shown());
    EXPECT_TRUE(Mode()->IsPictureSharing());
    EXPECT_NEAR(layer->ScreenSize().x, 972.0f, 1.0f);
    EXPECT_NEAR(layer->ScreenSize().y, 486.0f, 1.0f);
    bool told = false;
    for (const auto& s : StatusMessages()) told = told || s == json::parse(R"({"method":10,"data":{"isPictureSharing":true}})");
    EXPECT_TRUE(told);

    // The picture is in what the main camera renders, centred: a red picture
    // covers the middle of the shared view and leaves its top free.
    auto red = engine::Texture2D::Create(800, 400);
    std::vector<engine::Color32> texels(800 * 400, engine::Color32(255, 0, 0, 255));
    red->SetPixels32(texels);
    red->Apply();
    controller->ShowShareImage(red);
    Step(0.06);
    Step(0.06);
    auto frame = engine::CopyToTexture2D(controller->backTexture, engine::TextureFormat::RGBA32);
    ASSERT_TRUE(frame);
    const engine::Color middle = frame->GetPixel(540, 960);
    EXPECT_GT(middle.r, 0.9f);
    EXPECT_LT(middle.g, 0.1f);
    EXPECT_LT(frame->GetPixel(540, 1800).r, 0.9f);

    // A tall picture fills 90 % of the height instead.
    Show(300, 900);
    EXPECT_NEAR(layer->ScreenSize().y, 1728.0f, 1.0f);

    controller->CloseShareImage();
    EXPECT_FALSE(layer->shown());
    EXPECT_FALSE(Mode()->IsPictureSharing());
    EXPECT_EQ(layer->shareImg->sprite(), nullptr);
}

TEST_F(ShareImageTest, RotatingByMinusNinetySnapsToAQuarterTurnAndRefitsTheNewLongerSide) {
    Show(800, 400);
    layer->Offset(100, 50);
    controller->RotateShareImage();
    EXPECT_NEAR(Angle(), 270.0f, 0.01f);
    // Centred again; now tall on screen, so its 800-pixel side fills 90 % of
    // the screen's height.
    EXPECT_NEAR(layer->rectTrans->localPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(layer->rectTrans->localPosition().y, 0.0f, 1e-3f);
    EXPECT_NEAR(layer->ScreenSize().y, 1728.0f, 1.0f);
    EXPECT_NEAR(layer->ScreenSize().x, 864.0f, 1.0f);
    // The corners are ordered left-bottom, left-top, right-bottom, right-top.
    const auto c = layer->ScreenCorners();
    EXPECT_LT(c[0].y, c[1].y);
    EXPECT_LT(c[0].x, c[2].x);
    EXPECT_LT(c[2].y, c[3].y);
}

TEST_F(ShareImageTest, AnglesSnapToQuarterTurns) {
    struct Case {
        float in, out;
    };
    for (Case c : {Case{200, 180}, Case{300, -90}, Case{46, 90}, Case{45, 0}, Case{315, 0}, Case{135, 90},
                   Case{136, 180}, Case{225, 180}, Case{226, -90}, Case{10, 0}, Case{-30, 0}, Case{406, 90}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ShareImageController::SnapAngle(c.in), c.out);
    }
    // On the picture itself.
    Show(800, 400);
    layer->rectTrans->SetLocalEulerAngles(engine::Vector3(0, 0, 200));
    layer->ResetRotate();
    EXPECT_NEAR(Angle(), 180.0f, 0.01f);
}

TEST_F(ShareImageTest, PinchingInStopsAtHalfTheScreenAndTheScaleNeverGoesBelowPointThree) {
    Show(1000, 1000);  // fitted: 972 × 972
    for (int i = 0; i < 200; ++i) layer->Scale(-0.01f);
    const engine::Vector2 r = Ratio();
    EXPECT_LE(r.x, 0.5f);
    EXPECT_LE(r.y, 0.5f);
    EXPECT_GT(r.x, 0.5f - 0.011f * 1000.0f / 1080.0f);  // stopped within one step of half
    // Zooming in works from there, up to 1.1 × the screen in both directions.
    for (int i = 0; i < 500; ++i) layer->Scale(0.05f);
    EXPECT_GT(Ratio().y, 1.1f);
    EXPECT_LT(Ratio().y, 1.1f + 0.06f * 1000.0f / 1920.0f);

    // A picture that is huge at any scale shrinks to 0.3 and no further.
    controller->ShowShareImage(engine::Texture2D::Create(8000, 8000));
    Step();  // before the fit
    for (int i = 0; i < 10; ++i) layer->Scale(-0.5f);
    EXPECT_FLOAT_EQ(layer->rectTrans->localScale().x, 0.3f);
    EXPECT_FLOAT_EQ(layer->rectTrans->localScale().y, 0.3f);
}

TEST_F(ShareImageTest, ViewersRequestsMoveTurnZoomAndReleaseThePictureOnlyWhileItIsShown) {
    Request({{"type", 16}, {"deltaPosition", "10,20"}});
    EXPECT_FALSE(layer->shown());
    EXPECT_EQ(layer->rectTrans->localPosition().x, 0.0f);

    Show(800, 400);
    const float scale = layer->rectTrans->localScale().x;
    Request({{"type", 16}, {"deltaPosition", "10,20"}});
    EXPECT_NEAR(layer->rectTrans->localPosition().x, 10.0f, 1e-3f);
    EXPECT_NEAR(layer->rectTrans->localPosition().y, 20.0f, 1e-3f);
    Request({{"type", 23}, {"twistAngle", 100}});
    EXPECT_NEAR(Angle(), 100.0f, 0.01f);
    Request({{"type", 17}});
    EXPECT_NEAR(Angle(), 90.0f, 0.01f);
    Request({{"type", 25}, {"deltaPinch", -300}});
    EXPECT_LT(layer->rectTrans->localScale().x, scale);
    Request({{"type", 13}, {"deltaPosition", "500,500"}});  // not a picture gesture
    EXPECT_NEAR(layer->rectTrans->localPosition().x, 10.0f, 1e-3f);

    // A viewer with a mouse: the wheel zooms, a move without the wheel moves
    // by the move speed.
    const float before = layer->rectTrans->localScale().x;
    DeliverRequest({{"method", 1}, {"data", {{"requestId", kBob}, {"mouseData", {{"scrollWheel", 1}, {"mouseType", 5}}}}}});
    Step();
    EXPECT_NEAR(layer->rectTrans->localScale().x, before + 15.0f / 60.0f, 1e-3f);
    DeliverRequest({{"method", 1},
                    {"data", {{"requestId", kBob}, {"mouseData", {{"deltaPositionX", 1}, {"deltaPositionY", -2}, {"mouseType", 7}}}}}});
    Step();
    EXPECT_NEAR(layer->rectTrans->localPosition().x, 10.0f + 30.0f, 1e-3f);
    EXPECT_NEAR(layer->rectTrans->localPosition().y, 20.0f - 60.0f, 1e-3f);

    // Rotating and closing are requests of their own.
    DeliverRequest({{"method", 6}, {"data", kBob}});
    Step();
    EXPECT_NEAR(Angle(), 0.0f, 0.01f);
    DeliverRequest({{"method", 7}, {"data", kBob}});
    Step();
    EXPECT_FALSE(layer->shown());
    EXPECT_FALSE(Mode()->IsPictureSharing());
}

TEST_F(ShareImageTest, TheSharersOwnFingersTurnMoveAndZoomThePicture) {
    Show(800, 400);
    const float scale = layer->rectTrans->localScale().x;
    TwoFingers f = Fingers();
    // Spread and turn counter-clockwise: the line between the fingers turns
    // from 0 to about 30 degrees.
    f.Down({440, 960}, {640, 960});
    f.Move({430, 960}, {650, 960});
    f.Move({420, 940}, {660, 980});
    f.Move({410, 920}, {670, 1000});
    EXPECT_GT(layer->rectTrans->localScale().x, scale);
    EXPECT_GT(Angle(), 5.0f);
    EXPECT_LT(Angle(), 45.0f);
    f.Up();
    EXPECT_NEAR(Angle(), 0.0f, 0.01f);  // snapped when the fingers lift

    // Fingers on a UI element other than the main image leave it alone.
    auto* button = engine::RectTransform::Create("SomeButton", m_stage.mainImage->parent());
    button->SetSizeDelta(engine::Vector2(1080, 400));
    button->gameObject()->AddComponent<engine::Image>();
    const engine::Vector3 untouched = layer->rectTrans->localPosition();
    f.Down({440, 960}, {640, 960});
    f.Move({470, 1000}, {670, 1000});
    f.Up();
    EXPECT_EQ(layer->rectTrans->localPosition(), untouched);
    engine::DestroyImmediate(button->gameObject());

    // A two-finger drag moves it by the fingers' movement.
    const engine::Vector3 before = layer->rectTrans->localPosition();
    f.Down({440, 960}, {640, 960});
    f.Move({470, 1000}, {670, 1000});
    f.Up();
    EXPECT_NEAR(layer->rectTrans->localPosition().x - before.x, 30.0f, 0.5f);
    EXPECT_NEAR(layer->rectTrans->localPosition().y - before.y, 40.0f, 0.5f);
}

class ShareImageViewerTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kAlice);
        OpenWindow(kAlice);
        ASSERT_NE(engine::FindObjectOfType<ShareImageRemoteController>(), nullptr);
        MainImage::instance()->rawImage()->SetTexture(engine::Texture2D::Create(540, 960));
        Step();
        Step();
        ForgetRequests();
    }
    std::vector<json> TouchTypes() {
        std::vector<json> out;
        for (const auto& r : OperateRequests()) {
            EXPECT_EQ(r["method"], 2);
            EXPECT_TRUE(r["data"]["controlData"].is_null()) << r;
            out.push_back(r["data"]["touchData"]);
        }
        return out;
    }
};

TEST_F(ShareImageViewerTest, TwoFingerGesturesBecomeRequestsOnlyWhileThePictureIsShared) {
    TwoFingers f{[this] { Step(); }};
    f.Down({440, 960}, {640, 960});
    f.Move({420, 950}, {660, 970});
    f.Up();
    EXPECT_TRUE(OperateRequests().empty());

    DeliverStatus({{"method", 10}, {"data", {{"isPictureSharing", true}}}});
    Step();
    ForgetRequests();
    f.Down({440, 960}, {640, 960});
    f.Move({440, 960}, {640, 960});  // resting fingers: no movement, nothing to send
    f.Move({420, 950}, {660, 970});
    f.Up();
    auto sent = TouchTypes();
    std::vector<int> types;
    for (const auto& t : sent) types.push_back(t["type"].get<int>());
    EXPECT_EQ(std::count(types.begin(), types.end(), 25), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 23), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 17), 1);
    // Only the moving frame drags: the fingers' middle moved by (0, 0) then
    // (0, 0) … the middle stays where it was, so no drag is sent at all.
    EXPECT_EQ(std::count(types.begin(), types.end(), 16), 0);
    for (const auto& t : sent) {
        if (t["type"] == 23) {
            EXPECT_GT(t["twistAngle"].get<float>(), 0.0f);
        } else if (t["type"] == 25) {
            EXPECT_GT(t["deltaPinch"].get<float>(), 0.0f);
        } else if (t["type"] == 17) {
            EXPECT_EQ(t.size(), 1u);
        }
    }

    ForgetRequests();
    f.Down({440, 960}, {640, 960});
    f.Move({470, 1000}, {670, 1000});
    f.Up();
    sent = TouchTypes();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], json::parse(R"({"type":16,"deltaPosition":"30,40"})"));
}

TEST_F(ShareImageViewerTest, AChangeOfSharerAsksForTheSharersStatusAgainSoAShownPictureIsNotLost) {
    DeliverStatus({{"method", 10}, {"data", {{"isPictureSharing", true}}}});
    Step();
    ASSERT_TRUE(Mode()->IsPictureSharing());
    ForgetRequests();
    // The reset of a sharer change, after the status had arrived.
    EventBus::publish("ShareingChanged");
    EXPECT_FALSE(Mode()->IsPictureSharing());
    Step();
    Step();
    auto sent = OperateRequests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), json::parse(R"({"method":10,"data":42})"));
}

}  // namespace
}  // namespace kavrin
