/*
 * Pins down the conventions of Matrix4x4 with GoogleTest: column-major storage, translation in
 * column 3, column vectors on the right of a product, and projections with GL clip depth from -1
 * to 1. One shared table of position, rotation and scale cases feeds the tests of point
 * transforms, inverses and decomposition, where results are checked against Quaternion and Vector3
 * arithmetic done without a matrix. The other tests compare single matrices with entries worked
 * out by hand. Equals and EXPECT_EQ demand exact floats, while Near takes results that carry
 * rounding.
 */
#include <gtest/gtest.h>

#include "platform/engine/math/test_util.h"

namespace engine {
namespace {

using math_test::Near;
using math_test::SameRotation;

struct TrsCase {
    Vector3 position;
    Vector3 euler;
    Vector3 scale;
};

// No scale here has a zero component, because the inverse test needs each matrix to be invertible.
// The rows cover uniform, uneven and mirrored scales, and the last one also has a pitch of 90
// degrees, where Euler angles are in gimbal lock.
const TrsCase kTrsCases[] = {
    {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
    {{1, 2, 3}, {0, 90, 0}, {2, 2, 2}},
    {{-5, 0.5f, 12}, {30, 45, 60}, {1, 2, 3}},
    {{100, -200, 300}, {-80, 170, 5}, {0.1f, 0.5f, 4}},
    {{0, 1, 0}, {15, 250, 330}, {-1, 1, 1}},  // mirrored
    {{3, 3, 3}, {90, 0, 0}, {1, -2, 0.5f}},
};

TEST(Matrix4x4, DefaultIdentityAndZero) {
    EXPECT_TRUE(Matrix4x4().Equals(Matrix4x4::identity));
    EXPECT_TRUE(Matrix4x4::identity.isIdentity());
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(Matrix4x4::identity(r, c), r == c ? 1.0f : 0.0f);
            EXPECT_EQ(Matrix4x4::zero(r, c), 0.0f);
        }
    }
    EXPECT_FALSE(Matrix4x4::zero.isIdentity());
}

TEST(Matrix4x4, RowColumnAddressingAndStorage) {
    // Each entry equals row * 4 + column, so a wrong value names the cell it came from: m(1, 2)
    // must be 6, and swapped indices would give 9.
    const Matrix4x4 m = Matrix4x4::FromRows({0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11},
                                            {12, 13, 14, 15});
    EXPECT_EQ(m(0, 3), 3.0f);
    EXPECT_EQ(m(3, 0), 12.0f);
    EXPECT_EQ(m(1, 2), 6.0f);
    EXPECT_EQ(m[1], 4.0f);  // column-major: index 1 is row 1, column 0
    // Storage index is column * 4 + row, so index 4 is column 1, row 0.
    EXPECT_EQ(m.data()[4], 1.0f);
    EXPECT_TRUE(m.GetRow(2).Equals({8, 9, 10, 11}));
    EXPECT_TRUE(m.GetColumn(1).Equals({1, 5, 9, 13}));
    EXPECT_TRUE(m.transpose().GetRow(1).Equals({1, 5, 9, 13}));
    EXPECT_TRUE(m.transpose().transpose().Equals(m));

    Matrix4x4 n;
    n.SetColumn(3, {7, 8, 9, 1});
    // Row 0 crosses column 3, so this call overwrites the x that SetColumn just stored. The 7 is
    // repeated to keep GetPosition() at (7, 8, 9).
    n.SetRow(0, {2, 0, 0, 7});
    EXPECT_TRUE(n.GetPosition().Equals({7, 8, 9}));
    EXPECT_EQ(n(0, 0), 2.0f);
    const Matrix4x4 fromColumns(m.GetColumn(0), m.GetColumn(1), m.GetColumn(2), m.GetColumn(3));
    EXPECT_TRUE(fromColumns.Equals(m));
}

TEST(Matrix4x4, TranslationIsColumnThree) {
    const Matrix4x4 t = Matrix4x4::Translate({1, 2, 3});
    EXPECT_EQ(t(0, 3), 1.0f);
    EXPECT_EQ(t(1, 3), 2.0f);
    EXPECT_EQ(t(2, 3), 3.0f);
    EXPECT_TRUE(t.GetPosition().Equals({1, 2, 3}));
    EXPECT_TRUE(t.MultiplyPoint({1, 1, 1}).Equals({2, 3, 4}));
    EXPECT_TRUE(t.MultiplyVector({1, 1, 1}).Equals({1, 1, 1}));  // directions don't move
    EXPECT_TRUE((t * Vector4(1, 1, 1, 1)).Equals({2, 3, 4, 1}));
}

TEST(Matrix4x4, TrsHandCase) {
    // Scale 2, yaw 90 (right -> back), then move by (1, 2, 3).
    const Matrix4x4 m =
        Matrix4x4::TRS({1, 2, 3}, Quaternion::AngleAxis(90, Vector3::up), {2, 2, 2});
    // Worked through: (1, 0, 0) scales to (2, 0, 0), yaws to (0, 0, -2), and moves to (1, 2, 1).
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(Vector3::right), {1, 2, 1}));
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(Vector3::forward), {3, 2, 3}));
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(Vector3::up), {1, 4, 3}));
    // A vector skips the move, so forward ends at (2, 0, 0) where the point above ended at (3, 2,
    // 3).
    EXPECT_TRUE(Near(m.MultiplyVector(Vector3::forward), {2, 0, 0}));
    // This last row keeps w at 1 for points, which is why MultiplyPoint and MultiplyPoint3x4 can
    // agree on TRS matrices.
    EXPECT_TRUE(m.GetRow(3).Equals({0, 0, 0, 1}));
}

