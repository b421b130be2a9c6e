/*
 * Checks the vector types against results worked out by hand, with no state shared between tests.
 * Equals demands exact components and serves where small integers or simple fractions make the
 * float result exact. Near and the gtest float macros allow for rounding after roots, divisions
 * and angles. Using == instead would hide small errors, since it has a tolerance of its own, which
 * has a separate test.
 */
#include <gtest/gtest.h>

#include "platform/engine/math/test_util.h"

namespace engine {
namespace {

using math_test::Near;

TEST(Vector3, ConstantsFollowTheLeftHandedYUpFrame) {
    EXPECT_TRUE(Vector3::right.Equals({1, 0, 0}));
    EXPECT_TRUE(Vector3::up.Equals({0, 1, 0}));
    EXPECT_TRUE(Vector3::forward.Equals({0, 0, 1}));
    EXPECT_TRUE(Vector3::left.Equals(-Vector3::right));
    EXPECT_TRUE(Vector3::down.Equals(-Vector3::up));
    EXPECT_TRUE(Vector3::back.Equals(-Vector3::forward));
    EXPECT_TRUE(Vector3::one.Equals({1, 1, 1}));
    EXPECT_TRUE(Vector3().Equals(Vector3::zero));
    // The operand order matters: swapping right and up would give back instead of forward.
    EXPECT_TRUE(Vector3::Cross(Vector3::right, Vector3::up).Equals(Vector3::forward));
    // Compiles only while Dot and the constant are usable in constant expressions.
    static_assert(Vector3::Dot(Vector3::up, Vector3::up) == 1.0f);
}

TEST(Vector3, EqualityUsesTheEngineTolerance) {
    // Equal when the distance is below 1e-5 (squared distance below 1e-10).
    const Vector3 a(1, 2, 3);
    // The offsets straddle the limit: 9e-6 squared is about 8.1e-11, below 1e-10, while 2e-5
    // squared is 4e-10, above it.
    EXPECT_TRUE(a == Vector3(1, 2, 3.000009f));
    EXPECT_FALSE(a == Vector3(1, 2, 3.00002f));
    EXPECT_TRUE(a != Vector3(1, 2, 3.00002f));
    // The same pair that == accepts must fail the exact comparison.
    EXPECT_FALSE(a.Equals(Vector3(1, 2, 3.000009f)));
    EXPECT_TRUE(Vector2(1, 2) == Vector2(1.000005f, 2));
    EXPECT_FALSE(Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4.0001f));
}

TEST(Vector3, Arithmetic) {
    const Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_TRUE((a + b).Equals({5, -3, 9}));
    EXPECT_TRUE((a - b).Equals({-3, 7, -3}));
    EXPECT_TRUE((a * 2.0f).Equals({2, 4, 6}));
    EXPECT_TRUE((2.0f * a).Equals({2, 4, 6}));
    EXPECT_TRUE((b / 2.0f).Equals({2, -2.5f, 3}));
    // c runs through (5, -3, 9), (4, -5, 6), (12, -15, 18) and back to (4, -5, 6). These integers
    // are exact in float, so Equals can be used.
    Vector3 c = a;
    c += b;
    c -= a;
    c *= 3.0f;
    c /= 3.0f;
    EXPECT_TRUE(c.Equals(b));
    EXPECT_EQ(Vector3::Dot(a, b), 4 - 10 + 18);
    // Works out to (27, 6, -13).
    EXPECT_TRUE(Vector3::Cross(a, b).Equals({2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4}));
    EXPECT_TRUE(Vector3::Scale(a, b).Equals({4, -10, 18}));
    EXPECT_TRUE(Vector3::Min(a, b).Equals({1, -5, 3}));
    EXPECT_TRUE(Vector3::Max(a, b).Equals({4, 2, 6}));
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[2], 3.0f);
}

