#pragma once
// engine::Mathf: scalar helpers in the scene-engine style (floats, degrees).
//
// Conventions shared by the whole math library (platform/engine/math/):
//   * floats throughout, metres, angles in degrees at the API (radians inside);
//   * left-handed, Y up: right = +X, up = +Y, forward = +Z;
//   * `Round`/`RoundToInt` round halves to even (2.5 -> 2, 3.5 -> 4), as the
//     scene engines we mirror do (they use the platform's Math.Round).

#include <cmath>
#include <limits>

namespace engine::Mathf {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// The smallest positive float (a denormal), as in scene engines: only useful as
// a "strictly greater than zero" threshold, not as a comparison tolerance — use
// Approximately for that.
inline constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
inline constexpr float Infinity = std::numeric_limits<float>::infinity();
inline constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();

constexpr float Abs(float f) { return f < 0.0f ? -f : f; }
constexpr int Abs(int v) { return v < 0 ? -v : v; }
constexpr float Min(float a, float b) { return a < b ? a : b; }
constexpr float Max(float a, float b) { return a > b ? a : b; }
constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

// 1 for zero and positive values, -1 for negative ones (and NaN).
constexpr float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

constexpr float Clamp(float value, float min, float max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}
constexpr int Clamp(int value, int min, int max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}
constexpr float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

// a + (b - a) * t with t clamped to [0, 1].
constexpr float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
constexpr float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// The t in [0, 1] for which Lerp(a, b, t) == value; 0 when a == b.
constexpr float InverseLerp(float a, float b, float value) {
    return a != b ? Clamp01((value - a) / (b - a)) : 0.0f;
}
// Hermite-smoothed interpolation between from and to, t clamped to [0, 1].
constexpr float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}

// Equal within a relative tolerance of 1e-6 (or a few denormals near zero).
constexpr bool Approximately(float a, float b) {
    return Abs(b - a) < Max(1e-6f * Max(Abs(a), Abs(b)), Epsilon * 8.0f);
}

// Moves current towards target by at most maxDelta, never overshooting. A
// negative maxDelta moves away from target.
constexpr float MoveTowards(float current, float target, float maxDelta) {
    if (Abs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

inline float Floor(float f) { return std::floor(f); }
inline float Ceil(float f) { return std::ceil(f); }
inline float Round(float f) { return std::nearbyint(f); }  // halves to even
// The int versions require the result to fit an int.
inline int FloorToInt(float f) { return static_cast<int>(std::floor(f)); }
inline int CeilToInt(float f) { return static_cast<int>(std::ceil(f)); }
inline int RoundToInt(float f) { return static_cast<int>(std::nearbyint(f)); }

inline float Sqrt(float f) { return std::sqrt(f); }
inline float Pow(float f, float p) { return std::pow(f, p); }
inline float Sin(float radians) { return std::sin(radians); }
inline float Cos(float radians) { return std::cos(radians); }
inline float Tan(float radians) { return std::tan(radians); }
inline float Asin(float f) { return std::asin(f); }
inline float Acos(float f) { return std::acos(f); }
inline float Atan2(float y, float x) { return std::atan2(y, x); }

// Wraps t into [0, length): Repeat(370, 360) == 10, Repeat(-10, 360) == 350.
inline float Repeat(float t, float length) {
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// Bounces t between 0 and length.
inline float PingPong(float t, float length) {
    t = Repeat(t, length * 2.0f);
    return length - Abs(t - length);
}
// The shortest signed difference target - current in degrees, in (-180, 180].
inline float DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    if (delta > 180.0f) delta -= 360.0f;
    return delta;
}
// Lerp for angles in degrees, taking the short way round.
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
// MoveTowards for angles in degrees, taking the short way round.
inline float MoveTowardsAngle(float current, float target, float maxDelta) {
    const float delta = DeltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) return target;
    return MoveTowards(current, current + delta, maxDelta);
}

}  // namespace engine::Mathf
