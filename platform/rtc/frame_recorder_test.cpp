/*
 * Feeds a recorder two streams of seven frames, waits for the workers, then checks which files
 * exist and that a stored picture is the right way up. The loop asks the Wants method before
 * delivering each frame, as the engine does, because the counting happens in that question.
 */
#include "platform/rtc/frame_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/engine/render/image_codec.h"
#include "platform/files/bytes.h"
#include "platform/rtc/test_pictures.h"
#include "testing/engine_fixture.h"

using namespace platform::rtc;
using namespace platform::rtc::testing_pictures;

namespace {

class FrameRecorderTest : public testing_support::EngineFixture {};

VideoFrame FrameOf(const SourcePicture& p, uint64_t sequence) {
    VideoFrame f;
    f.width = p.width;
    f.height = p.height;
    f.format = p.format;
    f.pixels = p.pixels;
    f.sequence = sequence;
    return f;
}

// With N at 3, frames 1, 4 and 7 of each stream are kept. The two streams share sequence numbers,
// so the test also shows that they are counted apart.
TEST_F(FrameRecorderTest, KeepsTheFirstAndEveryNthFrameOfEachStreamUpright) {
    auto recorder = std::make_shared<FrameRecorder>(tempDir() / "frames", 3);
    const SourcePicture sent = Quadrants(40, 80, VideoPixelFormat::BGRA);
    const SourcePicture received = Quadrants(40, 80, VideoPixelFormat::RGBA);
    for (uint64_t s = 1; s <= 7; ++s) {
        if (recorder->WantsCaptureFrame(s)) recorder->OnCaptureVideoFrame(FrameOf(sent, s));
        if (recorder->WantsRenderFrame(9, s)) recorder->OnRenderVideoFrame(9, FrameOf(received, s));
    }
    // Writing happens on other threads, so the test polls pending(); the deadline turns a stuck
    // worker into a failed check and not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder->pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Three sent and three received pictures make 6.
    EXPECT_EQ(recorder->written(), 6);
    for (const char* name : {"sent_000001.png", "sent_000004.png", "sent_000007.png", "received_9_000001.png",
                             "received_9_000004.png", "received_9_000007.png"}) {
        EXPECT_TRUE(std::filesystem::exists(tempDir() / "frames" / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(tempDir() / "frames" / "sent_000002.png"));

    // Upright: a picture viewer sees blue at the top left.
    std::ifstream in(tempDir() / "frames" / "sent_000004.png", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decoding with the top row first makes column 10, row 20 of the 40 by 80 picture fall in its
    // top left quadrant. PNG is lossless, so the colour can be compared exactly.
    engine::DecodeResult decoded = engine::DecodeImage(png, engine::PixelLayout::RGBA32, /*bottomUp=*/false);
    ASSERT_TRUE(decoded.image) << decoded.error;
    EXPECT_TRUE(Near(At(decoded.image->pixels, 40, 10, 20, VideoPixelFormat::RGBA), QuadrantColor(true, false), 0));
}

}  // namespace
