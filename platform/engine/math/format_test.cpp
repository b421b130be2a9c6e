/*
 * Pins the exact text that the math types produce, both through ToString and through operator<<.
 * Most checks compare whole strings, so a change to separators, labels, rounding or the default
 * number of decimals shows up as a failure. The vector cases concentrate on rounding and on the
 * sign of zero; the later cases cover the layouts of the other types.
 */
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

#include "platform/engine/math/test_util.h"

namespace engine {
namespace {

// Goes through operator<< on a fresh stream, so that the streamed text can be compared with the
// same literal as ToString.
template <typename T>
std::string Streamed(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

TEST(Format, VectorsUseTwoDecimals) {
    struct Case {
        Vector3 v;
        const char* text;
    };
    // Inputs are judged by their stored value, not by the literal: 2.345f is held as about
    // 2.34500003, just above the half, so it prints 2.35.
    const Case cases[] = {
        {{1, 2.5f, 0}, "(1.00, 2.50, 0.00)"},
        {{-1, -0.25f, 100}, "(-1.00, -0.25, 100.00)"},
        {{0.004f, 0.0051f, 0.006f}, "(0.00, 0.01, 0.01)"},
        // The exact binary value is rounded: 0.005f is 0.00499999988...
        {{0.005f, 0.125f, 0.375f}, "(0.00, 0.12, 0.38)"},  // ... and exact halves go to even
        {{-0.001f, -0.0f, 1.999f}, "(0.00, 0.00, 2.00)"},  // never "-0.00"
        {{1234567.f, -0.5f, 2.345f}, "(1234567.00, -0.50, 2.35)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.ToString(), c.text);
        EXPECT_EQ(Streamed(c.v), c.text);
    }
    // With zero decimals the point goes as well as the digits.
    EXPECT_EQ(Vector3(1, 2, 3).ToString(0), "(1, 2, 3)");
    EXPECT_EQ(Vector3(1, 2, 3).ToString(4), "(1.0000, 2.0000, 3.0000)");
    EXPECT_EQ(Vector2(1, 2.5f).ToString(), "(1.00, 2.50)");
    EXPECT_EQ(Streamed(Vector4(1, 2, 3, 4)), "(1.00, 2.00, 3.00, 4.00)");
    EXPECT_EQ(Vector3(std::numeric_limits<float>::quiet_NaN(), Mathf::Infinity,
                      Mathf::NegativeInfinity)
                  .ToString(),
              "(NaN, Infinity, -Infinity)");
}

TEST(Format, OtherTypes) {
    EXPECT_EQ(Quaternion::identity.ToString(), "(0.00000, 0.00000, 0.00000, 1.00000)");
    // A quaternion holds the half angle: for 90 degrees about Y, y is sin 45 and w is cos 45, both
    // 0.70711.
    EXPECT_EQ(Streamed(Quaternion::AngleAxis(90, Vector3::up)),
              "(0.00000, 0.70711, 0.00000, 0.70711)");
    EXPECT_EQ(Quaternion::identity.ToString(2), "(0.00, 0.00, 0.00, 1.00)");
    EXPECT_EQ(Color::yellow.ToString(), "RGBA(1.000, 0.922, 0.016, 1.000)");
    EXPECT_EQ(Streamed(Color32(255, 235, 4, 255)), "RGBA(255, 235, 4, 255)");
    EXPECT_EQ(Streamed(Rect(0, 0.5f, 1, 2)), "(x:0.00, y:0.50, width:1.00, height:2.00)");
    // The second constructor argument is the full size, and the text shows half of it: a size of 1
    // prints as 0.50.
    EXPECT_EQ(Streamed(Bounds(Vector3::zero, Vector3::one)),
              "Center: (0.00, 0.00, 0.00), Extents: (0.50, 0.50, 0.50)");
    EXPECT_EQ(Streamed(Ray(Vector3::up, Vector3::forward)),
              "Origin: (0.00, 1.00, 0.00), Dir: (0.00, 0.00, 1.00)");
    // The translation reads down the last column, because the text goes row by row. The last row
    // ends in a newline too.
    EXPECT_EQ(Streamed(Matrix4x4::Translate({1, 2, 3})),
              "1.00000\t0.00000\t0.00000\t1.00000\n"
              "0.00000\t1.00000\t0.00000\t2.00000\n"
              "0.00000\t0.00000\t1.00000\t3.00000\n"
              "0.00000\t0.00000\t0.00000\t1.00000\n");
}

}  // namespace
}  // namespace engine
