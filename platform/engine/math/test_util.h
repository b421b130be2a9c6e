/*
 * Gives the math tests checks that return an AssertionResult, so a failed EXPECT_TRUE prints the
 * values and not just "false". Each check passes only when its difference compares as within the
 * tolerance, and since comparisons with NaN are false, a NaN result fails. Limits are inclusive.
 */
#pragma once
// Tolerance checks shared by the math tests.

#include <gtest/gtest.h>

#include "platform/engine/math/math.h"

namespace engine::math_test {

// Measures the straight-line distance, so the tolerance bounds the combined error of x, y and z,
// not each one alone. The message uses six decimals because an error near the default 1e-5 would
// vanish at two.
inline ::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected,
                                       float tolerance = 1e-5f) {
    const float d = Vector3::Distance(actual, expected);
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.ToString(6) << " is " << d << " away from "
                                         << expected.ToString(6);
}

// Same rotation (q and -q are the same), within `degrees`.
inline ::testing::AssertionResult SameRotation(const Quaternion& actual,
                                               const Quaternion& expected,
                                               float degrees = 1e-3f) {
    const float angle = Quaternion::Angle(actual, expected);
    if (angle <= degrees) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.ToString(6) << " is " << angle
                                         << " degrees from " << expected.ToString(6);
}

// Compares element by element in row order and reports the first one out of tolerance, followed by
// both matrices in full.
inline ::testing::AssertionResult Near(const Matrix4x4& actual, const Matrix4x4& expected,
                                       float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float d = std::fabs(actual(r, c) - expected(r, c));
            // Written as a negated <= so that a NaN difference counts as a failure; d > tolerance
            // would let it through.
            if (!(d <= tolerance)) {
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << ") is " << actual(r, c)
                       << ", expected " << expected(r, c) << "\nactual:\n"
                       << actual << "expected:\n"
                       << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Euler angles equal modulo 360, within `degrees` each.
inline ::testing::AssertionResult SameAngles(const Vector3& actual, const Vector3& expected,
                                             float degrees = 1e-3f) {
    // DeltaAngle takes the difference around the circle, so 370 matches 10. Each axis is compared
    // by itself, so different angle triples for the same rotation do not match.
    for (int i = 0; i < 3; ++i) {
        if (!(Mathf::Abs(Mathf::DeltaAngle(actual[i], expected[i])) <= degrees)) {
            return ::testing::AssertionFailure()
                   << actual.ToString(4) << " differs from " << expected.ToString(4);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace engine::math_test
