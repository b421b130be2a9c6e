/*
 * Takes the main image through changes of sharer, of video size and of the sharer's platform code,
 * and checks what a member then sees. The set-up puts kAlice in camera mode, so each test begins
 * with the local member as a viewer. A test then changes the meeting, the rotation lock or the raw
 * image's texture, lets frames pass with Step() where the image has to react, and reads back the
 * video surface, the screen size, the rect or the scale.
 */
#include "kavrin/share/main_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/share/share_test_fixture.h"
#include "platform/engine/render/texture2d.h"

namespace kavrin {
namespace {

class MainImageTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kAlice);
        image = MainImage::instance();
        ASSERT_NE(image, nullptr);
    }
    engine::RectTransform* Rect() const { return dynamic_cast<engine::RectTransform*>(image->transform()); }

    MainImage* image = nullptr;
};

TEST_F(MainImageTest, AViewerShowsTheSharersVideoAndTheSharerItsOwnView) {
    ASSERT_NE(image->videoSurface(), nullptr);
    EXPECT_EQ(image->videoSurface()->uid(), kAlice);
    EXPECT_EQ(image->videoSurface()->framesPerSecond(), 30);
    EXPECT_EQ(image->videoSurface()->gameObject(), image->gameObject());

    // The texture is set so that the null check below proves a reset; with no picture there it
    // could pass without one.
    image->rawImage()->SetTexture(engine::Texture2D::Create(64, 64));
    StartCameraMode(kBob);
    ASSERT_NE(image->videoSurface(), nullptr);
    EXPECT_EQ(image->videoSurface()->uid(), kBob);
    EXPECT_EQ(image->rawImage()->texture(), nullptr);  // cleared on the change

    StartCameraMode(kMe);
    EXPECT_EQ(image->videoSurface(), nullptr);
    EXPECT_EQ(image->gameObject()->GetComponent<platform::rtc::VideoSurface>(), nullptr);

    image->gameObject()->SetActive(false);
    EXPECT_EQ(MainImage::instance(), nullptr);
}

TEST_F(MainImageTest, ALandscapeVideoTurnsAPortraitViewerUnlessTheRotationIsLocked) {
    MainImage::ScreenRotationLock = true;
    image->rawImage()->SetTexture(engine::Texture2D::Create(1920, 1080));
    Step();
    EXPECT_EQ(engine::Screen::width(), 1080);  // locked: still portrait

    MainImage::ScreenRotationLock = false;
    Step();
    EXPECT_EQ(engine::Screen::width(), 1920);
    // The turn shows after one step, but the rect is read only two steps later, when the fit has
    // had time to follow the new canvas.
    Step();
    Step();
    // Fitted inside the landscape canvas with the video's aspect.
    EXPECT_FLOAT_EQ(Rect()->rect().width, 1920.0f);
    EXPECT_FLOAT_EQ(Rect()->rect().height, 1080.0f);

    image->rawImage()->SetTexture(engine::Texture2D::Create(480, 640));
    Step();
    Step();
    EXPECT_EQ(engine::Screen::width(), 1080);
    // 3:4 in a 1080 × 1920 canvas: spans the width.
    EXPECT_FLOAT_EQ(Rect()->rect().width, 1080.0f);
    // Width 1080 at 3:4 gives a height of 1080 / 3 * 4 = 1440, which leaves (1920 - 1440) / 2 =
    // 240 pixels below the picture. That is why the point (0, 240) maps to (0, 0) further down.
    EXPECT_FLOAT_EQ(Rect()->rect().height, 1440.0f);
    EXPECT_EQ(image->GetRelativePosition({540, 960}), engine::Vector2(0.5f, 0.5f));
    EXPECT_EQ(image->GetRelativePosition({0, 240}), engine::Vector2(0.0f, 0.0f));
}

TEST_F(MainImageTest, ASharerWithPlatformCodeTwoIsShownMirroredByMode) {
    m_meeting->FindUser(kAlice)->SetPlatform(2);
    Step();
    EXPECT_EQ(image->transform()->localScale(), engine::Vector3(-1, -1, 1));  // camera mode
    m_meeting->GetChannelStatus()->SetChannelMode(1);
    Step();
    EXPECT_EQ(image->transform()->localScale(), engine::Vector3(1, -1, 1));  // screen sharing
    m_meeting->GetChannelStatus()->SetChannelMode(2);
    Step();
    EXPECT_EQ(image->transform()->localScale(), engine::Vector3(1, -1, 1));  // other modes: unchanged
    m_meeting->FindUser(kAlice)->SetPlatform(1);
    Step();
    EXPECT_EQ(image->transform()->localScale(), engine::Vector3(1, 1, 1));
}

}  // namespace
}  // namespace kavrin
