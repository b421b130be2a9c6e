#include "platform/engine/ui/rect_transform.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/aspect_ratio_fitter.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/canvas_scaler.h"
#include "platform/engine/ui/text.h"
#include "testing/engine_fixture.h"

using engine::Canvas;
using engine::CanvasScaler;
using engine::Rect;
using engine::RectTransform;
using engine::RectTransformUtility;
using engine::Vector2;
using engine::Vector3;

namespace {

class RectTransformTest : public testing_support::EngineFixture {};

void ExpectNear(const Vector2& a, const Vector2& b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol) << "x of " << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, tol) << "y of " << a << " vs " << b;
}
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, tol) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, tol) << a << " vs " << b;
}

// An overlay canvas covering the default 1080 × 1920 screen.
Canvas* MakeOverlay(const std::string& name = "Canvas") {
    RectTransform* rt = RectTransform::Create(name);
    return rt->gameObject()->AddComponent<Canvas>();
}

TEST_F(RectTransformTest, AnchorsPivotAndSizePlaceTheRectAndFollowTheParent) {
    RectTransform* parent = RectTransform::Create("parent");
    parent->SetSizeDelta({400, 200});
    EXPECT_EQ(parent->rect(), Rect(-200, -100, 400, 200));

    // Pinned to the top-right corner, 10 px in and 5 px down.
    RectTransform* corner = RectTransform::Create("corner", parent);
    corner->SetAnchors({1, 1}, {1, 1});
    corner->SetPivot({1, 1});
    corner->SetSizeDelta({50, 20});
    corner->SetAnchoredPosition({-10, -5});
    EXPECT_EQ(corner->rect(), Rect(-50, -20, 50, 20));
    ExpectNear(corner->localPosition(), {190, 95, 0});
    ExpectNear(corner->GetWorldCorners()[0], {140, 75, 0});

    // Stretched with margins.
    RectTransform* fill = RectTransform::Create("fill", parent);
    fill->SetAnchors({0, 0}, {1, 1});
    fill->SetOffsetMin({10, 20});
    fill->SetOffsetMax({-30, -40});
    EXPECT_EQ(fill->rect().size(), Vector2(360, 140));
    ExpectNear(fill->sizeDelta(), {-40, -60});
    ExpectNear(fill->anchoredPosition(), {-10, -10});
    ExpectNear(fill->offsetMin(), {10, 20});
    ExpectNear(fill->offsetMax(), {-30, -40});

    // The parent grows: the corner stays at its corner, the fill stretches.
    parent->SetSizeDelta({600, 300});
    ExpectNear(corner->localPosition(), {290, 145, 0});
    ExpectNear(corner->anchoredPosition(), {-10, -5});
    EXPECT_EQ(fill->rect().size(), Vector2(560, 240));

    fill->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
    EXPECT_EQ(fill->rect().width, 100);
    ExpectNear(fill->sizeDelta(), {-500, -60});

    // A pivot change keeps the anchored position, so the rect moves.
    corner->SetPivot({0, 0});
    ExpectNear(corner->GetWorldCorners()[0], {290, 145, 0});
}

TEST_F(RectTransformTest, MovesThroughTheTransformAndReparentingAreHonoured) {
    RectTransform* parent = RectTransform::Create("parent");
    parent->SetSizeDelta({600, 300});
    RectTransform* child = RectTransform::Create("child", parent);
    child->SetAnchors({1, 1}, {1, 1});
    // Placed through the plain Transform (as a tween or SetPosition would).
    child->SetLocalPosition({250, 100, 7});
    ExpectNear(child->anchoredPosition(), {-50, -50});
    EXPECT_FLOAT_EQ(child->anchoredPosition3D().z, 7);
    parent->SetSizeDelta({400, 200});
    ExpectNear(child->localPosition(), {150, 50, 7});

    // Reparenting keeps the local position (or, when asked, the world pose)
    // and reads the anchored position anew against the new parent.
    RectTransform* other = RectTransform::Create("other");
    other->SetSizeDelta({100, 100});
    child->SetParent(other, /*worldPositionStays=*/false);
    ExpectNear(child->anchoredPosition(), {100, 0});
    ExpectNear(child->position(), {150, 50, 7});
    other->SetSizeDelta({200, 100});  // the child now follows its new anchors
    ExpectNear(child->position(), {200, 50, 7});
    child->SetParent(parent, /*worldPositionStays=*/true);
    ExpectNear(child->position(), {200, 50, 7});
    ExpectNear(child->anchoredPosition(), {0, -50});
    parent->SetSizeDelta({200, 100});
    ExpectNear(child->position(), {100, 0, 7});
}

