#pragma once
// engine::Bounds: an axis-aligned bounding box, stored as `center` and
// `extents` (half the size, never negative for a valid box).
//
// Note the constructor takes the full size, as in scene engines:
// Bounds(center, size) has extents = size / 2. Contains and Intersects are
// inclusive (a point on a face is inside; boxes that touch intersect).
// `==` compares centre and extents with Vector3's approximate `==`.

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/engine/math/ray.h"
#include "platform/engine/math/vector3.h"

namespace engine {

struct Bounds {
    Vector3 center;
    Vector3 extents;

    constexpr Bounds() = default;
    constexpr Bounds(const Vector3& center_, const Vector3& size)
        : center(center_), extents(size * 0.5f) {}

    constexpr Vector3 size() const { return extents * 2.0f; }
    constexpr Vector3 min() const { return center - extents; }
    constexpr Vector3 max() const { return center + extents; }

    constexpr void SetSize(const Vector3& size) { extents = size * 0.5f; }
    constexpr void SetMin(const Vector3& v) { SetMinMax(v, max()); }
    constexpr void SetMax(const Vector3& v) { SetMinMax(min(), v); }
    constexpr void SetMinMax(const Vector3& lo, const Vector3& hi) {
        extents = (hi - lo) * 0.5f;
        center = lo + extents;
    }

    // Grows the box to include the point (or the other box).
    constexpr void Encapsulate(const Vector3& point) {
        SetMinMax(Vector3::Min(min(), point), Vector3::Max(max(), point));
    }
    constexpr void Encapsulate(const Bounds& b) {
        Encapsulate(b.center - b.extents);
        Encapsulate(b.center + b.extents);
    }
    // Grows the size by `amount` on every axis (extents by half of it).
    constexpr void Expand(float amount) {
        const float half = amount * 0.5f;
        extents += Vector3(half, half, half);
    }
    constexpr void Expand(const Vector3& amount) { extents += amount * 0.5f; }

    constexpr bool Contains(const Vector3& p) const {
        const Vector3 lo = min(), hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
    constexpr bool Intersects(const Bounds& b) const {
        const Vector3 lo = min(), hi = max(), blo = b.min(), bhi = b.max();
        return lo.x <= bhi.x && hi.x >= blo.x && lo.y <= bhi.y && hi.y >= blo.y &&
               lo.z <= bhi.z && hi.z >= blo.z;
    }
    // The point of the box nearest to `p` (p itself when inside).
    constexpr Vector3 ClosestPoint(const Vector3& p) const {
        return Vector3::Min(Vector3::Max(p, min()), max());
    }
    constexpr float SqrDistance(const Vector3& p) const {
        return (ClosestPoint(p) - p).sqrMagnitude();
    }

    // The distance along the ray to where it enters the box, or nullopt when
    // it misses (including when the box is entirely behind the origin). A ray
    // starting inside (or on) the box hits at distance 0.
    std::optional<float> IntersectRay(const Ray& ray) const;

    // "Center: (0.00, 0.00, 0.00), Extents: (0.50, 0.50, 0.50)".
    std::string ToString(int decimals = 2) const;
};

constexpr bool operator==(const Bounds& a, const Bounds& b) {
    return a.center == b.center && a.extents == b.extents;
}
constexpr bool operator!=(const Bounds& a, const Bounds& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Bounds& b);

}  // namespace engine
