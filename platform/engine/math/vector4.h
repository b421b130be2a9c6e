/*
 * Defines a plain four-float value type whose operators are constexpr and inline, while its text
 * output is compiled separately. Length work rests on the squared length: equality compares it
 * directly, and magnitude takes its root for normalising and distance. Lerp clamps its parameter
 * and then shares the unclamped formula. Normalize and the compound assignments compute a complete
 * new value first and then assign it.
 */
#pragma once
// engine::Vector4: a 4D vector of floats (homogeneous points, matrix rows and
// columns, packed parameters).
//
// `==` is approximate: squared distance < kEpsilon² (1e-10). Conversions are
// explicit: `Vector4(v3)` sets w = 0 (use `Vector4(v3, 1)` for a point),
// `Vector3(v4)` / `Vector2(v4)` drop the trailing components.

#include <cassert>
#include <cmath>
#include <iosfwd>
#include <string>

#include "platform/engine/math/mathf.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

struct Vector4 {
    // One tolerance with two uses: == squares it to compare squared distances, while normalized()
    // takes it unsquared as the length a vector must exceed.
    static constexpr float kEpsilon = 1e-5f;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0.0f) {}
    constexpr explicit Vector4(const Vector3& v, float w_ = 0.0f) : x(v.x), y(v.y), z(v.z), w(w_) {}
    constexpr explicit Vector4(const Vector2& v, float z_ = 0.0f, float w_ = 0.0f)
        : x(v.x), y(v.y), z(z_), w(w_) {}
    constexpr explicit operator Vector3() const { return {x, y, z}; }
    constexpr explicit operator Vector2() const { return {x, y}; }

    // With NDEBUG the assert is gone, and an index outside 0 to 3 then lands on w.
    constexpr float& operator[](int i) {
        assert(i >= 0 && i < 4);
        return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w));
    }
    constexpr float operator[](int i) const {
        assert(i >= 0 && i < 4);
        return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w));
    }

    constexpr void Set(float nx, float ny, float nz, float nw) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
    }

    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // Needs no std::sqrt, so it can stay constexpr, and == and MoveTowards can compare lengths
    // without taking a root.
    constexpr float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    // This vector with magnitude 1, or zero when it is (nearly) zero.
    inline Vector4 normalized() const;
    inline void Normalize();

    // Exact, component-wise comparison (== is approximate).
    constexpr bool Equals(const Vector4& o) const {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }

    // "(x, y, z, w)" with `decimals` digits after the point.
    std::string ToString(int decimals = 2) const;

    // w counts like the other components: (1, 2, 3, 4) with (2, 2, 2, 2) gives 2 + 4 + 6 + 8 = 20.
    static constexpr float Dot(const Vector4& a, const Vector4& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    static inline float Distance(const Vector4& a, const Vector4& b);
    static inline constexpr Vector4 Lerp(const Vector4& a, const Vector4& b, float t);
    static inline constexpr Vector4 LerpUnclamped(const Vector4& a, const Vector4& b, float t);
    static inline Vector4 MoveTowards(const Vector4& current, const Vector4& target,
                                      float maxDistanceDelta);
    static inline constexpr Vector4 Project(const Vector4& v, const Vector4& onNormal);
    static inline constexpr Vector4 Scale(const Vector4& a, const Vector4& b);
    static inline constexpr Vector4 Min(const Vector4& a, const Vector4& b);
    static inline constexpr Vector4 Max(const Vector4& a, const Vector4& b);

    // Directions make no sense in 4D; only these constants exist.
    static const Vector4 zero, one, positiveInfinity, negativeInfinity;
};