TEST_F(RectTransformTest, ScreenPointIntoARotatedAnchoredRectOnAScaledCanvas) {
    Canvas* canvas = MakeOverlay();
    auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({540, 960});  // factor 2 on 1080 × 1920
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.0f);
    EXPECT_EQ(canvas->rectTransform()->rect().size(), Vector2(540, 960));

    // Bottom-left anchored, pivot at its own bottom-left, 100 × 50 units at
    // (50, 150) units: its pivot is at screen (100, 300). Turned 90 degrees
    // counter-clockwise, its local x runs up the screen and local y left.
    RectTransform* panel = RectTransform::Create("panel", canvas->rectTransform());
    panel->SetAnchors({0, 0}, {0, 0});
    panel->SetPivot({0, 0});
    panel->SetSizeDelta({100, 50});
    panel->SetAnchoredPosition({50, 150});
    panel->SetLocalEulerAngles({0, 0, 90});

    Vector2 local;
    // 20 px left of and 50 px above the pivot: local (25, 10) units.
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(panel, {80, 350}, nullptr, &local));
    ExpectNear(local, {25, 10});
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(panel, {80, 350}));
    // 20 px right of it is below the local x axis: outside.
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(panel, {120, 350}, nullptr, &local));
    ExpectNear(local, {25, -10});
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(panel, {120, 350}));
    // World corners: bottom-left at the pivot, top-left 100 px to its left.
    auto corners = panel->GetWorldCorners();
    ExpectNear(corners[0], {100, 300, 0});
    ExpectNear(corners[1], {0, 300, 0});
    ExpectNear(corners[2], {0, 500, 0});

    // A full-screen centred image: its centre and corner as the viewer's
    // normalized point formula expects them.
    RectTransform* image = RectTransform::Create("mainImage", canvas->rectTransform());
    image->StretchToParent();
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(image, {540, 960}, nullptr, &local));
    ExpectNear(local, {0, 0});
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(image, {0, 0}, nullptr, &local));
    ExpectNear(local, {-270, -480});
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(image, {1080, 500}));
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(image, {0, 0}));
}

TEST_F(RectTransformTest, CameraCanvasFillsTheCameraViewExactly) {
    auto* camGo = engine::GameObject::Create("Main Camera");
    camGo->transform()->SetPosition({1, 2, 3});
    camGo->transform()->SetEulerAngles({10, 30, 0});
    auto* cam = camGo->AddComponent<engine::Camera>();
    cam->SetFieldOfView(60);
    cam->SetTargetTexture(engine::RenderTexture::Create(200, 100, 0));

    Canvas* canvas = MakeOverlay("PointsCanvas");
    canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(cam);
    canvas->SetPlaneDistance(10);
    RectTransform* root = canvas->rectTransform();
    EXPECT_EQ(root->rect().size(), Vector2(200, 100));
    // Height of the view at 10 m: 2 × 10 × tan(30°).
    const float worldHeight = 2.0f * 10.0f * std::tan(30.0f * engine::Mathf::Deg2Rad);
    EXPECT_NEAR(root->lossyScale().y, worldHeight / 100.0f, 1e-4);
    ExpectNear(root->position(), Vector3(1, 2, 3) + camGo->transform()->forward() * 10.0f);

    const Vector2 screen[4] = {{0, 0}, {0, 100}, {200, 100}, {200, 0}};
    auto corners = root->GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
        Vector3 s = cam->WorldToScreenPoint(corners[i]);
        ExpectNear(Vector2(s), screen[i], 1e-2f);
        EXPECT_NEAR(s.z, 10.0f, 1e-3);
    }

    // A 50 × 25 element 20 right and 10 up from the bottom-left corner.
    RectTransform* point = RectTransform::Create("Point", root);
    point->SetAnchors({0, 0}, {0, 0});
    point->SetPivot({0, 0});
    point->SetSizeDelta({50, 25});
    point->SetAnchoredPosition({20, 10});
    ExpectNear(Vector2(cam->WorldToScreenPoint(point->GetWorldCorners()[0])), {20, 10}, 1e-2f);
    Vector2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(point, {45, 22.5f}, cam, &local));
    ExpectNear(local, {25, 12.5f}, 1e-2f);
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(point, {60, 30}, cam));
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(point, {75, 30}, cam));
    // Through no camera the same point misses the tilted plane's rectangle.
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(point, {60, 30}, nullptr));

    // The camera turns: the canvas follows at the next layout.
    camGo->transform()->SetEulerAngles({0, 0, 0});
    Canvas::ForceUpdateCanvases();
    ExpectNear(root->position(), {1, 2, 13});

    // Without a camera the canvas is an overlay.
    canvas->SetWorldCamera(nullptr);
    EXPECT_EQ(canvas->effectiveRenderMode(), engine::RenderMode::ScreenSpaceOverlay);
    EXPECT_EQ(root->rect().size(), Vector2(1080, 1920));
    ExpectNear(root->position(), {540, 960, 0});
}

