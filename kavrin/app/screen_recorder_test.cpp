// The member's screen saved beside the video frames.

#include "kavrin/app/screen_recorder.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/render/image_codec.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "testing/engine_fixture.h"

namespace {

class ScreenRecorderTest : public testing_support::EngineFixture {};

// Drives the whole path with real rendering: names queued from another thread, one engine frame,
// then the two files read back and checked by pixel.
TEST_F(ScreenRecorderTest, SavesTheScreenUnderTheFramesNameAfterTheFrameRendered) {
    engine::Screen::SetResolution(120, 200);
    auto* canvas = engine::RectTransform::Create("Canvas");
    canvas->gameObject()->AddComponent<engine::Canvas>();
    auto* banner = engine::RectTransform::Create("Banner", canvas);
    // Centred on the 120 x 200 screen, a 100 x 40 banner covers x 10 to 109 and y 80 to 119. The
    // pixel checks below rest on these numbers.
    banner->SetSizeDelta(engine::Vector2(100, 40));
    banner->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color::red);
    auto* label = engine::RectTransform::Create("Text", banner);
    label->StretchToParent();
    auto* text = label->gameObject()->AddComponent<engine::Text>();
    text->SetText("成员");
    text->SetFontSize(30);
    text->SetAlignment(engine::TextAnchor::MiddleCenter);

    auto recorder = std::make_shared<kavrin::ScreenRecorder>(tempDir());
    recorder->Install();
    // Two frames taken in one engine frame (from the engine's thread).
    std::thread([&] {
        recorder->OnFrameSaved("sent_000030.png");
        recorder->OnFrameSaved("received_1001_000030.png");
    }).join();
    Step();
    // The files are written on the worker pool, so wait for both the count of 2 and an empty
    // in-flight count before opening them.
    ASSERT_TRUE(RunUntilReal([&] { return recorder->written() == 2 && recorder->pending() == 0; }));
    for (const char* name : {"screen_sent_000030.png", "screen_received_1001_000030.png"}) {
        std::ifstream in(tempDir() / name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto decoded = engine::DecodeImage(bytes, engine::PixelLayout::RGBA32, /*bottomUp=*/true);
        // (saved as RGB: the screen is opaque)
        ASSERT_TRUE(decoded.image) << name;
        ASSERT_EQ(decoded.image->width, 120);
        ASSERT_EQ(decoded.image->height, 200);
        // Rows are 120 pixels wide at four bytes each, so pixel (15, 100) starts at byte (100 *
        // 120 + 15) * 4 = 48060.
        auto pixel = [&](int x, int y) { return decoded.image->pixels.data() + (static_cast<size_t>(y) * 120 + x) * 4; };
        // The red banner in the middle, black around it, white strokes of the
        // text on the banner.
        EXPECT_EQ(pixel(15, 100)[0], 255);
        // x = 5 lies left of the banner's edge at 10, while x = 15 above lies inside it.
        EXPECT_EQ(pixel(5, 100)[0], 0);
        int white = 0;
        for (int y = 80; y < 120; ++y) {
            // Pure red has a green value of 0, so a green value above 200 inside the banner can
            // only come from the text.
            for (int x = 10; x < 110; ++x) white += pixel(x, y)[1] > 200 ? 1 : 0;
        }
        EXPECT_GT(white, 50) << name;
    }
    const auto events = logs().Events();
    // One capture served both names, yet each name gets its own trace event.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const engine::TraceEvent& e) { return e.kind == "screen"; }),
              2);
    // Nothing asked, nothing saved.
    Step();
    EXPECT_EQ(recorder->written(), 2);
}

}  // namespace
