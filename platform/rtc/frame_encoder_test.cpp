/*
 * Checks the path of a video picture from pushed buffer to decoded frame, first in pieces and then
 * as a whole. The size, budget, frame-rate and crop tests compare exact values worked out by hand.
 * The scaling and round-trip tests use a picture with a different colour in each quarter, so a
 * flip or a shift shows up as a wrong colour. The quality test runs encoders over many pictures,
 * because the quality moves only a limited step after each one.
 */
#include "platform/rtc/frame_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/engine/render/image_codec.h"
#include "platform/rtc/frame_decoder.h"
#include "platform/rtc/frame_rate_limiter.h"
#include "platform/rtc/test_pictures.h"

using namespace platform::rtc;
using namespace platform::rtc::testing_pictures;

namespace {

// Settings not passed in, such as the mirror mode, keep their defaults.
VideoEncoderConfiguration Config(int w, int h, int fps, int kbps,
                                 OrientationMode mode = OrientationMode::Adaptive) {
    VideoEncoderConfiguration c;
    c.width = w;
    c.height = h;
    c.frameRate = fps;
    c.bitrate = kbps;
    c.orientationMode = mode;
    return c;
}

// Each row pins one rule of SendSize. In the fixed landscape case a 1080 × 1920 frame meets a 1280
// × 720 box; the height decides with 720 / 1920 = 0.375, so 405 × 720 is sent.
TEST(FrameEncoderTest, FramesFitTheConfiguredSizeInTheirOwnOrientation) {
    struct Case {
        int frameW, frameH;
        VideoEncoderConfiguration config;
        FrameSize expected;
    };
    const VideoEncoderConfiguration hd = Config(720, 1280, 30, 1710);
    const Case cases[] = {
        {1080, 1920, hd, {720, 1280}},
        {1920, 1080, hd, {1280, 720}},   // landscape frame: landscape form
        {720, 1280, hd, {720, 1280}},
        {360, 640, hd, {360, 640}},      // never enlarged
        {1000, 1000, hd, {720, 720}},
        {1080, 2400, hd, {576, 1280}},   // aspect kept
        {1080, 1920, Config(1280, 720, 30, 0), {720, 1280}},  // either form of the size
        {1080, 1920, Config(720, 1280, 30, 0, OrientationMode::FixedLandscape), {405, 720}},
        {1920, 1080, Config(720, 1280, 30, 0, OrientationMode::FixedPortrait), {720, 405}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendSize(c.frameW, c.frameH, c.config), c.expected) << c.frameW << "x" << c.frameH;
    }
}

// 1710 kbit/s is 213750 bytes a second, or 7125 for each of 30 frames. The second case gives 50000
// / 15 = 3333.3, and the fraction is dropped.
TEST(FrameEncoderTest, EachPictureMaySpendItsShareOfTheBitrate) {
    EXPECT_EQ(FrameBudgetBytes(Config(720, 1280, 30, 1710)), 7125);
    EXPECT_EQ(FrameBudgetBytes(Config(360, 640, 15, 400)), 3333);
}

TEST(FrameEncoderTest, TheFrameRateLimitKeepsToTheGrid) {
    struct Case {
        double arrivalHz;
        int fps;
        int expected;  // admitted in one second of arrivals
    };
    // Arrivals slower than the limit all pass, as with 24 Hz at 30 fps. At 1 fps only the frame at
    // 0 passes, since the last arrival comes at 59/60 of a second, before the next slot.
    const Case cases[] = {{60, 30, 30}, {60, 15, 15}, {60, 60, 60}, {30, 30, 30}, {24, 30, 24}, {60, 1, 1}};
    for (const Case& c : cases) {
        FrameRateLimiter limiter;
        int admitted = 0;
        const int arrivals = static_cast<int>(c.arrivalHz);
        double t = 0;
        for (int i = 0; i < arrivals; ++i, t += 1.0 / c.arrivalHz) admitted += limiter.Admit(t, c.fps) ? 1 : 0;
        EXPECT_EQ(admitted, c.expected) << c.arrivalHz << " Hz at " << c.fps << " fps";
    }
}

// The frame at 5.0 is far behind its slot at 1/30, so the next slot becomes 5.0 + 1/30. Had the
// old grid gone on, the overdue slots would also let the frame at 5.0 + 1/60 through.
TEST(FrameEncoderTest, APauseStartsANewGridInsteadOfABurst) {
    FrameRateLimiter limiter;
    EXPECT_TRUE(limiter.Admit(0.0, 30));
    EXPECT_TRUE(limiter.Admit(5.0, 30));
    EXPECT_FALSE(limiter.Admit(5.0 + 1.0 / 60, 30));
    EXPECT_TRUE(limiter.Admit(5.0 + 2.0 / 60, 30));
}

TEST(FrameEncoderTest, APushedFrameIsCopiedAsItsCropDescribes) {
    // Pixel (x, y) of a 6 × 5 buffer (rows from the bottom) holds x, y, 0, 9.
    std::vector<uint8_t> buffer;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) buffer.insert(buffer.end(), {uint8_t(x), uint8_t(y), 0, 9});
    // The first and third crops keep whole rows and take the single-copy path; the other two are
    // copied row by row. The second leaves 3 × 4 pixels and starts at buffer pixel (1, 1).
    struct Case {
        int left, right, top, bottom;
    } cases[] = {{0, 0, 0, 0}, {1, 2, 0, 1}, {0, 0, 2, 1}, {2, 0, 1, 3}};
    SourcePicture out;
    // The largest result is 6 × 5 × 4 = 120 bytes, so a stale size or an unwritten byte of 77
    // would fail the comparison.
    out.pixels.assign(1000, 77);  // a reused buffer with older, larger contents
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.left << " " << k.right << " " << k.top << " " << k.bottom);
        ExternalVideoFrame frame;
        frame.format = VideoPixelFormat::RGBA;
        frame.buffer = buffer.data();
        frame.bufferSize = buffer.size();
        frame.stride = 6;
        frame.height = 5;
        frame.cropLeft = k.left;
        frame.cropRight = k.right;
        frame.cropTop = k.top;
        frame.cropBottom = k.bottom;
        CopyPushedPicture(frame, out);
        const int w = 6 - k.left - k.right, h = 5 - k.top - k.bottom;
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(out.format, VideoPixelFormat::RGBA);
        std::vector<uint8_t> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) expected.insert(expected.end(), {uint8_t(x + k.left), uint8_t(y + k.bottom), 0, 9});
        EXPECT_EQ(out.pixels, expected);
    }
}

