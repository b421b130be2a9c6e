#pragma once
// engine::Matrix4x4: a 4x4 float matrix for transforms and projections.
//
// Addressing: `m(row, col)`. Matrices multiply column vectors (`M * v`), so a
// transform's translation is in column 3 (m(0,3), m(1,3), m(2,3)) and its
// rotated, scaled axes are columns 0..2. `a * b` applies b first, then a.
// Storage is column-major (`operator[](i)` is element row i % 4, column i / 4,
// and `data()` is ready for a GL-style uniform upload).
//
// World frame: left-handed, Y up, forward = +Z (see quaternion.h).
//
// Projections (Perspective, Frustum, Ortho) are the OpenGL ones: they act on
// a RIGHT-handed view space in which the camera looks down -Z, and map it to
// clip space with m(3,2) = -1 and depth -1 at the near plane, +1 at the far
// plane (after the divide by w). Our cameras look down +Z in the (left-handed)
// world, so the view matrix flips z, as scene engines do:
//     view = Matrix4x4::Scale({1, 1, -1}) * cameraToWorld.inverse()
//     clip = projection * view * worldPoint
// where cameraToWorld is TRS(cameraPosition, cameraRotation, one) (or
// LookAt(eye, target, up)). A world point in front of the camera at distance
// `near` then lands on clip depth -1.
//
// A default-constructed Matrix4x4 is the identity (not zero, on purpose).
// `==` is approximate: every column within Vector4's tolerance.

#include <cassert>
#include <iosfwd>
#include <string>

#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/math/vector4.h"

namespace engine {

class Matrix4x4 {
public:
    constexpr Matrix4x4() = default;
    // From four columns.
    constexpr Matrix4x4(const Vector4& c0, const Vector4& c1, const Vector4& c2, const Vector4& c3)
        : m_{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w,
             c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w} {}
    // From four rows (reads like the matrix written out).
    static constexpr Matrix4x4 FromRows(const Vector4& r0, const Vector4& r1, const Vector4& r2,
                                        const Vector4& r3) {
        return Matrix4x4(Vector4(r0.x, r1.x, r2.x, r3.x), Vector4(r0.y, r1.y, r2.y, r3.y),
                         Vector4(r0.z, r1.z, r2.z, r3.z), Vector4(r0.w, r1.w, r2.w, r3.w));
    }

    constexpr float& operator()(int row, int col) { return m_[Index(row, col)]; }
    constexpr float operator()(int row, int col) const { return m_[Index(row, col)]; }
    // Column-major element index: row + 4 * col.
    constexpr float& operator[](int index) {
        assert(index >= 0 && index < 16);
        return m_[index];
    }
    constexpr float operator[](int index) const {
        assert(index >= 0 && index < 16);
        return m_[index];
    }
    // The 16 elements, column-major.
    constexpr const float* data() const { return m_; }

    constexpr Vector4 GetColumn(int col) const {
        return {(*this)(0, col), (*this)(1, col), (*this)(2, col), (*this)(3, col)};
    }
    constexpr Vector4 GetRow(int row) const {
        return {(*this)(row, 0), (*this)(row, 1), (*this)(row, 2), (*this)(row, 3)};
    }
    constexpr void SetColumn(int col, const Vector4& v) {
        for (int row = 0; row < 4; ++row) (*this)(row, col) = v[row];
    }
    constexpr void SetRow(int row, const Vector4& v) {
        for (int col = 0; col < 4; ++col) (*this)(row, col) = v[col];
    }
    // The translation (column 3).
    constexpr Vector3 GetPosition() const { return {m_[12], m_[13], m_[14]}; }

    // The general inverse (computed in double); the zero matrix when this one
    // is singular. See also TryInverse.
    Matrix4x4 inverse() const;
    constexpr Matrix4x4 transpose() const {
        return FromRows(GetColumn(0), GetColumn(1), GetColumn(2), GetColumn(3));
    }
    float determinant() const;
    // The rotation part of a TRS matrix: the upper 3x3 orthonormalized
    // (Gram-Schmidt from column 0). A mirroring matrix (negative determinant)
    // is read as this rotation with a negative z scale, so
    // TRS(GetPosition(), rotation(), lossyScale()) rebuilds any matrix made by
    // TRS. Identity for a degenerate 3x3.
    Quaternion rotation() const;
    // The lengths of columns 0..2, with z negated when the determinant is
    // negative (see rotation()). "Lossy": shear and projection are lost.
    Vector3 lossyScale() const;
    // Exactly the identity (no tolerance).
    bool isIdentity() const;

