/*
 * Checks the Quaternion operations against rotations that can be followed by hand in the
 * left-handed, Y-up frame. Many tests run a small table of cases and apply the quaternion to a
 * vector, so they test where a direction ends up and not which four numbers are stored. Results
 * that are quaternions go through SameRotation, because q and -q are the same rotation yet differ
 * under ==. AngleAxis supplies the expected rotations for many of the later tests, so a failure in
 * its own test should be looked at first.
 */
#include <gtest/gtest.h>

#include "platform/engine/math/test_util.h"

namespace engine {
namespace {

using math_test::Near;
using math_test::SameAngles;
using math_test::SameRotation;

TEST(Quaternion, DefaultIsIdentity) {
    EXPECT_TRUE(Quaternion().Equals(Quaternion::identity));
    EXPECT_TRUE(Quaternion::identity.Equals({0, 0, 0, 1}));
    // Exact equality holds here because the zero x, y and z make every cross term vanish, leaving
    // each component multiplied by 1.
    EXPECT_TRUE((Quaternion::identity * Vector3(1, 2, 3)).Equals({1, 2, 3}));
}

TEST(Quaternion, AngleAxisRotatesClockwiseSeenFromTheAxisTip) {
    struct Case {
        Vector3 axis;
        float angle;
        Vector3 in, out;
    };
    // In the {1, 1, 1} case sin(60) / sqrt(3) and cos(60) are both 0.5, so all four components are
    // 0.5 and the turn cycles the axes: right to up, up to forward, forward to right.
    const Case cases[] = {
        {Vector3::up, 90, Vector3::forward, Vector3::right},    // yaw right
        {Vector3::up, -90, Vector3::forward, Vector3::left},
        {Vector3::up, 90, Vector3::right, Vector3::back},
        {Vector3::up, 180, Vector3::forward, Vector3::back},
        {Vector3::right, 90, Vector3::forward, Vector3::down},  // pitch down
        {Vector3::right, 90, Vector3::up, Vector3::forward},
        {Vector3::forward, 90, Vector3::right, Vector3::up},    // roll
        {Vector3::forward, 90, Vector3::up, Vector3::left},
        {{0, 5, 0}, 90, Vector3::forward, Vector3::right},      // axis need not be unit
        {{1, 1, 1}, 120, Vector3::right, Vector3::up},
        {Vector3::zero, 90, Vector3::forward, Vector3::forward},  // degenerate: identity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " angle " << c.angle);
        EXPECT_TRUE(Near(Quaternion::AngleAxis(c.angle, c.axis) * c.in, c.out));
    }
    const Quaternion yaw90 = Quaternion::AngleAxis(90, Vector3::up);
    // The components hold the half angle, so a 90 degree yaw stores sin(45) in y and cos(45) in w.
    EXPECT_NEAR(yaw90.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(yaw90.w, std::sqrt(0.5f), 1e-6f);
}

TEST(Quaternion, CompositionAppliesTheRightOperandFirst) {
    const Quaternion yaw = Quaternion::AngleAxis(90, Vector3::up);
    const Quaternion pitch = Quaternion::AngleAxis(90, Vector3::right);
    // pitch first: forward -> down, then yaw leaves down alone.
    EXPECT_TRUE(Near((yaw * pitch) * Vector3::forward, Vector3::down));
    // yaw first: forward -> right, then pitch leaves right alone.
    EXPECT_TRUE(Near((pitch * yaw) * Vector3::forward, Vector3::right));
    // An uneven vector with no zero component makes an error in any one axis of the product
    // visible.
    const Vector3 v(0.3f, -2, 5);
    EXPECT_TRUE(Near((yaw * pitch) * v, yaw * (pitch * v)));
}

TEST(Quaternion, LookRotationHandCases) {
    // Forward +X with up +Y is a 90° yaw.
    const Quaternion q = Quaternion::LookRotation(Vector3::right, Vector3::up);
    // Here the basis is right = (0, 0, -1), up = (0, 1, 0), forward = (1, 0, 0), with trace 1.
    // FromOrthonormalBasis then takes its first branch: s = 2 * sqrt(2), so w = s / 4 and y = 2 /
    // s, both 0.7071.
    EXPECT_TRUE(SameRotation(q, Quaternion::AngleAxis(90, Vector3::up)));
    EXPECT_TRUE(SameAngles(q.eulerAngles(), {0, 90, 0}));
    EXPECT_TRUE(Near(q * Vector3::forward, Vector3::right));
    EXPECT_TRUE(Near(q * Vector3::up, Vector3::up));
    EXPECT_TRUE(Near(q * Vector3::right, Vector3::back));

    struct Case {
        Vector3 forward, up;
        Quaternion expected;
    };
    // The cases also reach different branches of FromOrthonormalBasis. Looking back gives a
    // diagonal of (-1, 1, -1) with trace -1, so the quaternion is taken from the y term as (0, 1,
    // 0, 0). In the last case the cross product with forward drops the z part of {0, 1, 1}, which
    // leaves plain up.
    const Case cases[] = {
        {Vector3::forward, Vector3::up, Quaternion::identity},
        {Vector3::back, Vector3::up, Quaternion::AngleAxis(180, Vector3::up)},
        {Vector3::left, Vector3::up, Quaternion::AngleAxis(-90, Vector3::up)},
        {{0, -1, 1}, Vector3::up, Quaternion::AngleAxis(45, Vector3::right)},  // look down
        {{0, 0, 7}, Vector3::right, Quaternion::AngleAxis(-90, Vector3::forward)},  // roll
        {Vector3::forward, {0, 3, 0}, Quaternion::identity},  // up need not be unit
        {Vector3::forward, {0, 1, 1}, Quaternion::identity},  // nor perpendicular
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "forward " << c.forward << " up " << c.up);
        EXPECT_TRUE(SameRotation(Quaternion::LookRotation(c.forward, c.up), c.expected));
    }
}

TEST(Quaternion, LookRotationTurnsForwardIntoTheGivenDirection) {
    const Vector3 directions[] = {{1, 0, 0}, {0, 0, -1}, {1, 1, 1},      {-2, 0.5f, 3},
                                  {0, -1, 0.001f}, {0.2f, 0.9f, -0.1f}, {-1, -1, -1}};
    const Vector3 ups[] = {Vector3::up, Vector3::right, {0.3f, 1, -0.2f}};
    for (const Vector3& dir : directions) {
        for (const Vector3& up : ups) {
            // For a parallel pair LookRotation falls back to FromToRotation, which ignores `up`,
            // so the checks on up and right below would have no meaning. The pair {0, -1, 0.001}
            // and up is about 179.9 degrees apart and stays in, with a cross product of only about
            // 0.001 to build the right axis from.
            if (Vector3::Angle(dir, up) < 1.0f) continue;  // degenerate, tested below
            SCOPED_TRACE(::testing::Message() << "forward " << dir << " up " << up);
            const Quaternion q = Quaternion::LookRotation(dir, up);
            // Rotating a vector expects a unit quaternion, so the length is checked before the
            // result is used.
            EXPECT_NEAR(Quaternion::Dot(q, q), 1.0f, 1e-5f);
            EXPECT_TRUE(Near(q * Vector3::forward, dir.normalized()));
            // The rotated up is perpendicular to forward, on the side of `up`;
            // the rotated right is perpendicular to both.
            const Vector3 rotatedUp = q * Vector3::up;
            EXPECT_NEAR(Vector3::Dot(rotatedUp, dir), 0.0f, 1e-5f);
            EXPECT_GE(Vector3::Dot(rotatedUp, up), 0.0f);
            // This is the same operand order LookRotation uses for its x axis; swapping it would
            // point right to the left.
            EXPECT_TRUE(Near(q * Vector3::right, Vector3::Cross(up, dir).normalized()));
        }
    }
}

TEST(Quaternion, LookRotationDegenerateCases) {
    // A zero forward returns identity before any arithmetic, hence the exact comparison.
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::zero).Equals(Quaternion::identity));
    // Up parallel to forward: still faces forward.
    EXPECT_TRUE(Near(Quaternion::LookRotation(Vector3::up) * Vector3::forward, Vector3::up));
    // The default up is opposite to this forward, so their cross product is zero and the shortest
    // turn from +Z is used. A zero up vector, tested next, takes the same path.
    EXPECT_TRUE(
        Near(Quaternion::LookRotation({0, -5, 0}) * Vector3::forward, Vector3::down));
    EXPECT_TRUE(Near(Quaternion::LookRotation(Vector3::right, Vector3::zero) * Vector3::forward,
                     Vector3::right));
}

