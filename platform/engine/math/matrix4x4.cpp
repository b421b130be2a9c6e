/*
 * Builds, inverts, decomposes and prints 4x4 transforms. Inverse and determinant share one
 * double-precision routine, which works on a copy of the elements and is narrowed to float at the
 * end. TRS is the base for Rotate and LookAt, while rotation and lossyScale take such a matrix
 * apart again and must agree on where a mirroring goes. The projection builders also compute in
 * double, and start from zero or identity depending on the bottom row they need.
 */
#include "platform/engine/math/matrix4x4.h"

#include <cmath>
#include <numbers>
#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

namespace {

// The 4x4 in double, row-major: a[row][col].
struct Double4x4 {
    double a[4][4];
};

// Reads through m(r, c), so the column-major storage of the matrix does not matter to the
// row-major copy.
Double4x4 ToDouble(const Matrix4x4& m) {
    Double4x4 d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d.a[r][c] = m(r, c);
    return d;
}

// Inverse by cofactors (the 2x2 sub-determinant expansion), in double.
// Returns false when the determinant is zero or not finite.
bool InvertDouble(const Double4x4& in, Double4x4* out, double* determinant) {
    // Scale(2, 4, 5) shows the flow: s0 = 8 and c5 = 5 are the only products that count, det is
    // 40, and o[0][0] is 4 * 5 / 40 = 0.5.
    const auto& m = in.a;
    // 2x2 determinants of the top two rows and of the bottom two rows.
    const double s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const double s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const double s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const double s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const double s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const double s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const double c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const double c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const double c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const double c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const double c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const double c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    // Each minor of the top two rows is paired with the minor of the bottom two rows that uses the
    // other two columns; the signs alternate by column pair, so they must not be reordered on
    // their own.
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (determinant) *determinant = det;
    // A caller that wants just the determinant passes a null out and returns here, before the
    // singularity test, so a zero determinant is still reported as a value.
    if (!out) return true;
    // The test is for exact zero, with no tolerance: a nearly singular matrix is still inverted
    // and may give very large elements.
    if (det == 0.0 || !std::isfinite(det)) return false;
    const double inv = 1.0 / det;
    auto& o = out->a;
    // Columns 0 and 1 of the result use the bottom-row minors (c), columns 2 and 3 the top-row
    // minors (s). The factors come from the transposed position, as the adjugate requires.
    o[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
    o[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
    o[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
    o[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
    o[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
    o[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
    o[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
    o[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
    o[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
    o[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
    o[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
    o[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
    o[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
    o[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
    o[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
    o[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
    return true;
}

// Covers the axes alone, leaving out translation and the bottom row. lossyScale uses its sign to
// detect mirroring.
double Determinant3x3(const Matrix4x4& m) {
    const double a = m(0, 0), b = m(0, 1), c = m(0, 2);
    const double d = m(1, 0), e = m(1, 1), f = m(1, 2);
    const double g = m(2, 0), h = m(2, 1), i = m(2, 2);
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

Vector3 Column3(const Matrix4x4& m, int col) { return {m(0, col), m(1, col), m(2, col)}; }

}  // namespace

bool Matrix4x4::TryInverse(const Matrix4x4& m, Matrix4x4* result) {
    Double4x4 out;
    // The input is copied to double before anything is written, so result may point to m itself.
    if (!InvertDouble(ToDouble(m), &out, nullptr)) {
        if (result) *result = zero;
        return false;
    }
    if (result) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) (*result)(r, c) = static_cast<float>(out.a[r][c]);
    }
    return true;
}

Matrix4x4 Matrix4x4::inverse() const {
    Matrix4x4 result;
    // The return value can be dropped, because a singular matrix has already set result to zero.
    TryInverse(*this, &result);
    return result;
}

float Matrix4x4::determinant() const {
    double det = 0.0;
    InvertDouble(ToDouble(*this), nullptr, &det);
    return static_cast<float>(det);
}

Quaternion Matrix4x4::rotation() const {
    const Vector3 c0 = Column3(*this, 0);
    const Vector3 c1 = Column3(*this, 1);
    const Vector3 x = c0.normalized();
    // Removing the part of column 1 that lies along x makes the two axes perpendicular, which also
    // discards any shear between them.
    const Vector3 y = Vector3::ProjectOnPlane(c1, x).normalized();
    if (x.Equals(Vector3::zero) || y.Equals(Vector3::zero)) return Quaternion::identity;
    // The third axis comes from the cross product and not from column 2, so a mirrored matrix
    // still yields a proper rotation. For Scale(-1, 1, 1) the axes are (-1, 0, 0), (0, 1, 0) and
    // (0, 0, -1), a half turn about Y, and lossyScale gives (1, 1, -1); their product is the
    // original matrix.
    return Quaternion::FromOrthonormalBasis(x, y, Vector3::Cross(x, y));
}

Vector3 Matrix4x4::lossyScale() const {
    Vector3 s(Column3(*this, 0).magnitude(), Column3(*this, 1).magnitude(),
              Column3(*this, 2).magnitude());
    // Lengths carry no sign, so a mirroring has to be put back on one axis. It must be z, since
    // rotation() keeps the directions of x and y.
    if (Determinant3x3(*this) < 0.0) s.z = -s.z;
    return s;
}

bool Matrix4x4::isIdentity() const { return Equals(identity); }

bool Matrix4x4::Equals(const Matrix4x4& o) const {
    for (int i = 0; i < 16; ++i) {
        // Float comparison rules apply: 0 equals -0, and a matrix holding NaN is not equal even to
        // itself.
        if (m_[i] != o.m_[i]) return false;
    }
    return true;
}

Matrix4x4 Matrix4x4::TRS(const Vector3& position, const Quaternion& q, const Vector3& scale) {
    // The doubled components give the usual 1 - 2(yy + zz) terms with fewer multiplications; this
    // form holds for a unit quaternion only.
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    Matrix4x4 m;
    // Scale multiplies whole columns, which is what applies it before the rotation. For 90 degrees
    // about Y, wy and yy are both 1, so column 0 becomes (0, 0, -1) and column 2 becomes (1, 0,
    // 0): forward turns to +X.
    m(0, 0) = (1.0f - (yy + zz)) * scale.x;
    m(1, 0) = (xy + wz) * scale.x;
    m(2, 0) = (xz - wy) * scale.x;
    m(0, 1) = (xy - wz) * scale.y;
    m(1, 1) = (1.0f - (xx + zz)) * scale.y;
    m(2, 1) = (yz + wx) * scale.y;
    m(0, 2) = (xz + wy) * scale.z;
    m(1, 2) = (yz - wx) * scale.z;
    m(2, 2) = (1.0f - (xx + yy)) * scale.z;
    m(0, 3) = position.x;
    m(1, 3) = position.y;
    m(2, 3) = position.z;
    // Row 3 stays (0, 0, 0, 1).
    return m;
}

Matrix4x4 Matrix4x4::Translate(const Vector3& v) {
    Matrix4x4 m;
    m(0, 3) = v.x;
    m(1, 3) = v.y;
    m(2, 3) = v.z;
    return m;
}

Matrix4x4 Matrix4x4::Rotate(const Quaternion& q) { return TRS(Vector3::zero, q, Vector3::one); }

Matrix4x4 Matrix4x4::Scale(const Vector3& v) {
    Matrix4x4 m;
    m(0, 0) = v.x;
    m(1, 1) = v.y;
    m(2, 2) = v.z;
    return m;
}

Matrix4x4 Matrix4x4::Perspective(float fov, float aspect, float zNear, float zFar) {
    const double halfFov = static_cast<double>(fov) * (std::numbers::pi / 360.0);
    // Dividing by 360 instead of 180 halves the angle and converts it to radians in one step: a
    // fov of 90 gives 45 degrees and cot = 1.
    const double cot = 1.0 / std::tan(halfFov);
    const double depth = static_cast<double>(zNear) - zFar;  // negative
    // Start from zero, not from the default identity: m(3, 3) must be 0 for w to be the view
    // distance alone.
    Matrix4x4 m = zero;
    m(0, 0) = static_cast<float>(cot / aspect);
    m(1, 1) = static_cast<float>(cot);
    // With near 1 and far 3 these two are -2 and -3. At view z = -1 depth is (2 - 3) / 1 = -1, and
    // at z = -3 it is (6 - 3) / 3 = 1.
    m(2, 2) = static_cast<float>((static_cast<double>(zFar) + zNear) / depth);
    m(2, 3) = static_cast<float>(2.0 * zFar * zNear / depth);
    m(3, 2) = -1.0f;
    return m;
}

Matrix4x4 Matrix4x4::Frustum(float left, float right, float bottom, float top, float zNear,
                             float zFar) {
    // Widening the first operand makes the whole subtraction run in double. Opposite planes must
    // differ, or the divisions below have a zero divisor.
    const double width = static_cast<double>(right) - left;
    const double height = static_cast<double>(top) - bottom;
    const double depth = static_cast<double>(zFar) - zNear;
    Matrix4x4 m = zero;
    m(0, 0) = static_cast<float>(2.0 * zNear / width);
    // Shifts an off-centre window and is 0 for a symmetric one. With left -1, right 3 and near 1,
    // m(0, 0) and m(0, 2) are both 0.5; at z = -1 the edge x = 3 maps to 1.5 - 0.5 = 1.
    m(0, 2) = static_cast<float>((static_cast<double>(right) + left) / width);
    m(1, 1) = static_cast<float>(2.0 * zNear / height);
    m(1, 2) = static_cast<float>((static_cast<double>(top) + bottom) / height);
    m(2, 2) = static_cast<float>(-(static_cast<double>(zFar) + zNear) / depth);
    m(2, 3) = static_cast<float>(-2.0 * zFar * zNear / depth);
    m(3, 2) = -1.0f;
    return m;
}

Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear,
                           float zFar) {
    const double width = static_cast<double>(right) - left;
    const double height = static_cast<double>(top) - bottom;
    const double depth = static_cast<double>(zFar) - zNear;
    // The identity's bottom row is kept, so w stays 1 and size does not change with distance.
    Matrix4x4 m;
    m(0, 0) = static_cast<float>(2.0 / width);
    m(1, 1) = static_cast<float>(2.0 / height);
    m(2, 2) = static_cast<float>(-2.0 / depth);
    // Moves the centre of the range to 0: for left 0 and right 10 the scale is 0.2 and the offset
    // -1, so 0 maps to -1 and 10 to 1.
    m(0, 3) = static_cast<float>(-(static_cast<double>(right) + left) / width);
    m(1, 3) = static_cast<float>(-(static_cast<double>(top) + bottom) / height);
    m(2, 3) = static_cast<float>(-(static_cast<double>(zFar) + zNear) / depth);
    return m;
}

Matrix4x4 Matrix4x4::LookAt(const Vector3& from, const Vector3& to, const Vector3& up) {
    return TRS(from, Quaternion::LookRotation(to - from, up), Vector3::one);
}

std::string Matrix4x4::ToString(int decimals) const {
    std::string out;
    // Walks by row although storage is by column, so the text reads like the written matrix, with
    // translation at the right.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (c > 0) out += '\t';
            math_detail::AppendFixed(out, (*this)(r, c), decimals);
        }
        out += '\n';
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Matrix4x4& m) { return os << m.ToString(); }

}  // namespace engine