TEST(Vector3, Lengths) {
    // 9 + 16 + 144 = 169, whose root is 13.
    const Vector3 v(3, 4, 12);
    EXPECT_FLOAT_EQ(v.magnitude(), 13.0f);
    EXPECT_FLOAT_EQ(v.sqrMagnitude(), 169.0f);
    EXPECT_TRUE(Near(v.normalized(), {3.0f / 13, 4.0f / 13, 12.0f / 13}));
    // A length of 1e-6 is under the tolerance, so it must become exact zero rather than a unit
    // vector.
    EXPECT_TRUE(Vector3(1e-6f, 0, 0).normalized().Equals(Vector3::zero));
    Vector3 w = v;
    w.Normalize();
    EXPECT_FLOAT_EQ(w.magnitude(), 1.0f);
    EXPECT_FLOAT_EQ(Vector3::Distance({1, 1, 1}, {4, 5, 1}), 5.0f);
    // The limit 2.6 is a fifth of the length 13, hence the factor 0.2; a limit above the length
    // must leave the vector untouched.
    EXPECT_TRUE(Near(Vector3::ClampMagnitude(v, 2.6f), v * 0.2f));
    EXPECT_TRUE(Vector3::ClampMagnitude(v, 20.0f).Equals(v));
}

TEST(Vector3, Angles) {
    struct Case {
        Vector3 from, to;
        float angle;
    };
    // Covers right, straight and zero angles, a target of another length, and a zero vector, which
    // must give 0 rather than NaN.
    const Case cases[] = {
        {Vector3::forward, Vector3::right, 90.0f},  {Vector3::forward, Vector3::back, 180.0f},
        {Vector3::up, Vector3::up * 5.0f, 0.0f},    {{1, 0, 0}, {1, 1, 0}, 45.0f},
        {Vector3::zero, Vector3::up, 0.0f},         {{1, 2, 3}, {-1, -2, -3}, 180.0f},
    };
    for (const Case& c : cases) {
        // Printing both vectors identifies the failing row, since all rows share this line.
        EXPECT_NEAR(Vector3::Angle(c.from, c.to), c.angle, 1e-3f) << c.from << " " << c.to;
    }
    // The axis decides the sign: about up, turning from forward to right is positive and to left
    // negative.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::up), 90.0f, 1e-3f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::left, Vector3::up), -90.0f, 1e-3f);
}

TEST(Vector3, Interpolation) {
    const Vector3 a(0, 0, 0), b(10, 20, -30);
    EXPECT_TRUE(Vector3::Lerp(a, b, 0.5f).Equals({5, 10, -15}));
    // Parameters beyond either end must clamp to that end; only the unclamped form may go on to
    // twice the distance.
    EXPECT_TRUE(Vector3::Lerp(a, b, 2.0f).Equals(b));
    EXPECT_TRUE(Vector3::Lerp(a, b, -1.0f).Equals(a));
    EXPECT_TRUE(Vector3::LerpUnclamped(a, b, 2.0f).Equals({20, 40, -60}));
    // The distance is 5, so a step of 2.5 goes halfway. A step of exactly 5, or a longer one, must
    // land on the target without overshooting.
    EXPECT_TRUE(Near(Vector3::MoveTowards({0, 0, 0}, {3, 4, 0}, 2.5f), {1.5f, 2, 0}));
    EXPECT_TRUE(Vector3::MoveTowards({0, 0, 0}, {3, 4, 0}, 5.0f).Equals({3, 4, 0}));
    EXPECT_TRUE(Vector3::MoveTowards({0, 0, 0}, {3, 4, 0}, 50.0f).Equals({3, 4, 0}));
}

TEST(Vector3, Projection) {
    const Vector3 v(3, 4, 5);
    // The normal has length 2 on purpose, to prove that callers need not normalise it: 8 / 4 = 2,
    // times (0, 2, 0), is (0, 4, 0). The plane projection is what remains of v.
    EXPECT_TRUE(Near(Vector3::Project(v, {0, 2, 0}), {0, 4, 0}));
    EXPECT_TRUE(Near(Vector3::ProjectOnPlane(v, {0, 2, 0}), {3, 0, 5}));
    EXPECT_TRUE(Vector3::Project(v, Vector3::zero).Equals(Vector3::zero));
    EXPECT_TRUE(Near(Vector3::Reflect({1, -1, 0}, Vector3::up), {1, 1, 0}));
}