TEST(Quaternion, EulerAppliesZThenXThenY) {
    struct Case {
        Vector3 euler, in, out;
    };
    // The two-angle cases give another answer if the order changes. For {0, 90, 90}, roll first
    // takes right to up and yaw leaves it there; yaw first would end at back. For {90, 0, 90},
    // roll then pitch ends at forward, while pitch first would end at up.
    const Case cases[] = {
        {{0, 90, 0}, Vector3::forward, Vector3::right},
        {{90, 0, 0}, Vector3::forward, Vector3::down},
        {{0, 0, 90}, Vector3::right, Vector3::up},
        {{0, 90, 90}, Vector3::right, Vector3::up},       // Z before Y
        {{90, 90, 0}, Vector3::up, Vector3::right},       // X before Y
        {{90, 0, 90}, Vector3::right, Vector3::forward},  // Z before X
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "euler " << c.euler);
        EXPECT_TRUE(Near(Quaternion::Euler(c.euler) * c.in, c.out));
    }
    const Vector3 e(10, 20, 30);
    EXPECT_TRUE(SameRotation(Quaternion::Euler(e), Quaternion::AngleAxis(e.y, Vector3::up) *
                                                       Quaternion::AngleAxis(e.x, Vector3::right) *
                                                       Quaternion::AngleAxis(e.z, Vector3::forward)));
}