TEST(Matrix4x4, MultiplyPointOfTrsIsScaleThenRotateThenTranslate) {
    const Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, -2, 3}, {-7, 4, 0.25f}};
    for (const TrsCase& c : kTrsCases) {
        const Quaternion q = Quaternion::Euler(c.euler);
        const Matrix4x4 m = Matrix4x4::TRS(c.position, q, c.scale);
        for (const Vector3& p : points) {
            SCOPED_TRACE(::testing::Message() << "case " << c.euler << " point " << p);
            const Vector3 expected = q * Vector3::Scale(p, c.scale) + c.position;
            // The tolerance grows with the result. Around 300 neighbouring floats are about 3e-5
            // apart, so a fixed 1e-5 would be too strict for the case at (100, -200, 300), which
            // gets about 3.7e-3 at the origin point.
            const float tol = 1e-5f * (1.0f + expected.magnitude());
            EXPECT_TRUE(Near(m.MultiplyPoint(p), expected, tol));
            EXPECT_TRUE(Near(m.MultiplyPoint3x4(p), expected, tol));
            EXPECT_TRUE(Near(m.MultiplyVector(p), q * Vector3::Scale(p, c.scale), tol));
        }
        // Composition order: T * R * S.
        EXPECT_TRUE(Near(m,
                         Matrix4x4::Translate(c.position) * Matrix4x4::Rotate(q) *
                             Matrix4x4::Scale(c.scale),
                         1e-5f));
    }
}

TEST(Matrix4x4, TrsTimesInverseIsIdentity) {
    for (const TrsCase& c : kTrsCases) {
        SCOPED_TRACE(::testing::Message() << "case " << c.position << " " << c.euler << " "
                                          << c.scale);
        const Matrix4x4 m = Matrix4x4::TRS(c.position, Quaternion::Euler(c.euler), c.scale);
        const Matrix4x4 inv = m.inverse();
        EXPECT_TRUE(Near(m * inv, Matrix4x4::identity, 1e-4f));
        EXPECT_TRUE(Near(inv * m, Matrix4x4::identity, 1e-4f));
        // Rotation has determinant 1 and translation adds nothing, so only the scales remain. A
        // mirrored case comes out negative: 1 * -2 * 0.5 = -1.
        EXPECT_NEAR(m.determinant(), c.scale.x * c.scale.y * c.scale.z, 1e-4f);
        Matrix4x4 viaTry;
        EXPECT_TRUE(Matrix4x4::TryInverse(m, &viaTry));
        EXPECT_TRUE(viaTry.Equals(inv));
    }
    // A general (projective) matrix too.
    const Matrix4x4 p = Matrix4x4::Perspective(60, 1.5f, 0.3f, 1000);
    // The last row of a perspective matrix is (0, 0, -1, 0), so an inverse that took (0, 0, 0, 1)
    // for granted would fail here.
    EXPECT_TRUE(Near(p * p.inverse(), Matrix4x4::identity, 1e-4f));
}

