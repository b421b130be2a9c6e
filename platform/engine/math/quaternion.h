#pragma once
// engine::Quaternion: a rotation, stored as a unit quaternion (x, y, z, w).
//
// Frame: left-handed, Y up, forward = +Z, right = +X. A positive angle about
// an axis turns clockwise when seen from the tip of that axis, so
// AngleAxis(90, up) * forward == right (a 90° yaw turns to the right) and
// Euler(90, 0, 0) * forward == down (positive pitch looks down).
//
// Composition: `a * b` is "b first, then a"; `q * v` rotates the vector v.
//
// Euler angles are degrees applied Z (roll), then X (pitch), then Y (yaw)
// about the fixed axes — i.e. Euler(x, y, z) == AngleAxis(y, up) *
// AngleAxis(x, right) * AngleAxis(z, forward). eulerAngles() inverts that and
// returns each angle in [0, 360); in gimbal lock (pitch ±90°) it folds all of
// the remaining rotation into yaw and returns roll 0.
//
// Differences from the scene engine we mirror, on purpose:
//   * a default-constructed Quaternion is the identity, not (0, 0, 0, 0);
//   * Angle() is computed with atan2, so it is accurate for tiny angles too.
// Kept the same: `==` is true when Dot(a, b) > 1 - kEpsilon, so q and -q (the
// same rotation) compare unequal; compare rotations with Angle() instead.

#include <cmath>
#include <iosfwd>
#include <string>

#include "platform/engine/math/mathf.h"
#include "platform/engine/math/vector3.h"

namespace engine {

struct Quaternion {
    static constexpr float kEpsilon = 1e-6f;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    constexpr void Set(float nx, float ny, float nz, float nw) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
    }

    // The Euler angles (degrees, each in [0, 360)) with Euler(result) == *this.
    Vector3 eulerAngles() const;
    // This quaternion scaled to length 1 (identity when it is zero).
    inline Quaternion normalized() const;
    inline void Normalize() { *this = normalized(); }
    // The rotation as an angle in degrees, in [0, 360], about a unit axis. The
    // axis is `right` for (near-)identity rotations.
    void ToAngleAxis(float* angle, Vector3* axis) const;

    constexpr bool Equals(const Quaternion& o) const {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }

    // "(x, y, z, w)" with five decimals by default, as scene engines print
    // quaternions: "(0.00000, 0.70711, 0.00000, 0.70711)".
    std::string ToString(int decimals = 5) const;

    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // The rotation by `angle` degrees about `axis` (which need not be unit
    // length; a zero axis gives the identity).
    static Quaternion AngleAxis(float angle, const Vector3& axis);
    // Degrees, applied Z, then X, then Y (see the top of this file).
    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(const Vector3& euler) { return Euler(euler.x, euler.y, euler.z); }
    // The rotation whose forward (+Z) is `forward` and whose up (+Y) lies in
    // the plane of `forward` and `upwards`, as close to `upwards` as possible.
    // A zero `forward` gives the identity; `upwards` parallel to `forward`
    // gives FromToRotation(Vector3::forward, forward).
    static Quaternion LookRotation(const Vector3& forward, const Vector3& upwards = Vector3::up);
    // The shortest rotation taking direction `from` to direction `to`.
    static Quaternion FromToRotation(const Vector3& from, const Vector3& to);
    // The rotation whose rotated axes (right, up, forward) are the given unit,
    // mutually perpendicular vectors (a proper rotation: Cross(right, up) ==
    // forward). Not checked; orthonormalize first when unsure.
    static Quaternion FromOrthonormalBasis(const Vector3& right, const Vector3& up,
                                           const Vector3& forward);
    // The inverse rotation: conjugate / squared norm (the conjugate for unit
    // quaternions); the identity for a zero quaternion.
    static inline Quaternion Inverse(const Quaternion& q);
    static inline Quaternion Normalize(const Quaternion& q) { return q.normalized(); }
    // The angle in degrees between two rotations, in [0, 180].
    static float Angle(const Quaternion& a, const Quaternion& b);
    // Spherical interpolation along the shortest path, t clamped to [0, 1].
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    // Normalized linear interpolation along the shortest path, t clamped to
    // [0, 1]: cheaper than Slerp, not constant-speed.
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    // Rotates `from` towards `to` by at most maxDegreesDelta (never past `to`).
    static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to,
                                    float maxDegreesDelta);

    static const Quaternion identity;
};

inline constexpr Quaternion Quaternion::identity{0.0f, 0.0f, 0.0f, 1.0f};

// "b first, then a".
constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
constexpr Quaternion& operator*=(Quaternion& a, const Quaternion& b) { return a = a * b; }

// Rotates the vector (expects a unit quaternion).
constexpr Vector3 operator*(const Quaternion& q, const Vector3& v) {
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return {(1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
            (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
            (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z};
}

constexpr bool operator==(const Quaternion& a, const Quaternion& b) {
    return Quaternion::Dot(a, b) > 1.0f - Quaternion::kEpsilon;
}
constexpr bool operator!=(const Quaternion& a, const Quaternion& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Quaternion& q);

inline Quaternion Quaternion::normalized() const {
    const float mag = std::sqrt(Dot(*this, *this));
    if (mag < Mathf::Epsilon) return identity;
    return {x / mag, y / mag, z / mag, w / mag};
}

inline Quaternion Quaternion::Inverse(const Quaternion& q) {
    const float sqrNorm = Dot(q, q);
    if (sqrNorm < Mathf::Epsilon) return identity;
    return {-q.x / sqrNorm, -q.y / sqrNorm, -q.z / sqrNorm, q.w / sqrNorm};
}

}  // namespace engine
