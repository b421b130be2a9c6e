/*
 * Checks the float and 8-bit colour types: named constants, arithmetic, conversion between the
 * two, and interpolation. Float results are mostly compared with the exact Equals, because == on
 * Color tolerates small differences; inputs such as 0.5 and 0.25 are exact in binary, which makes
 * this possible.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "platform/engine/math/test_util.h"

namespace engine {
namespace {

TEST(Color, NamedColors) {
    EXPECT_TRUE(Color::white.Equals({1, 1, 1, 1}));
    EXPECT_TRUE(Color::black.Equals({0, 0, 0, 1}));
    EXPECT_TRUE(Color::red.Equals({1, 0, 0, 1}));
    EXPECT_TRUE(Color::green.Equals({0, 1, 0, 1}));
    EXPECT_TRUE(Color::blue.Equals({0, 0, 1, 1}));
    EXPECT_TRUE(Color::cyan.Equals({0, 1, 1, 1}));
    EXPECT_TRUE(Color::magenta.Equals({1, 0, 1, 1}));
    EXPECT_TRUE(Color::gray.Equals({0.5f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(Color::clear.Equals({0, 0, 0, 0}));
    EXPECT_TRUE(Color().Equals(Color::clear));
    // The scene-engine yellow.
    EXPECT_EQ(Color32(Color::yellow), Color32(255, 235, 4, 255));
    EXPECT_EQ(Color(1, 0, 0).a, 1.0f);
}

TEST(Color, Arithmetic) {
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, 0.5f).Equals({0.5f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, 3.0f).Equals(Color::white));
    EXPECT_TRUE(Color::Lerp(Color::clear, Color::red, 0.25f).Equals({0.25f, 0, 0, 0.25f}));
    EXPECT_TRUE((Color::red * Color::gray).Equals({0.5f, 0, 0, 1}));
    // Sums are not clamped: the two opaque alphas add up to 2.
    EXPECT_TRUE((Color::red + Color::green).Equals({1, 1, 0, 2}));
    EXPECT_TRUE((Color::white * 0.5f).Equals({0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 1) == Color::gray);
    EXPECT_NEAR(Color::white.grayscale(), 1.0f, 1e-6f);
    EXPECT_EQ(Color(0.2f, 0.7f, 0.4f).maxColorComponent(), 0.7f);
    EXPECT_TRUE(Color(Vector4(Color::cyan)).Equals(Color::cyan));
}

TEST(Color32, RoundTripThroughColorIsExact) {
    // Runs through every byte value, with a different pattern per channel so that swapped channels
    // would show. Both ways of converting to Color are tried.
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const Color32 c(b, static_cast<std::uint8_t>(255 - v), b, static_cast<std::uint8_t>(v / 2));
        EXPECT_EQ(Color32(c.ToColor()), c) << v;
        EXPECT_EQ(Color32(Color(c)), c) << v;
    }
}

TEST(Color32, FromColorClampsAndRounds) {
    struct Case {
        float in;
        std::uint8_t out;
    };
    // 0.998 * 255 is about 254.49 and goes down to 254; 0.999 * 255 is about 254.75 and goes up to
    // 255. NaN fails the "greater than zero" test and gives 0, while infinity is cut to 1 first.
    const Case cases[] = {
        {0.0f, 0},    {1.0f, 255},   {0.2f, 51},   {0.25f, 64},   // 63.75 -> 64
        {0.5f, 128},  // 127.5 -> 128 (the even neighbour)
        {0.998f, 254}, {0.999f, 255}, {-1.0f, 0},  {2.0f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},
    };
    for (const Case& c : cases) {
        const Color32 c32(Color(c.in, c.in, c.in, c.in));
        EXPECT_EQ(c32, Color32(c.out, c.out, c.out, c.out)) << c.in;
    }
    EXPECT_EQ(Color32(Color::red), Color32(255, 0, 0, 255));
    EXPECT_TRUE(Color(Color32(255, 0, 51, 255)).Equals({1, 0, 0.2f, 1}));
}

TEST(Color32, Lerp) {
    // Interpolation truncates: halfway to 255 is 127.5 and gives 127, where conversion from Color
    // would give 128.
    EXPECT_EQ(Color32::Lerp({0, 0, 0, 0}, {255, 100, 10, 255}, 0.5f), Color32(127, 50, 5, 127));
    EXPECT_EQ(Color32::Lerp({0, 0, 0, 0}, {255, 100, 10, 255}, 5.0f), Color32(255, 100, 10, 255));
    // A falling channel: the difference is taken as a signed -100, so 200 - 50 = 150 with no
    // wrap-around.
    EXPECT_EQ(Color32::Lerp({200, 0, 0, 0}, {100, 0, 0, 0}, 0.5f), Color32(150, 0, 0, 0));
}

}  // namespace
}  // namespace engine