    // Full projective transform of a point: divides by the resulting w.
    inline Vector3 MultiplyPoint(const Vector3& p) const;
    // Affine transform of a point (rotation, scale, translation; no divide).
    inline Vector3 MultiplyPoint3x4(const Vector3& p) const;
    // Transforms a direction: upper 3x3 only, no translation.
    inline Vector3 MultiplyVector(const Vector3& v) const;

    // Exact element-wise comparison (== is approximate).
    bool Equals(const Matrix4x4& o) const;

    // Four tab-separated rows, one per line, five decimals by default.
    std::string ToString(int decimals = 5) const;

    // Translation * Rotation * Scale: scales, then rotates, then translates.
    // `q` must be a unit quaternion.
    static Matrix4x4 TRS(const Vector3& position, const Quaternion& q, const Vector3& scale);
    static Matrix4x4 Translate(const Vector3& v);
    static Matrix4x4 Rotate(const Quaternion& q);
    static Matrix4x4 Scale(const Vector3& v);
    // False (and `result` set to zero) when `m` is singular.
    static bool TryInverse(const Matrix4x4& m, Matrix4x4* result);
    // OpenGL perspective projection (see the top of this file): `fov` is the
    // vertical field of view in degrees, `aspect` = width / height, and `zNear`
    // / `zFar` are the positive distances of the clip planes.
    static Matrix4x4 Perspective(float fov, float aspect, float zNear, float zFar);
    // OpenGL off-centre perspective projection (glFrustum).
    static Matrix4x4 Frustum(float left, float right, float bottom, float top, float zNear,
                             float zFar);
    // OpenGL orthographic projection (glOrtho).
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear,
                           float zFar);
    // The object-to-world matrix of an object at `from` looking at `to`
    // (forward = to - from, up as close to `up` as possible): the same as
    // TRS(from, Quaternion::LookRotation(to - from, up), one). It is a camera's
    // cameraToWorld, not a view matrix (see the top of this file).
    static Matrix4x4 LookAt(const Vector3& from, const Vector3& to, const Vector3& up);

    static const Matrix4x4 identity, zero;

private:
    static constexpr int Index(int row, int col) {
        assert(row >= 0 && row < 4 && col >= 0 && col < 4);
        return row + col * 4;
    }

    float m_[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                    0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

inline constexpr Matrix4x4 Matrix4x4::identity{};
inline constexpr Matrix4x4 Matrix4x4::zero{Vector4::zero, Vector4::zero, Vector4::zero,
                                           Vector4::zero};

constexpr Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r = Matrix4x4::zero;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            r(row, col) = a(row, 0) * b(0, col) + a(row, 1) * b(1, col) + a(row, 2) * b(2, col) +
                          a(row, 3) * b(3, col);
        }
    }
    return r;
}
constexpr Matrix4x4& operator*=(Matrix4x4& a, const Matrix4x4& b) { return a = a * b; }

constexpr Vector4 operator*(const Matrix4x4& m, const Vector4& v) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w,
            m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w};
}

constexpr bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
    return a.GetColumn(0) == b.GetColumn(0) && a.GetColumn(1) == b.GetColumn(1) &&
           a.GetColumn(2) == b.GetColumn(2) && a.GetColumn(3) == b.GetColumn(3);
}
constexpr bool operator!=(const Matrix4x4& a, const Matrix4x4& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Matrix4x4& m);

inline Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
    const Matrix4x4& m = *this;
    const float x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
    const float y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
    const float z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
    const float w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
    const float invW = 1.0f / w;
    return {x * invW, y * invW, z * invW};
}

inline Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
    const Matrix4x4& m = *this;
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
            m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
            m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

inline Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
    const Matrix4x4& m = *this;
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

}  // namespace engine