TEST(FrameEncoderTest, ScalingKeepsThePictureInPlace) {
    // The sizes reach 360 × 640 in different ways: 1080 × 1920 halves once and is then resampled
    // by 1.5, 1440 × 2560 halves twice to the exact size, and 721 × 1283 halves to 360 × 641,
    // dropping an odd row and column.
    for (auto [w, h] : {std::pair{1080, 1920}, std::pair{1440, 2560}, std::pair{721, 1283}}) {
        const SourcePicture source = Quadrants(w, h);
        const SourcePicture scaled = ScalePicture(source, 360, 640);
        ASSERT_EQ(scaled.width, 360);
        ASSERT_EQ(scaled.height, 640);
        EXPECT_TRUE(HasQuadrants(scaled.pixels, 360, 640, VideoPixelFormat::BGRA, 2)) << w << "x" << h;
    }
    // The size does not change here, so this also checks that mirroring is not skipped by the
    // plain-copy shortcut. The lower left must now show the colour of the lower right.
    const SourcePicture mirrored = ScalePicture(Quadrants(100, 200), 100, 200, /*mirror=*/true);
    EXPECT_TRUE(Near(At(mirrored.pixels, 100, 10, 10, VideoPixelFormat::BGRA), QuadrantColor(false, true), 2));
    EXPECT_TRUE(Near(At(mirrored.pixels, 100, 90, 10, VideoPixelFormat::BGRA), QuadrantColor(false, false), 2));
}