// Widening fills the missing components with zero unless a value is given; narrowing drops the
// trailing ones.
TEST(Vectors, Conversions) {
    const Vector2 v2(1, 2);
    const Vector3 v3(v2);
    EXPECT_TRUE(v3.Equals({1, 2, 0}));
    EXPECT_TRUE(Vector3(v2, 7).Equals({1, 2, 7}));
    EXPECT_TRUE(Vector2(Vector3(4, 5, 6)).Equals({4, 5}));
    const Vector4 v4(Vector3(1, 2, 3));
    EXPECT_TRUE(v4.Equals({1, 2, 3, 0}));
    EXPECT_TRUE(Vector4(Vector3(1, 2, 3), 1).Equals({1, 2, 3, 1}));
    EXPECT_TRUE(Vector3(Vector4(1, 2, 3, 4)).Equals({1, 2, 3}));
    EXPECT_TRUE(Vector2(Vector4(1, 2, 3, 4)).Equals({1, 2}));
    EXPECT_TRUE(Vector3(5, 6).Equals({5, 6, 0}));
}

TEST(Vector2, Basics) {
    EXPECT_TRUE(Vector2::right.Equals({1, 0}));
    EXPECT_TRUE(Vector2::up.Equals({0, 1}));
    // Perpendicular turns counterclockwise, the same sense in which SignedAngle counts as positive
    // below.
    EXPECT_TRUE(Vector2::Perpendicular(Vector2::right).Equals(Vector2::up));
    EXPECT_FLOAT_EQ(Vector2(3, 4).magnitude(), 5.0f);
    EXPECT_NEAR(Vector2::Angle(Vector2::right, Vector2::up), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::SignedAngle(Vector2::right, Vector2::up), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::SignedAngle(Vector2::up, Vector2::right), -90.0f, 1e-4f);
    EXPECT_TRUE(Vector2::Lerp({0, 0}, {2, 4}, 0.25f).Equals({0.5f, 1}));
    EXPECT_TRUE(Vector2::MoveTowards({0, 0}, {0, 10}, 3).Equals({0, 3}));
    EXPECT_TRUE(Vector2::Scale({2, 3}, {4, 5}).Equals({8, 15}));
    EXPECT_TRUE(Vector2::Min({2, 5}, {4, 3}).Equals({2, 3}));
    EXPECT_TRUE(Vector2::Max({2, 5}, {4, 3}).Equals({4, 5}));
    EXPECT_FLOAT_EQ(Vector2::Distance({0, 0}, {3, 4}), 5.0f);
    EXPECT_FLOAT_EQ(Vector2::Dot({1, 2}, {3, 4}), 11.0f);
}

TEST(Vector4, Basics) {
    const Vector4 a(1, 2, 3, 4), b(2, 2, 2, 2);
    EXPECT_FLOAT_EQ(Vector4::Dot(a, b), 20.0f);
    EXPECT_TRUE((a + b).Equals({3, 4, 5, 6}));
    EXPECT_TRUE(Vector4::Scale(a, b).Equals({2, 4, 6, 8}));
    EXPECT_FLOAT_EQ(Vector4(1, 1, 1, 1).magnitude(), 2.0f);
    // Goes through Vector3 for Near, so w is left out of this comparison.
    EXPECT_TRUE(Near(Vector3(Vector4(2, 0, 0, 0).normalized()), Vector3::right));
    EXPECT_TRUE(Vector4::Lerp(a, b, 1.0f).Equals(b));
    // Only w differs, so this fails if the fourth component is missed in the distance or the step.
    EXPECT_TRUE(Vector4::MoveTowards(Vector4::zero, {0, 0, 0, 10}, 4).Equals({0, 0, 0, 4}));
    EXPECT_EQ(a[3], 4.0f);
}

}  // namespace
}  // namespace engine
