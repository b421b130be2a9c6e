/*
 * Checks the scalar helpers against values worked out by hand. Exact comparison is used where the
 * float result is exact, and EXPECT_FLOAT_EQ where rounding may creep in, as in the angle helpers.
 * The tables favour boundaries: halves, negative inputs, whole turns and the 180 degree limit.
 */
#include "platform/engine/math/mathf.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Mathf, Constants) {
    EXPECT_FLOAT_EQ(Mathf::Deg2Rad * 180.0f, Mathf::PI);
    EXPECT_FLOAT_EQ(Mathf::Rad2Deg * Mathf::PI, 180.0f);
    EXPECT_GT(Mathf::Epsilon, 0.0f);
    // Half of the smallest denormal lies midway between it and zero, and the tie goes to the even
    // value, zero. This fails if denormals are not supported, or if Epsilon becomes a larger
    // number.
    EXPECT_EQ(Mathf::Epsilon / 2.0f, 0.0f);  // the smallest positive float
}

TEST(Mathf, ClampAndLerp) {
    EXPECT_EQ(Mathf::Clamp(5.0f, 0.0f, 3.0f), 3.0f);
    EXPECT_EQ(Mathf::Clamp(-1.0f, 0.0f, 3.0f), 0.0f);
    EXPECT_EQ(Mathf::Clamp(7, 0, 3), 3);
    EXPECT_EQ(Mathf::Clamp01(1.5f), 1.0f);
    EXPECT_EQ(Mathf::Lerp(2.0f, 4.0f, 0.5f), 3.0f);
    EXPECT_EQ(Mathf::Lerp(2.0f, 4.0f, 2.0f), 4.0f);
    EXPECT_EQ(Mathf::LerpUnclamped(2.0f, 4.0f, 2.0f), 6.0f);
    EXPECT_EQ(Mathf::InverseLerp(2.0f, 4.0f, 3.0f), 0.5f);
    // The raw ratio is (9 - 2) / (4 - 2) = 3.5, which is clamped to 1.
    EXPECT_EQ(Mathf::InverseLerp(2.0f, 4.0f, 9.0f), 1.0f);
    // Equal ends take the branch that returns 0, so there is no division by zero.
    EXPECT_EQ(Mathf::InverseLerp(2.0f, 2.0f, 9.0f), 0.0f);
}

TEST(Mathf, SignAbsMinMax) {
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-0.5f), -1.0f);
    EXPECT_EQ(Mathf::Abs(-2.5f), 2.5f);
    EXPECT_EQ(Mathf::Abs(-3), 3);
    EXPECT_EQ(Mathf::Min(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(Mathf::Max(1, 2), 2);
}

TEST(Mathf, Approximately) {
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    // The comparison is a strict less-than, so equal zeros pass because of the small absolute
    // floor of eight denormals.
    EXPECT_TRUE(Mathf::Approximately(0.0f, 0.0f));
    // The tolerance grows with the operands: about 1 at 1e6, so a gap of 0.5 passes.
    EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.0001f));
    // Against zero the relative tolerance is 1e-6 * 1e-30 = 1e-36, far below the gap of 1e-30.
    EXPECT_FALSE(Mathf::Approximately(0.0f, 1e-30f));
}

TEST(Mathf, RoundingToInt) {
    struct Case {
        float in;
        int round, floor, ceil;
    };
    // Round halves to even, as scene engines do.
    const Case cases[] = {
        {2.5f, 2, 2, 3},   {3.5f, 4, 3, 4},   {-2.5f, -2, -3, -2}, {2.4f, 2, 2, 3},
        {-2.6f, -3, -3, -2}, {0.0f, 0, 0, 0}, {7.0f, 7, 7, 7},
    };
    for (const Case& c : cases) {
        // Names the failing input, since the loop reuses the same lines for each row.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Mathf::RoundToInt(c.in), c.round);
        EXPECT_EQ(Mathf::FloorToInt(c.in), c.floor);
        EXPECT_EQ(Mathf::CeilToInt(c.in), c.ceil);
        EXPECT_EQ(Mathf::Round(c.in), static_cast<float>(c.round));
    }
}

TEST(Mathf, MoveTowards) {
    EXPECT_EQ(Mathf::MoveTowards(0.0f, 10.0f, 3.0f), 3.0f);
    // A step larger than the gap lands on the target instead of passing it.
    EXPECT_EQ(Mathf::MoveTowards(0.0f, 10.0f, 30.0f), 10.0f);
    EXPECT_EQ(Mathf::MoveTowards(0.0f, -10.0f, 3.0f), -3.0f);
}

TEST(Mathf, RepeatAndAngles) {
    struct Case {
        float t, length, repeat;
    };
    // For -10, floor(-10 / 360) is -1, so one whole length is added and the result is 350.
    const Case repeats[] = {{370.0f, 360.0f, 10.0f}, {-10.0f, 360.0f, 350.0f},
                            {720.0f, 360.0f, 0.0f},  {2.5f, 1.0f, 0.5f}};
    for (const Case& c : repeats) EXPECT_FLOAT_EQ(Mathf::Repeat(c.t, c.length), c.repeat) << c.t;

    struct AngleCase {
        float current, target, delta;
    };
    // 350 to 10 gives Repeat(-340, 360) = 20. 10 to 350 gives 340, which is over 180 and becomes
    // -20. Exactly 180 stays positive, because the test is strict.
    const AngleCase deltas[] = {{10.0f, 30.0f, 20.0f},  {350.0f, 10.0f, 20.0f},
                                {10.0f, 350.0f, -20.0f}, {0.0f, 180.0f, 180.0f},
                                {0.0f, 181.0f, -179.0f}, {720.0f, 0.0f, 0.0f}};
    for (const AngleCase& c : deltas) {
        EXPECT_FLOAT_EQ(Mathf::DeltaAngle(c.current, c.target), c.delta)
            << c.current << " -> " << c.target;
    }
    // The result is not wrapped: 350 + 20 * 0.5 is 360, not 0.
    EXPECT_FLOAT_EQ(Mathf::LerpAngle(350.0f, 10.0f, 0.5f), 360.0f);
    EXPECT_FLOAT_EQ(Mathf::MoveTowardsAngle(350.0f, 10.0f, 5.0f), 355.0f);
    // Past the length the value runs back: 2 - |3 - 2| = 1.
    EXPECT_FLOAT_EQ(Mathf::PingPong(3.0f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0.0f, 10.0f, 0.5f), 5.0f);
}

}  // namespace
}  // namespace engine