TEST(Quaternion, EulerRoundTrip) {
    // Canonical angles (pitch within ±90, all in [0, 360)) come back as given.
    const Vector3 canonical[] = {{0, 0, 0},     {10, 20, 30},  {45, 135, 300}, {300, 10, 200},
                                 {80, 359, 1},  {350, 180, 90}, {0, 270, 0},   {271, 5, 355},
                                 {89, 45, 10},  {0, 0, 180}};
    for (const Vector3& e : canonical) {
        SCOPED_TRACE(::testing::Message() << "euler " << e);
        const Vector3 back = Quaternion::Euler(e).eulerAngles();
        // Near a pitch of 90 degrees yaw and roll are read from terms scaled by cos(pitch), about
        // 0.017 at 89 degrees, which magnifies float rounding. That is the reason for the wider
        // tolerance.
        EXPECT_TRUE(SameAngles(back, e, 2e-3f));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
    }
    // Others come back as different angles for the same rotation.
    const Vector3 other[] = {{120, 0, 0}, {-30, -40, -50}, {200, 300, 400}, {90, 30, 40},
                             {-90, 10, 20}};
    // The last two rows take the gimbal branch of eulerAngles(), where roll is 0 and yaw carries
    // both turns: {90, 30, 40} gives yaw 30 - 40 = -10, wrapped to 350, and {-90, 10, 20} gives
    // yaw 10 + 20 = 30.
    for (const Vector3& e : other) {
        SCOPED_TRACE(::testing::Message() << "euler " << e);
        const Quaternion q = Quaternion::Euler(e);
        EXPECT_TRUE(SameRotation(Quaternion::Euler(q.eulerAngles()), q, 2e-3f));
    }
    EXPECT_TRUE(SameAngles(Quaternion::Euler(-30, -40, -50).eulerAngles(), {330, 320, 310}));
    // asin only yields pitches from -90 to 90, so 120 comes back as 60, which has the same sine.
    // The negative cosine then moves into the other two angles, and atan2(0, -0.5) makes each of
    // them 180.
    EXPECT_TRUE(SameAngles(Quaternion::Euler(120, 0, 0).eulerAngles(), {60, 180, 180}));
    // Gimbal lock: roll is folded into yaw.
    EXPECT_TRUE(SameAngles(Quaternion::Euler(90, 30, 40).eulerAngles(), {90, 350, 0}, 2e-3f));
}

TEST(Quaternion, InverseUndoes) {
    const Quaternion q = Quaternion::Euler(30, 60, 90);
    const Vector3 v(1, -2, 3);
    EXPECT_TRUE(SameRotation(q * Quaternion::Inverse(q), Quaternion::identity));
    EXPECT_TRUE(Near(Quaternion::Inverse(q) * (q * v), v));
    // Dividing by a zero squared norm would give NaN, so Inverse returns identity instead.
    EXPECT_TRUE(Quaternion::Inverse(Quaternion(0, 0, 0, 0)).Equals(Quaternion::identity));
}

// The 0.01 degree case is one that acos of the dot product would lose: the cosine of the half
// angle is about 1 - 4e-9, which rounds to 1 as a float, while the sine of about 8.7e-5 survives
// in y.
TEST(Quaternion, Angle) {
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, Quaternion::AngleAxis(30, {1, 2, 3})),
                30.0f, 1e-4f);
    // The stored half angles are 5 and 175 degrees, so the relative rotation reads as 340 degrees
    // until Angle takes the absolute value of w, which folds it to 20.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Euler(0, 10, 0), Quaternion::Euler(0, 350, 0)), 20.0f,
                1e-4f);
    // Accurate for tiny angles too.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, Quaternion::AngleAxis(0.01f, Vector3::up)),
                0.01f, 1e-5f);
    // q and -q are the same rotation, but == (dot-based) tells them apart.
    const Quaternion q = Quaternion::AngleAxis(40, Vector3::right);
    const Quaternion minusQ(-q.x, -q.y, -q.z, -q.w);
    EXPECT_NEAR(Quaternion::Angle(q, minusQ), 0.0f, 1e-4f);
    EXPECT_TRUE(q == q);
    EXPECT_FALSE(q == minusQ);
}