TEST(FrameEncoderTest, ThePictureSentIsUprightAtTheSendSize) {
    FrameEncoder encoder;
    SourcePicture scaled;
    auto encoded = encoder.Encode(Quadrants(1080, 1920), Config(720, 1280, 30, 1710), &scaled);
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(encoded->width, 720);
    EXPECT_EQ(encoded->height, 1280);
    // The result reports the quality used, although Encode has already adapted the encoder for the
    // next picture.
    EXPECT_EQ(encoded->quality, FrameEncoder::kInitialQuality);
    EXPECT_EQ(scaled.width, 720);

    // A JPEG reader sees the top of the picture first: blue top-left.
    engine::DecodeResult plain = engine::DecodeImage(encoded->jpeg, engine::PixelLayout::RGBA32, /*bottomUp=*/false);
    ASSERT_TRUE(plain.image) << plain.error;
    EXPECT_TRUE(Near(At(plain.image->pixels, 720, 180, 320, VideoPixelFormat::RGBA), QuadrantColor(true, false)));

    // The frame decoder gives texture order back.
    FrameDecoder decoder;
    auto frame = decoder.Decode(encoded->jpeg.data(), encoded->jpeg.size(), VideoPixelFormat::RGBA);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 720);
    EXPECT_EQ(frame->height, 1280);
    EXPECT_TRUE(HasQuadrants(frame->pixels, 720, 1280, VideoPixelFormat::RGBA));
}

TEST(FrameEncoderTest, QualityMovesTowardTheBitrate) {
    // A fixed seed gives the same noise on each run, so the sizes are repeatable.
    std::mt19937 rng(7);
    SourcePicture noise;
    noise.width = 360;
    noise.height = 640;
    noise.pixels.resize(static_cast<size_t>(360) * 640 * 4);
    for (auto& b : noise.pixels) b = static_cast<uint8_t>(rng());
    const VideoEncoderConfiguration low = Config(360, 640, 15, 400);

    FrameEncoder encoder;
    size_t first = 0, last = 0;
    // Quality drops by at most 10 per picture, so going from 70 to 10 takes at least six; 30
    // leaves ample room.
    for (int i = 0; i < 30; ++i) {
        auto e = encoder.Encode(noise, low);
        ASSERT_TRUE(e);
        if (i == 0) first = e->jpeg.size();
        last = e->jpeg.size();
    }
    EXPECT_EQ(encoder.quality(), FrameEncoder::kMinQuality);  // noise never fits 3.3 kB
    EXPECT_LT(last, first / 2);

    FrameEncoder flat;
    const SourcePicture plain = Quadrants(360, 640);
    // Rising is slower, at most 4 per picture: at least five pictures from 70 to 90.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(flat.Encode(plain, Config(360, 640, 15, 1600)));
    EXPECT_EQ(flat.quality(), FrameEncoder::kMaxQuality);  // four colours fit easily

    // A picture with some detail settles near its budget.
    SourcePicture detail = Quadrants(360, 640);
    for (size_t i = 0; i < detail.pixels.size(); i += 4) {
        // Shifts each pixel by -12 to +11, the same for its three colour bytes, and leaves the
        // fourth byte alone.
        const int n = static_cast<int>(rng() % 24);
        for (int c = 0; c < 3; ++c) {
            detail.pixels[i + c] = static_cast<uint8_t>(std::clamp(detail.pixels[i + c] - 12 + n, 0, 255));
        }
    }
    FrameEncoder adaptive;
    size_t settled = 0;
    for (int i = 0; i < 40; ++i) settled = adaptive.Encode(detail, Config(360, 640, 15, 1600))->jpeg.size();
    const int budget = FrameBudgetBytes(Config(360, 640, 15, 1600));
    EXPECT_GT(adaptive.quality(), FrameEncoder::kMinQuality);
    EXPECT_LT(adaptive.quality(), FrameEncoder::kMaxQuality);
    // The margin has to be wider than the band from 0.85 to 1.1 in which Adapt leaves the quality
    // alone.
    EXPECT_NEAR(static_cast<double>(settled), budget, budget * 0.35);
}

TEST(FrameEncoderTest, TheDecoderRefusesWhatIsNoPicture) {
    FrameDecoder decoder;
    // The bytes open with the JPEG start marker, so it is the header parser that must refuse them.
    // The null picture is turned away before TurboJPEG is called.
    const std::vector<uint8_t> garbage = {0xFF, 0xD8, 0x00, 0x11, 0x22};
    EXPECT_FALSE(decoder.Decode(garbage.data(), garbage.size(), VideoPixelFormat::RGBA));
    EXPECT_FALSE(decoder.Decode(nullptr, 0, VideoPixelFormat::RGBA));
}

}  // namespace
