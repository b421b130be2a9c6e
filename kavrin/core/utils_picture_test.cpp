/*
 * Exercises the picture helpers inside the engine fixture: mirroring, copying a render target, a
 * JPEG trip through a temporary folder, and the capture effect advanced by simulated frames. The
 * shared input is a 2 by 2 texture whose four corners differ in colour.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kavrin/core/utils.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/rect_transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using kavrin::Utils;

namespace {

class PictureTest : public testing_support::EngineFixture {};

std::shared_ptr<engine::Texture2D> TwoByTwo() {
    auto t = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGBA32);
    t->SetPixel32(0, 0, engine::Color32(255, 0, 0, 255));    // bottom left red
    t->SetPixel32(1, 0, engine::Color32(0, 255, 0, 255));    // bottom right green
    t->SetPixel32(0, 1, engine::Color32(0, 0, 255, 255));    // top left blue
    t->SetPixel32(1, 1, engine::Color32(255, 255, 255, 255));
    t->Apply();
    return t;
}

TEST_F(PictureTest, FlipsMirrorColumnsOrRows) {
    auto t = TwoByTwo();
    auto h = Utils::HorizontalFlipPic(t);
    auto v = Utils::VerticalFlipPic(t);
    // One corner is enough to tell the axis: the red pixel at (0, 0) becomes green when columns
    // are swapped and blue when rows are.
    EXPECT_EQ(h->GetPixel32(0, 0), engine::Color32(0, 255, 0, 255));
    EXPECT_EQ(v->GetPixel32(0, 0), engine::Color32(0, 0, 255, 255));
    EXPECT_EQ(t->GetPixel32(0, 0), engine::Color32(255, 0, 0, 255));  // the original stays
    EXPECT_EQ(Utils::HorizontalFlipPic(nullptr), nullptr);
}

TEST_F(PictureTest, RenderTargetCopyAndJpegRoundTrip) {
    auto target = std::make_shared<engine::RenderTexture>(4, 3, 24);
    auto copy = Utils::ToTexure2D(target);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width(), 4);
    EXPECT_EQ(copy->height(), 3);
    EXPECT_EQ(copy->format(), engine::TextureFormat::ARGB32);

    std::string path = (tempDir() / "shot.jpg").string();
    bool saved = false;
    // The callback runs before SaveTexture returns, so capturing a local by reference works and
    // the result can be checked on the next line.
    Utils::SaveTexture(path, TwoByTwo(), [&](bool ok) { saved = ok; });
    ASSERT_TRUE(saved);
    auto bytes = Utils::ReadImage(path);
    ASSERT_TRUE(bytes);
    auto back = Utils::ByteToTexture(*bytes);
    ASSERT_NE(back, nullptr);
    // Only the size is compared, as JPEG is lossy and the colours need not come back exactly.
    EXPECT_EQ(back->width(), 2);
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(Utils::ByteToTexture(platform::files::ByteView(junk, 3)), nullptr);
}

TEST_F(PictureTest, ShotEffectShrinksAFullScreenCopyAndRemovesIt) {
    // The two sides differ, so swapping width and height would show in the size checks below.
    engine::Screen::SetResolution(720, 1280);
    auto* parent = engine::RectTransform::Create("Window");
    auto* host = engine::GameObject::Create("host")->AddComponent<engine::Component>();
    host->StartCoroutine(Utils::ShotEffect(TwoByTwo(), engine::Ref<engine::Transform>(parent),
                                           engine::Vector3(300, -500, 0)));
    EXPECT_EQ(parent->childCount(), 0);  // it waits for the end of the frame
    // This frame's end resumes the routine, which then creates the image.
    Step();
    ASSERT_EQ(parent->childCount(), 1);
    auto* shot = dynamic_cast<engine::RectTransform*>(parent->GetChild(0));
    EXPECT_EQ(shot->name(), "ScreenShot");
    EXPECT_FLOAT_EQ(shot->sizeDelta().x, 720);
    EXPECT_FLOAT_EQ(shot->sizeDelta().y, 1280);
    // After 0.3 of the 0.5 seconds the image is still there and already smaller. The next 0.3
    // bring the total to about 0.6, past the end of the move, so it must be gone.
    RunFor(0.3, 0.05);
    EXPECT_LT(shot->localScale().x, 1.0f);
    RunFor(0.3, 0.05);
    EXPECT_EQ(parent->childCount(), 0);
}

}  // namespace