TEST(Quaternion, SlerpHalfway) {
    struct Case {
        Quaternion a, b;
        float t;
        Quaternion expected;
    };
    const Quaternion yaw90 = Quaternion::AngleAxis(90, Vector3::up);
    // This is the same rotation as yaw90 with a negative dot product against identity. If Slerp
    // did not flip its sign, the halfway point would be a yaw of -135 instead of 45.
    const Quaternion minusYaw90(-yaw90.x, -yaw90.y, -yaw90.z, -yaw90.w);
    // For t = 0.25 the quaternions are 45 degrees apart, so the weight of yaw90 is sin(11.25) /
    // sin(45) = 0.276 and y becomes 0.276 * 0.7071 = 0.195, the sine of half of 22.5 degrees.
    // Equal inputs go through the linear branch, since sin(0) can't be a divisor.
    const Case cases[] = {
        {Quaternion::identity, yaw90, 0.5f, Quaternion::AngleAxis(45, Vector3::up)},
        {Quaternion::identity, yaw90, 0.25f, Quaternion::AngleAxis(22.5f, Vector3::up)},
        {Quaternion::identity, minusYaw90, 0.5f, Quaternion::AngleAxis(45, Vector3::up)},  // short way
        {Quaternion::AngleAxis(10, Vector3::right), Quaternion::AngleAxis(110, Vector3::right), 0.5f,
         Quaternion::AngleAxis(60, Vector3::right)},
        {Quaternion::identity, Quaternion::AngleAxis(170, {1, 1, 0}), 0.5f,
         Quaternion::AngleAxis(85, {1, 1, 0})},
        {Quaternion::identity, yaw90, 2.0f, yaw90},  // t is clamped
        {Quaternion::identity, yaw90, -1.0f, Quaternion::identity},
        {yaw90, yaw90, 0.5f, yaw90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " -> " << c.b << " at " << c.t);
        EXPECT_TRUE(SameRotation(Quaternion::Slerp(c.a, c.b, c.t), c.expected));
    }
    // Without the clamp t = 2 extrapolates: the weights are -1 and 1.414, which give y = 1 and w =
    // 0, a half turn.
    EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(Quaternion::identity, yaw90, 2.0f),
                             Quaternion::AngleAxis(180, Vector3::up)));
    // Lerp agrees with Slerp at the midpoint (not elsewhere in general).
    EXPECT_TRUE(SameRotation(Quaternion::Lerp(Quaternion::identity, yaw90, 0.5f),
                             Quaternion::AngleAxis(45, Vector3::up)));
    EXPECT_TRUE(SameRotation(Quaternion::Lerp(Quaternion::identity, minusYaw90, 0.5f),
                             Quaternion::AngleAxis(45, Vector3::up)));
}

TEST(Quaternion, FromToRotation) {
    struct Case {
        Vector3 from, to;
    };
    // The opposite pairs have no unique axis, so any perpendicular one will do. Right to left
    // needs the second choice, as the cross product of right with itself is zero.
    const Case cases[] = {
        {Vector3::forward, Vector3::right}, {Vector3::up, {1, 2, 3}},   {{1, 2, 3}, {1, 2, 3}},
        {Vector3::forward, Vector3::back},  {Vector3::right, Vector3::left}, {{1, 1, 0}, {-1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        const Quaternion q = Quaternion::FromToRotation(c.from, c.to);
        EXPECT_TRUE(Near(q * c.from.normalized(), c.to.normalized()));
        // Mapping one direction onto the other still leaves room for extra twist. Requiring the
        // rotation angle to equal the angle between the directions shows that the turn is the
        // shortest one.
        EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, q), Vector3::Angle(c.from, c.to),
                    1e-3f);
    }
}

TEST(Quaternion, RotateTowardsAndAngleAxisRoundTrip) {
    const Quaternion to = Quaternion::AngleAxis(90, Vector3::up);
    // The step becomes an interpolation factor of 30 / 90 = 1/3. With 300 below, the factor is
    // capped at 1, so the result stops at the target.
    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(Quaternion::identity, to, 30),
                             Quaternion::AngleAxis(30, Vector3::up)));
    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(Quaternion::identity, to, 300), to));

    float angle = 0;
    Vector3 axis;
    // The axis has length 5, so it must come back as the unit vector (0, 0.6, 0.8).
    Quaternion::AngleAxis(75, {0, 3, 4}).ToAngleAxis(&angle, &axis);
    EXPECT_NEAR(angle, 75.0f, 1e-4f);
    EXPECT_TRUE(Near(axis, {0, 0.6f, 0.8f}));
    // A zero vector part leaves no axis to divide out, so `right` is returned, and atan2(0, 1)
    // makes the angle exactly 0.
    Quaternion::identity.ToAngleAxis(&angle, &axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(axis.Equals(Vector3::right));
}

}  // namespace
}  // namespace engine
