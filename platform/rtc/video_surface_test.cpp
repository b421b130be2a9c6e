/*
 * Drives a VideoSurface through whole engine frames, with the fake engine serving pictures. Send
 * stores a frame for a uid, and the next Step lets the surface fetch it. Which picture is on show
 * is read from its size, sequence number and pixels.
 */
#include "platform/rtc/video_surface.h"

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/rtc/fake_rtc_engine.h"
#include "platform/rtc/test_pictures.h"
#include "testing/engine_fixture.h"

using namespace platform::rtc;
using namespace platform::rtc::testing_pictures;

namespace {

class VideoSurfaceTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The factory has to be in place before GetOrCreate, or the engine pointer would be null.
        FakeRtcEngine::Install();
        engine = static_cast<FakeRtcEngine*>(RtcEngine::GetOrCreate("app").get());
        auto* go = engine::GameObject::Create("mainImage");
        image = go->AddComponent<engine::RawImage>();
        // Shares the object with the RawImage, since the surface looks for the image on its own
        // object.
        surface = go->AddComponent<VideoSurface>();
    }

    void Send(uint32_t uid, uint64_t sequence, int w = 36, int h = 64) {
        const SourcePicture p = Quadrants(w, h, VideoPixelFormat::RGBA);
        VideoFrame f;
        f.width = w;
        f.height = h;
        f.format = VideoPixelFormat::RGBA;
        f.pixels = p.pixels;
        f.sequence = sequence;
        // Derived from the sequence so tests can predict it: sequence 1 carries timestamp 10.
        f.timestamp = static_cast<int64_t>(sequence) * 10;
        engine->SetRemoteFrame(uid, std::move(f));
    }

    FakeRtcEngine* engine = nullptr;
    engine::RawImage* image = nullptr;
    VideoSurface* surface = nullptr;
};

TEST_F(VideoSurfaceTest, ShowsTheBoundMembersLatestFrameInItsRawImage) {
    Send(7, 1);
    // The same sequence as member 7 but another size: the later Bind(8) works only if the shown
    // sequence is reset, and the width of 10 tells whose picture it is.
    Send(8, 1, 10, 10);
    Step();
    EXPECT_EQ(surface->texture(), nullptr);  // not bound yet
    surface->Bind(7);
    Step();
    ASSERT_NE(surface->texture(), nullptr);
    EXPECT_EQ(image->texture(), surface->texture());
    EXPECT_EQ(surface->texture()->width(), 36);
    EXPECT_EQ(surface->texture()->height(), 64);
    EXPECT_TRUE(HasQuadrants(surface->texture()->GetRawTextureData(), 36, 64, VideoPixelFormat::RGBA, 0));
    EXPECT_EQ(surface->shownSequence(), 1u);
    EXPECT_EQ(surface->shownTimestamp(), 10);

    const uint64_t updates = surface->texture()->updateCount();
    Step();
    Step();
    EXPECT_EQ(surface->texture()->updateCount(), updates);  // same frame: not copied again

    surface->Bind(8);
    // Checked before the next Step, so Bind itself must have cleared the image.
    EXPECT_EQ(image->texture(), nullptr);  // the other member's picture goes at once
    Step();
    EXPECT_EQ(surface->texture()->width(), 10);
}

TEST_F(VideoSurfaceTest, UpdatesAtMostAtItsFrameRate) {
    surface->Bind(7);
    surface->SetFramesPerSecond(15);
    int shown = 0;
    uint64_t last = 0;
    // With a new picture on every frame, the limiter alone holds the surface back: 60 frames at 15
    // a second leave one in four.
    for (int frame = 1; frame <= 60; ++frame) {  // one second at 60 frames, a new picture each
        Send(7, static_cast<uint64_t>(frame));
        Step();
        if (surface->shownSequence() != last) {
            ++shown;
            last = surface->shownSequence();
        }
    }
    EXPECT_EQ(shown, 15);
}

TEST_F(VideoSurfaceTest, WithoutAnEngineNothingIsShown) {
    surface->Bind(7);
    // The fixture's engine pointer dangles after this, so Send must not be called any more.
    RtcEngine::Destroy();
    Step();
    EXPECT_EQ(surface->texture(), nullptr);
}

}  // namespace