TEST(Matrix4x4, SingularInverseIsZero) {
    const Matrix4x4 flat = Matrix4x4::Scale({1, 0, 1});
    // Starting from identity shows that a failed TryInverse still writes its output: the zeros
    // checked below can't be left over.
    Matrix4x4 result = Matrix4x4::identity;
    EXPECT_FALSE(Matrix4x4::TryInverse(flat, &result));
    EXPECT_TRUE(result.Equals(Matrix4x4::zero));
    EXPECT_TRUE(flat.inverse().Equals(Matrix4x4::zero));
    EXPECT_EQ(flat.determinant(), 0.0f);
}

TEST(Matrix4x4, RotationAndLossyScaleRebuildTrs) {
    for (const TrsCase& c : kTrsCases) {
        SCOPED_TRACE(::testing::Message() << "case " << c.euler << " " << c.scale);
        const Matrix4x4 m = Matrix4x4::TRS(c.position, Quaternion::Euler(c.euler), c.scale);
        // The parts need not match the inputs when a scale is negative, since a mirror can be
        // split in several ways: scale (-1, 1, 1) equals scale (1, -1, 1) followed by half a turn
        // about Z. The rebuilt product must match in each case, the parts only when all scales are
        // positive.
        const Matrix4x4 rebuilt = Matrix4x4::TRS(m.GetPosition(), m.rotation(), m.lossyScale());
        EXPECT_TRUE(Near(rebuilt, m, 1e-4f));
        if (c.scale.x > 0 && c.scale.y > 0 && c.scale.z > 0) {
            EXPECT_TRUE(SameRotation(m.rotation(), Quaternion::Euler(c.euler)));
            EXPECT_TRUE(Near(m.lossyScale(), c.scale, 1e-5f));
        }
    }
    EXPECT_TRUE(Matrix4x4::zero.rotation().Equals(Quaternion::identity));
}

