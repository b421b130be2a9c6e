#pragma once
// engine::Rect: an axis-aligned 2D rectangle given by its corner (x, y) and
// its size (width, height).
//
// xMin = x and xMax = x + width (likewise for y). Contains is half-open, as in
// scene engines: a point on the min edges is inside, one on the max edges is
// not, so neighbouring rects never both contain a point. Overlaps is strict:
// rects that only touch do not overlap. Both expect a non-negative size unless
// `allowInverse` is set. `==` is exact.

#include <iosfwd>
#include <string>

#include "platform/engine/math/mathf.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float width_, float height_)
        : x(x_), y(y_), width(width_), height(height_) {}
    constexpr Rect(const Vector2& position, const Vector2& size)
        : x(position.x), y(position.y), width(size.x), height(size.y) {}

    static constexpr Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
        return {xmin, ymin, xmax - xmin, ymax - ymin};
    }

    constexpr float xMin() const { return x; }
    constexpr float yMin() const { return y; }
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr Vector2 position() const { return {x, y}; }
    constexpr Vector2 size() const { return {width, height}; }
    constexpr Vector2 center() const { return {x + width / 2.0f, y + height / 2.0f}; }
    constexpr Vector2 min() const { return {xMin(), yMin()}; }
    constexpr Vector2 max() const { return {xMax(), yMax()}; }

    // The edge setters keep the opposite edge where it is.
    constexpr void SetXMin(float v) {
        const float oldXMax = xMax();
        x = v;
        width = oldXMax - x;
    }
    constexpr void SetYMin(float v) {
        const float oldYMax = yMax();
        y = v;
        height = oldYMax - y;
    }
    constexpr void SetXMax(float v) { width = v - x; }
    constexpr void SetYMax(float v) { height = v - y; }
    constexpr void SetPosition(const Vector2& p) {
        x = p.x;
        y = p.y;
    }
    constexpr void SetSize(const Vector2& s) {
        width = s.x;
        height = s.y;
    }
    // Moves the rect so its centre is `c`, keeping its size.
    constexpr void SetCenter(const Vector2& c) {
        x = c.x - width / 2.0f;
        y = c.y - height / 2.0f;
    }

    constexpr bool Contains(const Vector2& p) const {
        return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
    }
    // Uses p.x and p.y.
    constexpr bool Contains(const Vector3& p) const { return Contains(Vector2(p.x, p.y)); }
    // With allowInverse, a negative width or height is accepted as spanning
    // the other way.
    constexpr bool Contains(const Vector3& p, bool allowInverse) const {
        return allowInverse ? OrderMinMax(*this).Contains(p) : Contains(p);
    }
    constexpr bool Overlaps(const Rect& o) const {
        return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
    }
    constexpr bool Overlaps(const Rect& o, bool allowInverse) const {
        return allowInverse ? OrderMinMax(*this).Overlaps(OrderMinMax(o)) : Overlaps(o);
    }

    // "(x:0.00, y:0.00, width:1.00, height:1.00)".
    std::string ToString(int decimals = 2) const;

    static const Rect zero;

private:
    static constexpr Rect OrderMinMax(Rect r) {
        if (r.width < 0.0f) {
            r.x += r.width;
            r.width = -r.width;
        }
        if (r.height < 0.0f) {
            r.y += r.height;
            r.height = -r.height;
        }
        return r;
    }
};

inline constexpr Rect Rect::zero{0.0f, 0.0f, 0.0f, 0.0f};

constexpr bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
constexpr bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Rect& r);

}  // namespace engine