// The constants are defined here because Vector4 is still incomplete inside its own body; inline
// lets several source files include the header without duplicate definitions.
inline constexpr Vector4 Vector4::zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::one{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vector4 Vector4::positiveInfinity{Mathf::Infinity, Mathf::Infinity,
                                                   Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector4 Vector4::negativeInfinity{
    Mathf::NegativeInfinity, Mathf::NegativeInfinity, Mathf::NegativeInfinity,
    Mathf::NegativeInfinity};

constexpr Vector4 operator+(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vector4 operator-(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Vector4 operator-(const Vector4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
constexpr Vector4 operator*(const Vector4& a, float d) {
    return {a.x * d, a.y * d, a.z * d, a.w * d};
}
constexpr Vector4 operator*(float d, const Vector4& a) { return a * d; }
constexpr Vector4 operator/(const Vector4& a, float d) {
    return {a.x / d, a.y / d, a.z / d, a.w / d};
}
// The sum is finished before the assignment, so passing the same vector as both operands is well
// defined.
constexpr Vector4& operator+=(Vector4& a, const Vector4& b) { return a = a + b; }
constexpr Vector4& operator-=(Vector4& a, const Vector4& b) { return a = a - b; }
constexpr Vector4& operator*=(Vector4& a, float d) { return a = a * d; }
constexpr Vector4& operator/=(Vector4& a, float d) { return a = a / d; }
// Nearness does not chain: a == b and b == c do not prove a == c, so this is unfit for hashing or
// ordering. For example, w values 4 and 4.0001 differ by about 1e-4, squared 1e-8, and count as
// unequal.
constexpr bool operator==(const Vector4& a, const Vector4& b) {
    return (a - b).sqrMagnitude() < Vector4::kEpsilon * Vector4::kEpsilon;
}
constexpr bool operator!=(const Vector4& a, const Vector4& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Vector4& v);

// The length test keeps a zero vector from being divided by zero. (0, 0, 0, 10) has length 10 and
// gives (0, 0, 0, 1); a length of 1e-6 gives zero.
inline Vector4 Vector4::normalized() const {
    const float mag = magnitude();
    return mag > kEpsilon ? *this / mag : zero;
}
inline void Vector4::Normalize() { *this = normalized(); }

inline float Vector4::Distance(const Vector4& a, const Vector4& b) { return (a - b).magnitude(); }

inline constexpr Vector4 Vector4::Lerp(const Vector4& a, const Vector4& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}
// t outside 0 to 1 extrapolates along the line: from 0 to 10, t = 2 gives 20.
inline constexpr Vector4 Vector4::LerpUnclamped(const Vector4& a, const Vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t};
}

inline Vector4 Vector4::MoveTowards(const Vector4& current, const Vector4& target,
                                    float maxDistanceDelta) {
    const Vector4 to = target - current;
    const float sqDist = to.sqrMagnitude();
    // Equal points must leave here, or the step below would divide by zero. The sign check matters
    // because squaring would make a negative step look like a long positive one and snap to the
    // target; a negative step moves away from it instead.
    if (sqDist == 0.0f || (maxDistanceDelta >= 0.0f && sqDist <= maxDistanceDelta * maxDistanceDelta))
        return target;
    // From zero to (0, 0, 0, 10) with step 4, 100 is above 16, so the result is the unit direction
    // times 4: (0, 0, 0, 4).
    return current + to / std::sqrt(sqDist) * maxDistanceDelta;
}

// Dividing by the squared length means onNormal need not be a unit vector: (3, 4, 5, 0) onto (0,
// 2, 0, 0) gives 8 / 4 = 2, hence (0, 4, 0, 0). A nearly zero onNormal gives zero.
inline constexpr Vector4 Vector4::Project(const Vector4& v, const Vector4& onNormal) {
    const float sqrMag = Dot(onNormal, onNormal);
    if (sqrMag < Mathf::Epsilon) return zero;
    return onNormal * (Dot(v, onNormal) / sqrMag);
}
inline constexpr Vector4 Vector4::Scale(const Vector4& a, const Vector4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
// Works per component, so the result may equal neither input: (1, 2, 3, 4) and (2, 2, 2, 2) give
// (1, 2, 2, 2).
inline constexpr Vector4 Vector4::Min(const Vector4& a, const Vector4& b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z),
            Mathf::Min(a.w, b.w)};
}
inline constexpr Vector4 Vector4::Max(const Vector4& a, const Vector4& b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z),
            Mathf::Max(a.w, b.w)};
}

}  // namespace engine