TEST_F(RectTransformTest, ScalerFactorsAndRotation) {
    struct Case {
        CanvasScaler::ScreenMatchMode mode;
        float match;
        float factor;
    };
    const float w = 1080.0f / 750.0f, h = 1920.0f / 1624.0f;
    for (const Case c : {Case{CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.0f, w},
                         Case{CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1.0f, h},
                         Case{CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, std::sqrt(w * h)},
                         Case{CanvasScaler::ScreenMatchMode::Expand, 0.0f, std::min(w, h)},
                         Case{CanvasScaler::ScreenMatchMode::Shrink, 0.0f, std::max(w, h)}}) {
        CanvasScaler s;
        s.SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
        s.SetReferenceResolution({750, 1624});
        s.SetScreenMatchMode(c.mode);
        s.SetMatchWidthOrHeight(c.match);
        EXPECT_NEAR(s.ComputeScaleFactor({1080, 1920}), c.factor, 1e-4) << static_cast<int>(c.mode);
    }

    Canvas* canvas = MakeOverlay();
    auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({750, 1624});
    ExpectNear(canvas->rectTransform()->rect().size(), {750, 1920.0f / w});
    // Rotating the device changes the canvas at once, and its place with
    // the next layout.
    engine::Screen::SetResolution(1920, 1080);
    ExpectNear(canvas->rectTransform()->rect().size(), {750, 1080.0f * 750.0f / 1920.0f});
    Canvas::ForceUpdateCanvases();
    ExpectNear(canvas->rectTransform()->position(), {960, 540, 0});
    EXPECT_NEAR(canvas->rectTransform()->localScale().x, 1920.0f / 750.0f, 1e-4);

    scaler->SetReferenceResolution({0, 10});  // refused
    EXPECT_EQ(scaler->referenceResolution(), Vector2(750, 1624));
}

TEST_F(RectTransformTest, AspectRatioFitterFollowsItsParent) {
    Canvas* canvas = MakeOverlay();
    RectTransform* frame = RectTransform::Create("frame", canvas->rectTransform());
    frame->SetSizeDelta({400, 200});
    RectTransform* video = RectTransform::Create("video", frame);
    auto* fitter = video->gameObject()->AddComponent<engine::AspectRatioFitter>();
    fitter->SetAspectRatio(1.0f);
    fitter->SetAspectMode(engine::AspectRatioFitter::AspectMode::FitInParent);
    EXPECT_EQ(video->rect().size(), Vector2(200, 200));
    fitter->SetAspectMode(engine::AspectRatioFitter::AspectMode::EnvelopeParent);
    EXPECT_EQ(video->rect().size(), Vector2(400, 400));
    fitter->SetAspectMode(engine::AspectRatioFitter::AspectMode::FitInParent);
    frame->SetSizeDelta({100, 300});
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(video->rect().size(), Vector2(100, 100));

    RectTransform* bar = RectTransform::Create("bar", canvas->rectTransform());
    bar->SetSizeDelta({300, 10});
    auto* barFitter = bar->gameObject()->AddComponent<engine::AspectRatioFitter>();
    barFitter->SetAspectRatio(1.5f);
    barFitter->SetAspectMode(engine::AspectRatioFitter::AspectMode::WidthControlsHeight);
    EXPECT_EQ(bar->rect().size(), Vector2(300, 200));
    barFitter->SetAspectRatio(0);  // refused
    EXPECT_FLOAT_EQ(barFitter->aspectRatio(), 1.5f);
}

TEST_F(RectTransformTest, TextCountsCodePoints) {
    // Banners and toasts size their frames by this count (text_test.cpp
    // measures the glyphs).
    struct Case {
        const char* text;
        size_t count;
    };
    for (const Case c : {Case{"", 0}, Case{"成员(3)", 5}, Case{"该功能暂未开放!", 8}, Case{"abc", 3},
                         Case{"a\xff" "b", 3}, Case{"屏幕已冻结", 5}}) {
        EXPECT_EQ(engine::Text::CodePointCount(c.text), c.count) << c.text;
    }
    // A truncated sequence at the end counts byte by byte.
    EXPECT_EQ(engine::Text::CodePointCount("\xe5\xb1"), 2u);
}

}  // namespace