TEST(Matrix4x4, PerspectiveEntries) {
    // fov 60° vertical, 16:9, near 0.3, far 1000: cot(30°) = √3.
    const float n = 0.3f, f = 1000.0f;
    const Matrix4x4 p = Matrix4x4::Perspective(60, 16.0f / 9.0f, n, f);
    const float cot = std::sqrt(3.0f);
    const Matrix4x4 expected = Matrix4x4::FromRows(
        {cot * 9.0f / 16.0f, 0, 0, 0},                  //
        {0, cot, 0, 0},                                 //
        {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},  // -1.0006002, -0.6001801
        {0, 0, -1, 0});
    EXPECT_TRUE(Near(p, expected, 1e-6f));
    EXPECT_NEAR(p(0, 0), 0.9742786f, 1e-6f);
    EXPECT_NEAR(p(2, 2), -1.0006002f, 1e-6f);
    EXPECT_NEAR(p(2, 3), -0.6001801f, 1e-6f);
    // The -1 makes w equal to -z, the distance in front of the camera. At z = -0.3 the clip depth
    // is 0.3001801 - 0.6001801 = -0.3, and dividing by w = 0.3 gives -1.
    EXPECT_EQ(p(3, 2), -1.0f);
    EXPECT_EQ(p(3, 3), 0.0f);
    // GL view space looks down -Z: z = -near maps to -1, z = -far to +1.
    EXPECT_NEAR(p.MultiplyPoint({0, 0, -n}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(p.MultiplyPoint({0, 0, -f}).z, 1.0f, 1e-4f);
    // The top edge of the frustum at the near plane maps to y = 1.
    const float top = n * std::tan(30.0f * Mathf::Deg2Rad);
    EXPECT_TRUE(Near(p.MultiplyPoint({top * 16 / 9, top, -n}), {1, 1, -1}, 1e-5f));
    // Frustum with the same planes is the same matrix.
    EXPECT_TRUE(Near(Matrix4x4::Frustum(-top * 16 / 9, top * 16 / 9, -top, top, n, f), p, 1e-5f));
}

TEST(Matrix4x4, CameraConventionPutsTheWorldInFrontOfTheCamera) {
    // Cameras look down +Z in the world; the view matrix flips z for the GL
    // projection (see matrix4x4.h).
    const Vector3 eye(1, 2, -10);
    const Matrix4x4 cameraToWorld = Matrix4x4::LookAt(eye, {1, 2, 0}, Vector3::up);
    // The inverse takes world points into camera space, and the flip stands on the left so that it
    // acts afterwards. A point 4 units ahead of the eye gets view z = -4.
    const Matrix4x4 view = Matrix4x4::Scale({1, 1, -1}) * cameraToWorld.inverse();
    const Matrix4x4 proj = Matrix4x4::Perspective(90, 1, 0.5f, 100);
    const Matrix4x4 clip = proj * view;
    EXPECT_NEAR(clip.MultiplyPoint(eye + Vector3::forward * 0.5f).z, -1.0f, 1e-5f);
    EXPECT_NEAR(clip.MultiplyPoint(eye + Vector3::forward * 100.0f).z, 1.0f, 1e-4f);
    const Vector3 rightUp = clip.MultiplyPoint(eye + Vector3(1, 1, 4));
    EXPECT_GT(rightUp.x, 0.0f);  // world right is screen right
    EXPECT_GT(rightUp.y, 0.0f);  // world up is screen up
    // With a 90 degree field of view and aspect 1, screen x is x / distance, here 1 / 4 = 0.25.
    // Passing rightUp.z back in limits the check to x and y.
    EXPECT_TRUE(Near(rightUp, {0.25f, 0.25f, rightUp.z}));
}

TEST(Matrix4x4, OrthoEntries) {
    const Matrix4x4 o = Matrix4x4::Ortho(-2, 2, -1, 1, 0.1f, 100);
    // The x and y entries are 2 / (right - left) = 2 / 4 and 2 / (top - bottom) = 2 / 2. Depth
    // maps the 99.9 units between the planes onto a range of 2.
    EXPECT_FLOAT_EQ(o(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(o(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(o(2, 2), -2.0f / 99.9f);
    EXPECT_FLOAT_EQ(o(2, 3), -100.1f / 99.9f);
    EXPECT_EQ(o(3, 3), 1.0f);
    EXPECT_TRUE(Near(o.MultiplyPoint({-2, -1, -0.1f}), {-1, -1, -1}));
    EXPECT_TRUE(Near(o.MultiplyPoint({2, 1, -100}), {1, 1, 1}));
}

TEST(Matrix4x4, LookAtIsTheObjectToWorldMatrix) {
    const Vector3 from(1, 2, 3), to(4, 6, 3);
    const Matrix4x4 m = Matrix4x4::LookAt(from, to, Vector3::up);
    EXPECT_TRUE(Near(m, Matrix4x4::TRS(from, Quaternion::LookRotation(to - from), Vector3::one)));
    EXPECT_TRUE(Near(Vector3(m.GetColumn(2)), (to - from).normalized()));
    // The offset (3, 4, 0) has length 5, so five units along the matrix's forward axis land
    // exactly on the target.
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(Vector3::forward * 5), to));
}

TEST(Matrix4x4, ApproximateEquality) {
    Matrix4x4 m = Matrix4x4::identity;
    // The two values straddle the tolerance of ==: a difference of 1e-6 passes it but fails the
    // exact Equals, and 1e-3 fails == as well.
    m(1, 2) = 1e-6f;
    EXPECT_TRUE(m == Matrix4x4::identity);
    EXPECT_FALSE(m.Equals(Matrix4x4::identity));
    m(1, 2) = 1e-3f;
    EXPECT_TRUE(m != Matrix4x4::identity);
}

}  // namespace
}  // namespace engine
