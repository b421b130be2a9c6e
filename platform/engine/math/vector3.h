#pragma once
// engine::Vector3: a 3D vector or point of floats, in metres.
//
// Left-handed, Y up: right = +X, up = +Y, forward = +Z. Cross follows the
// usual formula (Cross(right, up) == forward in this handedness).
//
// `==` is approximate, as in scene engines: two vectors are equal when their
// distance is below kEpsilon (1e-5), i.e. squared distance < 1e-10. It is not
// transitive; use Equals for exact comparison.
//
// Conversions are explicit: `Vector3(v2)` sets z = 0, `Vector2(v3)` drops z.

#include <cassert>
#include <cmath>
#include <iosfwd>
#include <string>

#include "platform/engine/math/mathf.h"
#include "platform/engine/math/vector2.h"

namespace engine {

struct Vector3 {
    static constexpr float kEpsilon = 1e-5f;
    static constexpr float kEpsilonNormalSqrt = 1e-15f;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vector3(float x_, float y_) : x(x_), y(y_), z(0.0f) {}
    constexpr explicit Vector3(const Vector2& v, float z_ = 0.0f) : x(v.x), y(v.y), z(z_) {}
    constexpr explicit operator Vector2() const { return {x, y}; }

    constexpr float& operator[](int i) {
        assert(i >= 0 && i < 3);
        return i == 0 ? x : (i == 1 ? y : z);
    }
    constexpr float operator[](int i) const {
        assert(i >= 0 && i < 3);
        return i == 0 ? x : (i == 1 ? y : z);
    }

    constexpr void Set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
    }

    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    // This vector with magnitude 1, or zero when it is (nearly) zero.
    inline Vector3 normalized() const;
    inline void Normalize();

    // Exact, component-wise comparison (== is approximate).
    constexpr bool Equals(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    // "(x, y, z)" with `decimals` digits after the point: "(1.00, 2.50, 0.00)".
    // Rounds the exact binary value (0.005f prints "0.00"); never "-0.00".
    std::string ToString(int decimals = 2) const;

    static constexpr float Dot(const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static inline float Distance(const Vector3& a, const Vector3& b);
    static inline float Magnitude(const Vector3& v) { return v.magnitude(); }
    static inline Vector3 Normalize(const Vector3& v) { return v.normalized(); }
    // Unsigned angle between the two vectors in degrees, in [0, 180]; 0 when
    // either is (nearly) zero.
    static inline float Angle(const Vector3& from, const Vector3& to);
    // Angle from `from` to `to` in degrees, positive when the turn is a positive
    // rotation about `axis` in the Quaternion::AngleAxis sense (clockwise seen
    // from the tip of `axis`): SignedAngle(forward, right, up) == 90.
    static inline float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
    static inline constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t);
    static inline constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t);
    static inline Vector3 MoveTowards(const Vector3& current, const Vector3& target,
                                      float maxDistanceDelta);
    // The part of `v` along `onNormal` (zero when onNormal is zero).
    static inline constexpr Vector3 Project(const Vector3& v, const Vector3& onNormal);
    // The part of `v` in the plane through the origin with normal `planeNormal`.
    static inline constexpr Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal);
    static inline constexpr Vector3 Reflect(const Vector3& direction, const Vector3& normal);
    static inline Vector3 ClampMagnitude(const Vector3& v, float maxLength);
    static inline constexpr Vector3 Scale(const Vector3& a, const Vector3& b);
    static inline constexpr Vector3 Min(const Vector3& a, const Vector3& b);
    static inline constexpr Vector3 Max(const Vector3& a, const Vector3& b);

    static const Vector3 zero, one, up, down, left, right, forward, back, positiveInfinity,
        negativeInfinity;
};

inline constexpr Vector3 Vector3::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::back{0.0f, 0.0f, -1.0f};
inline constexpr Vector3 Vector3::positiveInfinity{Mathf::Infinity, Mathf::Infinity,
                                                   Mathf::Infinity};
inline constexpr Vector3 Vector3::negativeInfinity{
    Mathf::NegativeInfinity, Mathf::NegativeInfinity, Mathf::NegativeInfinity};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector3 operator*(const Vector3& a, float d) { return {a.x * d, a.y * d, a.z * d}; }
constexpr Vector3 operator*(float d, const Vector3& a) { return {a.x * d, a.y * d, a.z * d}; }
constexpr Vector3 operator/(const Vector3& a, float d) { return {a.x / d, a.y / d, a.z / d}; }
constexpr Vector3& operator+=(Vector3& a, const Vector3& b) { return a = a + b; }
constexpr Vector3& operator-=(Vector3& a, const Vector3& b) { return a = a - b; }
constexpr Vector3& operator*=(Vector3& a, float d) { return a = a * d; }
constexpr Vector3& operator/=(Vector3& a, float d) { return a = a / d; }
constexpr bool operator==(const Vector3& a, const Vector3& b) {
    return (a - b).sqrMagnitude() < Vector3::kEpsilon * Vector3::kEpsilon;
}
constexpr bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Vector3& v);

inline Vector3 Vector3::normalized() const {
    const float mag = magnitude();
    return mag > kEpsilon ? *this / mag : zero;
}
inline void Vector3::Normalize() { *this = normalized(); }

inline float Vector3::Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }

inline float Vector3::Angle(const Vector3& from, const Vector3& to) {
    const float denominator = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    if (denominator < kEpsilonNormalSqrt) return 0.0f;
    const float cos = Mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
    return std::acos(cos) * Mathf::Rad2Deg;
}

inline float Vector3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
    return Angle(from, to) * Mathf::Sign(Dot(axis, Cross(from, to)));
}

inline constexpr Vector3 Vector3::Lerp(const Vector3& a, const Vector3& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}
inline constexpr Vector3 Vector3::LerpUnclamped(const Vector3& a, const Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

inline Vector3 Vector3::MoveTowards(const Vector3& current, const Vector3& target,
                                    float maxDistanceDelta) {
    const Vector3 to = target - current;
    const float sqDist = to.sqrMagnitude();
    if (sqDist == 0.0f || (maxDistanceDelta >= 0.0f && sqDist <= maxDistanceDelta * maxDistanceDelta))
        return target;
    return current + to / std::sqrt(sqDist) * maxDistanceDelta;
}

inline constexpr Vector3 Vector3::Project(const Vector3& v, const Vector3& onNormal) {
    const float sqrMag = Dot(onNormal, onNormal);
    if (sqrMag < Mathf::Epsilon) return zero;
    return onNormal * (Dot(v, onNormal) / sqrMag);
}
inline constexpr Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
    return v - Project(v, planeNormal);
}
inline constexpr Vector3 Vector3::Reflect(const Vector3& direction, const Vector3& normal) {
    return direction - 2.0f * Dot(direction, normal) * normal;
}
inline Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) {
    const float sqrMag = v.sqrMagnitude();
    if (sqrMag > maxLength * maxLength) return v / std::sqrt(sqrMag) * maxLength;
    return v;
}

inline constexpr Vector3 Vector3::Scale(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline constexpr Vector3 Vector3::Min(const Vector3& a, const Vector3& b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
}
inline constexpr Vector3 Vector3::Max(const Vector3& a, const Vector3& b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
}

}  // namespace engine
