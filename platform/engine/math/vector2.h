/*
 * Defines the 2D vector as a small value type. The struct declares the operations, and their
 * bodies follow the free arithmetic operators that many of them are built on. Functions that need
 * a square root or an arc cosine, directly or through another call, are plain inline, while the
 * remaining arithmetic is constexpr and usable at compile time. The static operations return a new
 * value and leave their arguments alone.
 */
#pragma once
// engine::Vector2: a 2D vector or point of floats (x right, y up).
//
// `==` is approximate, as in scene engines: two vectors are equal when their
// distance is below kEpsilon (1e-5), i.e. squared distance < 1e-10. It is not
// transitive; use Equals for exact comparison.
//
// Conversions to and from Vector3/Vector4 live in vector3.h/vector4.h and are
// explicit: `Vector2(v3)` drops z, `Vector3(v2)` sets z = 0.

#include <cassert>
#include <cmath>
#include <iosfwd>
#include <string>

#include "platform/engine/math/mathf.h"

namespace engine {

struct Vector2 {
    // Serves both as the distance below which == holds and as the length normalized() must exceed
    // before it divides.
    static constexpr float kEpsilon = 1e-5f;
    // Angle compares this with the product of two lengths, so it is far smaller than kEpsilon and
    // short vectors still get an angle.
    static constexpr float kEpsilonNormalSqrt = 1e-15f;

    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    constexpr float& operator[](int i) {
        // The assert is gone when NDEBUG is defined, and then any index other than 0 selects y.
        assert(i >= 0 && i < 2);
        return i == 0 ? x : y;
    }
    constexpr float operator[](int i) const {
        assert(i >= 0 && i < 2);
        return i == 0 ? x : y;
    }

    constexpr void Set(float nx, float ny) {
        x = nx;
        y = ny;
    }

    float magnitude() const { return std::sqrt(x * x + y * y); }
    // Avoids the square root, so it suits comparisons against a squared limit, as in MoveTowards
    // and ClampMagnitude.
    constexpr float sqrMagnitude() const { return x * x + y * y; }
    // This vector with magnitude 1, or zero when it is (nearly) zero.
    inline Vector2 normalized() const;
    inline void Normalize();

    // Exact, component-wise comparison (== is approximate).
    constexpr bool Equals(const Vector2& o) const { return x == o.x && y == o.y; }

    // "(x, y)" with `decimals` digits after the point: "(1.00, 2.50)".
    std::string ToString(int decimals = 2) const;

    static constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
    static inline float Distance(const Vector2& a, const Vector2& b);
    // Unsigned angle between the two vectors in degrees, in [0, 180].
    static inline float Angle(const Vector2& from, const Vector2& to);
    // Angle from `from` to `to` in degrees, positive counter-clockwise.
    static inline float SignedAngle(const Vector2& from, const Vector2& to);
    static inline constexpr Vector2 Lerp(const Vector2& a, const Vector2& b, float t);
    static inline constexpr Vector2 LerpUnclamped(const Vector2& a, const Vector2& b, float t);
    static inline Vector2 MoveTowards(const Vector2& current, const Vector2& target,
                                      float maxDistanceDelta);
    static inline constexpr Vector2 Scale(const Vector2& a, const Vector2& b);
    static inline constexpr Vector2 Min(const Vector2& a, const Vector2& b);
    static inline constexpr Vector2 Max(const Vector2& a, const Vector2& b);
    // Rotated 90° counter-clockwise.
    static inline constexpr Vector2 Perpendicular(const Vector2& v);
    static inline constexpr Vector2 Reflect(const Vector2& direction, const Vector2& normal);
    static inline Vector2 ClampMagnitude(const Vector2& v, float maxLength);

