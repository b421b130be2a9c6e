// Camera-rendered canvases in the pixels of the camera's target.

#include "platform/engine/ui/ui_render_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_test_util.h"
#include "testing/engine_fixture.h"

using engine::Color;
using engine::Color32;
using engine::GameObject;
using engine::Image;
using engine::RawImage;
using engine::Vector2;
using engine::Vector3;
using engine::ui_test::Element;
using engine::ui_test::MakeOverlay;

namespace {

const Color32 kRed(255, 0, 0, 255);
const Color32 kBlue(0, 0, 255, 255);
const Color32 kGreen(0, 255, 0, 255);
const Color32 kWhite(255, 255, 255, 255);
const Color32 kBlack(0, 0, 0, 255);

::testing::AssertionResult Near(const Color32& actual, const Color32& expected) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(actual[i]) - int(expected[i])) > 1) {
            return ::testing::AssertionFailure() << actual.ToString() << " is not " << expected.ToString();
        }
    }
    return ::testing::AssertionSuccess();
}

// The sharer's view in miniature: a camera rendering a 40 × 20 target, and a
// canvas it renders at 10 m with a blue background and a red left half.
class UIRenderPassTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto* camGo = GameObject::Create("Main Camera");
        cam = camGo->AddComponent<engine::Camera>();
        cam->SetBackgroundColor(Color::black);
        cam->SetTargetTexture(engine::RenderTexture::Create(40, 20, 24));
        canvas = CameraCanvas("ShareCanvas", 10);
        background = Element<Image>(canvas->transform(), "Background", {0, 0}, {1, 1});
        background->SetColor(Color::blue);
        left = Element<Image>(canvas->transform(), "Left", {0, 0}, {0.5f, 1});
        left->SetColor(Color::red);
    }

    engine::Canvas* CameraCanvas(const std::string& name, float distance) {
        auto* c = MakeOverlay(name);
        c->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
        c->SetWorldCamera(cam);
        c->SetPlaneDistance(distance);
        return c;
    }
    Color32 Pixel(int x, int y) const { return cam->targetTexture()->GetPixel32(x, y); }

    engine::Camera* cam = nullptr;
    engine::Canvas* canvas = nullptr;
    Image* background = nullptr;
    Image* left = nullptr;
};

TEST_F(UIRenderPassTest, ImagesAppearWhereTheirRectsAreInHierarchyOrder) {
    Step();
    EXPECT_EQ(Pixel(5, 10), kRed);
    EXPECT_EQ(Pixel(19, 0), kRed);
    EXPECT_EQ(Pixel(20, 19), kBlue);
    EXPECT_EQ(Pixel(35, 10), kBlue);

    // An earlier sibling lies below.
    left->transform()->SetAsFirstSibling();
    Step();
    EXPECT_EQ(Pixel(5, 10), kBlue);
    left->transform()->SetAsLastSibling();

    // Fading the group out hides the half; halfway it blends.
    auto* group = left->gameObject()->AddComponent<engine::CanvasGroup>();
    group->SetAlpha(0.0f);
    Step();
    EXPECT_EQ(Pixel(5, 10), kBlue);
    group->SetAlpha(0.5f);
    Step();
    const Color32 mix = Pixel(5, 10);
    EXPECT_NEAR(mix.r, 128, 2);
    EXPECT_NEAR(mix.b, 128, 2);
    group->SetAlpha(1.0f);

    // Filled halfway from the left: only the first quarter of the target.
    left->SetType(Image::Type::Filled);
    left->SetFillAmount(0.5f);
    Step();
    EXPECT_EQ(Pixel(5, 10), kRed);
    EXPECT_EQ(Pixel(15, 10), kBlue);

    // An empty text and inactive images draw nothing; the overlay canvas is
    // not drawn into camera renders.
    Element<engine::Text>(canvas->transform(), "Caption", {0, 0}, {1, 1})->SetColor(Color::green);
    auto* overlay = MakeOverlay("Overlay");
    Element<Image>(overlay->transform(), "Cover", {0, 0}, {1, 1})->SetColor(Color::green);
    left->gameObject()->SetActive(false);
    Step();
    EXPECT_EQ(Pixel(5, 10), kBlue);
}

TEST_F(UIRenderPassTest, RawImagesAndSpritesShowTheirTextures) {
    // A 2 × 1 picture on the right half: green then white.
    auto picture = engine::Texture2D::Create(2, 1);
    picture->SetPixel32(0, 0, kGreen);
    picture->SetPixel32(1, 0, kWhite);
    picture->Apply();
    picture->SetFilterMode(engine::FilterMode::Point);
    auto* photo = Element<RawImage>(canvas->transform(), "Photo", {0.5f, 0}, {1, 1});
    photo->SetTexture(picture);
    Step();
    EXPECT_EQ(Pixel(25, 10), kGreen);
    EXPECT_EQ(Pixel(35, 10), kWhite);
    // The uvRect picks the right texel only.
    photo->SetUvRect(engine::Rect(0.5f, 0, 0.5f, 1));
    Step();
    EXPECT_EQ(Pixel(25, 10), kWhite);
    // Tinted by its colour.
    photo->SetColor(Color::yellow);
    Step();
    EXPECT_TRUE(Near(Pixel(25, 10), Color32(Color::yellow)));

    // A sprite of the green texel on the left half, keeping its square
    // aspect: a 20 × 20 block fits exactly.
    auto sprite = engine::Sprite::Create(picture, engine::Rect(0, 0, 1, 1));
    ASSERT_NE(sprite, nullptr);
    left->SetSprite(sprite);
    left->SetColor(Color::white);
    left->SetPreserveAspect(true);
    Step();
    EXPECT_EQ(Pixel(10, 10), kGreen);
    left->SetNativeSize();
    EXPECT_EQ(left->rectTransform()->rect().size(), Vector2(1, 1));
}

TEST_F(UIRenderPassTest, SortingOrderWinsOverDistanceAndMarksLieInFront) {
    // A canvas that sorts above, though it is farther away.
    auto* tips = CameraCanvas("TipsCanvas", 20);
    tips->SetSortingOrder(1);
    Element<Image>(tips->transform(), "Tip", {0.5f, 0}, {1, 1})->SetColor(Color::yellow);
    Step();
    EXPECT_TRUE(Near(Pixel(35, 10), Color32(Color::yellow)));
    EXPECT_EQ(Pixel(5, 10), kRed);
    tips->SetSortingOrder(-1);
    Step();
    EXPECT_EQ(Pixel(35, 10), kBlue);

    // A mark 1.4 m in front of the camera covers the canvas behind it.
    auto* mark = GameObject::Create("Mark");
    mark->transform()->SetPosition(Vector3(0, 0, 1.4f));
    auto mesh = engine::Mesh::Create();
    mesh->SetVertices({{-0.1f, -0.1f, 0}, {-0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, -0.1f, 0}});
    mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3});
    mark->AddComponent<engine::MeshFilter>()->SetMesh(mesh);
    auto material = engine::Material::Create("Unlit/Color");
    material->SetColor(Color::green);
    mark->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    Step();
    EXPECT_EQ(Pixel(20, 10), kGreen);
    EXPECT_EQ(Pixel(35, 10), kBlue);

    // A camera that does not render the canvas leaves it out.
    canvas->SetWorldCamera(nullptr);  // now an overlay
    tips->gameObject()->SetActive(false);
    mark->SetActive(false);
    Step();
    EXPECT_EQ(Pixel(5, 10), kBlack);
}

}  // namespace
