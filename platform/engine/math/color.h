#pragma once
// engine::Color (float r, g, b, a, nominally in [0, 1]) and engine::Color32
// (8-bit r, g, b, a).
//
// Color32(color) clamps each channel to [0, 1], scales by 255 and rounds to
// the nearest integer (halves to even, like Mathf::Round; NaN becomes 0).
// Color(color32) divides by 255, so Color32 -> Color -> Color32 is exact.
//
// The named colours are the scene-engine ones, including its yellow, which is
// (1, 0.92, 0.016, 1) rather than (1, 1, 0, 1). A default-constructed Color is
// (0, 0, 0, 0) (== Color::clear); Color(r, g, b) is opaque.
//
// Color's `==` is approximate (as for Vector4: squared distance < 1e-10);
// Color32's is exact.

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/engine/math/mathf.h"
#include "platform/engine/math/vector4.h"

namespace engine {

struct Color32;

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr explicit Color(const Color32& c);
    constexpr explicit Color(const Vector4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
    constexpr explicit operator Vector4() const { return {r, g, b, a}; }

    constexpr float& operator[](int i) {
        assert(i >= 0 && i < 4);
        return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a));
    }
    constexpr float operator[](int i) const {
        assert(i >= 0 && i < 4);
        return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a));
    }

    // Luma of the colour (0.299 r + 0.587 g + 0.114 b).
    constexpr float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    // The largest of r, g, b.
    constexpr float maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }

    constexpr bool Equals(const Color& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }

    // "RGBA(1.000, 0.920, 0.016, 1.000)", three decimals by default.
    std::string ToString(int decimals = 3) const;

    // Component-wise interpolation, t clamped to [0, 1].
    static constexpr Color Lerp(const Color& a, const Color& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    static constexpr Color LerpUnclamped(const Color& a, const Color& b, float t) {
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                a.a + (b.a - a.a) * t};
    }

    static const Color white, black, red, green, blue, yellow, cyan, magenta, gray, grey, clear;
};

inline constexpr Color Color::white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::red{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::green{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::blue{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::yellow{1.0f, 0.921568632f, 0.0156862754f, 1.0f};
inline constexpr Color Color::cyan{0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::magenta{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::gray{0.5f, 0.5f, 0.5f, 1.0f};
inline constexpr Color Color::grey{0.5f, 0.5f, 0.5f, 1.0f};
inline constexpr Color Color::clear{0.0f, 0.0f, 0.0f, 0.0f};

constexpr Color operator+(const Color& a, const Color& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}
constexpr Color operator-(const Color& a, const Color& b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a};
}
// Component-wise (modulation).
constexpr Color operator*(const Color& a, const Color& b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}
constexpr Color operator*(const Color& a, float d) { return {a.r * d, a.g * d, a.b * d, a.a * d}; }
constexpr Color operator*(float d, const Color& a) { return a * d; }
constexpr Color operator/(const Color& a, float d) { return {a.r / d, a.g / d, a.b / d, a.a / d}; }
constexpr bool operator==(const Color& a, const Color& b) {
    return static_cast<Vector4>(a) == static_cast<Vector4>(b);
}
constexpr bool operator!=(const Color& a, const Color& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Color& c);

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr Color32() = default;
    constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_ = 255)
        : r(r_), g(g_), b(b_), a(a_) {}
    // Clamped, scaled by 255 and rounded (see the top of this file).
    explicit Color32(const Color& c)
        : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}
    constexpr Color ToColor() const { return Color(*this); }

    constexpr std::uint8_t& operator[](int i) {
        assert(i >= 0 && i < 4);
        return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a));
    }
    constexpr std::uint8_t operator[](int i) const {
        assert(i >= 0 && i < 4);
        return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a));
    }

    // "RGBA(255, 235, 4, 255)".
    std::string ToString() const;

    // Component-wise interpolation, t clamped to [0, 1], rounded down (the
    // scene-engine behaviour).
    static constexpr Color32 Lerp(const Color32& a, const Color32& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    static constexpr Color32 LerpUnclamped(const Color32& a, const Color32& b, float t) {
        return {Channel(a.r, b.r, t), Channel(a.g, b.g, t), Channel(a.b, b.b, t),
                Channel(a.a, b.a, t)};
    }

private:
    static std::uint8_t ToByte(float f) {
        if (!(f > 0.0f)) return 0;  // also NaN
        return static_cast<std::uint8_t>(Mathf::Round(Mathf::Min(f, 1.0f) * 255.0f));
    }
    static constexpr std::uint8_t Channel(std::uint8_t a, std::uint8_t b, float t) {
        const float v = static_cast<float>(a) + static_cast<float>(b - a) * t;
        return static_cast<std::uint8_t>(Mathf::Clamp(v, 0.0f, 255.0f));
    }
};

constexpr Color::Color(const Color32& c)
    : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

constexpr bool operator==(const Color32& a, const Color32& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
constexpr bool operator!=(const Color32& a, const Color32& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Color32& c);

}  // namespace engine