    // Only declared here because the struct is still incomplete at this point; the constexpr
    // definitions follow it.
    static const Vector2 zero, one, up, down, left, right, positiveInfinity, negativeInfinity;
};

// inline lets every source file that includes this header share one definition of each constant.
inline constexpr Vector2 Vector2::zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::one{1.0f, 1.0f};
inline constexpr Vector2 Vector2::up{0.0f, 1.0f};
inline constexpr Vector2 Vector2::down{0.0f, -1.0f};
inline constexpr Vector2 Vector2::left{-1.0f, 0.0f};
inline constexpr Vector2 Vector2::right{1.0f, 0.0f};
inline constexpr Vector2 Vector2::positiveInfinity{Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector2 Vector2::negativeInfinity{Mathf::NegativeInfinity,
                                                   Mathf::NegativeInfinity};

constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }
constexpr Vector2 operator*(const Vector2& a, float d) { return {a.x * d, a.y * d}; }
constexpr Vector2 operator*(float d, const Vector2& a) { return {a.x * d, a.y * d}; }
// Does not check for d = 0, which gives infinities or NaN. The functions below test the length
// before dividing by it.
constexpr Vector2 operator/(const Vector2& a, float d) { return {a.x / d, a.y / d}; }
constexpr Vector2& operator+=(Vector2& a, const Vector2& b) { return a = a + b; }
constexpr Vector2& operator-=(Vector2& a, const Vector2& b) { return a = a - b; }
constexpr Vector2& operator*=(Vector2& a, float d) { return a = a * d; }
constexpr Vector2& operator/=(Vector2& a, float d) { return a = a / d; }
// Compares squared values to avoid a square root. Infinite components subtract to NaN, which makes
// the result false, so compare positiveInfinity or negativeInfinity with Equals.
constexpr bool operator==(const Vector2& a, const Vector2& b) {
    return (a - b).sqrMagnitude() < Vector2::kEpsilon * Vector2::kEpsilon;
}
constexpr bool operator!=(const Vector2& a, const Vector2& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Vector2& v);

inline Vector2 Vector2::normalized() const {
    const float mag = magnitude();
    // (3, 4) has length 5 and becomes (0.6, 0.8). A length of kEpsilon or less gives zero, which
    // avoids scaling up what may be only rounding noise.
    return mag > kEpsilon ? *this / mag : zero;
}
inline void Vector2::Normalize() { *this = normalized(); }

inline float Vector2::Distance(const Vector2& a, const Vector2& b) { return (a - b).magnitude(); }

inline float Vector2::Angle(const Vector2& from, const Vector2& to) {
    // Takes one square root of the product instead of one for each length.
    const float denominator = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    // A zero vector has no direction, so the angle is defined as 0 and the division by zero is
    // avoided.
    if (denominator < kEpsilonNormalSqrt) return 0.0f;
    // Rounding can push the ratio for parallel vectors slightly past 1 or -1, where acos would
    // return NaN.
    const float cos = Mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
    return std::acos(cos) * Mathf::Rad2Deg;
}

inline float Vector2::SignedAngle(const Vector2& from, const Vector2& to) {
    // This is the z component of the 3D cross product. From (1, 0) to (0, 1) it is 1 * 1 - 0 * 0 =
    // 1, so the angle is +90; swapping the arguments gives -90.
    const float sign = Mathf::Sign(from.x * to.y - from.y * to.x);
    return Angle(from, to) * sign;
}

inline constexpr Vector2 Vector2::Lerp(const Vector2& a, const Vector2& b, float t) {
    // Clamping t keeps the result between a and b: t = 1.5 gives the same as t = 1.
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}
inline constexpr Vector2 Vector2::LerpUnclamped(const Vector2& a, const Vector2& b, float t) {
    // Values of t outside [0, 1] extend the line: from (0, 0) to (2, 4), t = 2 gives (4, 8).
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

inline Vector2 Vector2::MoveTowards(const Vector2& current, const Vector2& target,
                                    float maxDistanceDelta) {
    const Vector2 to = target - current;
    const float sqDist = to.sqrMagnitude();
    // The zero check comes first so that the division below never sees a zero length, whatever the
    // step. The sign check is needed because squaring would make a step of -10 look like 10 and
    // jump to the target.
    if (sqDist == 0.0f || (maxDistanceDelta >= 0.0f && sqDist <= maxDistanceDelta * maxDistanceDelta))
        return target;
    // From (0, 0) towards (3, 4) with a step of 2, the unit direction (0.6, 0.8) gives (1.2, 1.6).
    // A negative step moves away from the target.
    return current + to / std::sqrt(sqDist) * maxDistanceDelta;
}

inline constexpr Vector2 Vector2::Scale(const Vector2& a, const Vector2& b) {
    return {a.x * b.x, a.y * b.y};
}
// Works on each component, so the result may equal neither input: (1, 5) and (3, 2) give (1, 2).
inline constexpr Vector2 Vector2::Min(const Vector2& a, const Vector2& b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)};
}
inline constexpr Vector2 Vector2::Max(const Vector2& a, const Vector2& b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)};
}
inline constexpr Vector2 Vector2::Perpendicular(const Vector2& v) { return {-v.y, v.x}; }
// Expects a unit normal and does not normalize it. (1, -1) against (0, 1) has a dot product of -1
// and becomes (1, 1). Flipping the normal's sign changes nothing.
inline constexpr Vector2 Vector2::Reflect(const Vector2& direction, const Vector2& normal) {
    return direction - 2.0f * Dot(direction, normal) * normal;
}
inline Vector2 Vector2::ClampMagnitude(const Vector2& v, float maxLength) {
    // Compares squares, so a vector already within the limit is returned unchanged without a
    // square root. With a limit of 2, (3, 4) is scaled to (1.2, 1.6).
    const float sqrMag = v.sqrMagnitude();
    if (sqrMag > maxLength * maxLength) return v / std::sqrt(sqrMag) * maxLength;
    return v;
}

}  // namespace engine
