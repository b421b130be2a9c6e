/*
 * Exercises the JPEG round trip, the buffer limit, rejected input and the linking of captures.
 * Rendered views of a synthetic scene serve where image content matters, and seeded noise where
 * compressed size matters. The linking test depends on call order, because one encoder accumulates
 * history from each capture to the next.
 */
#include "platform/poseplugin/capture_encoder.h"

#include <cmath>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "platform/poseplugin/scene_map_fixture.h"

namespace platform::poseplugin {
namespace {

using testing::SharedSceneMap;
using testing::SyntheticScene;

constexpr std::uint8_t kGuard = 0xA5;

// Averages over all channel samples, not per pixel. Both vectors need the same length, as only a's
// size bounds the loop, and an empty a would divide zero by zero.
double MeanAbsDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

TEST(CaptureEncoder, GreyAndColourCapturesDecodeToTheImage) {
    const auto& s = SharedSceneMap();
    const Pose view = SyntheticScene::MappingViews()[0];
    const std::vector<std::uint8_t> grey = s.scene.Render(view, s.camera);
    std::vector<std::uint8_t> rgb(grey.size() * 3);
    // Gives the three channels different values so that a swapped channel order shows up: grey 200
    // becomes 200, 180, 140, and exchanging red and blue would be off by 60 in two of three
    // samples, a mean of 40 against the limit of 4.
    for (std::size_t i = 0; i < grey.size(); ++i) {
        rgb[3 * i] = grey[i];
        rgb[3 * i + 1] = static_cast<std::uint8_t>(grey[i] * 9 / 10);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(grey[i] * 7 / 10);
    }
    // Both pairs must have the same type for the braced list to be deduced; grey is const already,
    // so the pointer to rgb is cast to match.
    for (const auto& [pixels, channels] :
         {std::pair{&grey, 1}, std::pair{static_cast<const std::vector<std::uint8_t>*>(&rgb), 3}}) {
        std::vector<std::uint8_t> buffer(pixels->size() + 1024);
        const int size =
            EncodeJpeg(buffer, pixels->data(), s.camera.width, s.camera.height, channels);
        ASSERT_GT(size, 0);
        const auto decoded = DecodeCapture(std::span(buffer).first(static_cast<std::size_t>(size)));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, s.camera.width);
        EXPECT_EQ(decoded->height, s.camera.height);
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_LT(MeanAbsDifference(decoded->pixels, *pixels), 4.0) << channels << " channels";
    }
}

// Any buffer size, from 1 byte up: the encoder writes at most that many
// bytes and reports exactly what it wrote.
TEST(CaptureEncoder, NeverWritesPastTheBuffer) {
    const int w = 96, h = 64;
    std::mt19937 rng(3);
    // Sized for three channels; the one-channel pass reads just the first third. The fixed seed
    // keeps the compressed sizes repeatable.
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(w) * h * 3);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());  // hard to compress
    for (int channels : {1, 3}) {
        // Require both outcomes for each channel count. Otherwise an encoder that returned 0 for
        // every size would pass all the checks inside the loop.
        bool someFit = false, someDidNot = false;
        for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{600},
                                 std::size_t{2000}, std::size_t{4000}, std::size_t{9000},
                                 static_cast<std::size_t>(w * h * channels + 1024)}) {
            // The 64 bytes beyond the span handed to the encoder keep the guard value unless
            // something writes past the end. The largest case offers 7168 bytes for grey and 19456
            // for colour.
            std::vector<std::uint8_t> buffer(size + 64, kGuard);
            const int written =
                EncodeJpeg(std::span(buffer).first(size), noise.data(), w, h, channels);
            ASSERT_GE(written, 0);
            ASSERT_LE(static_cast<std::size_t>(written), size);
            for (std::size_t i = size; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], kGuard) << "size " << size;
            if (written > 0) {
                someFit = true;
                EXPECT_TRUE(
                    DecodeCapture(std::span(buffer).first(static_cast<std::size_t>(written))));
            } else {
                someDidNot = true;
            }
        }
        EXPECT_TRUE(someFit);
        EXPECT_TRUE(someDidNot);
    }
}

TEST(CaptureEncoder, InvalidInputWritesNothing) {
    // Four bytes per pixel are enough for each channel count tried, so the refusals below come
    // from the argument under test. The same constant bytes also serve as malformed JPEG, since
    // they lack the start marker.
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 7);
    std::vector<std::uint8_t> buffer(8192, kGuard);
    EXPECT_EQ(EncodeJpeg(buffer, pixels.data(), 32, 32, 2), 0);
    EXPECT_EQ(EncodeJpeg(buffer, pixels.data(), 0, 32, 1), 0);
    EXPECT_EQ(EncodeJpeg(buffer, nullptr, 32, 32, 1), 0);
    EXPECT_EQ(EncodeJpeg({}, pixels.data(), 32, 32, 1), 0);
    EXPECT_FALSE(DecodeCapture(std::span(pixels).first(100)));
    EXPECT_FALSE(DecodeCapture({}));
}

TEST(CaptureEncoder, OverlappingCapturesConnectAndADisjointOneDoesNot) {
    const auto& s = SharedSceneMap();
    const std::vector<Pose> views = SyntheticScene::MappingViews();
    // Shared by all five captures, with the default history of 64, so nothing is evicted and the
    // last capture can still link to the first ones, although the newest entry by then is the
    // unrelated place.
    CaptureEncoder encoder;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(s.camera.width) * s.camera.height +
                                     1024);
    auto capture = [&](const SyntheticScene& scene, const Pose& pose) {
        const std::vector<std::uint8_t> pixels = scene.Render(pose, s.camera);
        const CaptureEncoder::Result r =
            encoder.Capture(buffer, pixels.data(), s.camera.width, s.camera.height, 1);
        EXPECT_GT(r.captureSize, 0);
        return r.connected;
    };
    EXPECT_FALSE(capture(s.scene, views[0]));  // nothing earlier
    EXPECT_TRUE(capture(s.scene, views[2]));   // a step to the side, same wall
    EXPECT_TRUE(capture(s.scene, views[4]));
    // A place never captured before.
    EXPECT_FALSE(capture(SyntheticScene::RoomCorner(9), views[1]));
    // Back at the first place, after the unrelated one: still linked.
    EXPECT_TRUE(capture(s.scene, views[6]));
}

}  // namespace
}  // namespace platform::poseplugin
