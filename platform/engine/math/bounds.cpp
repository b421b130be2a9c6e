#include "platform/engine/math/bounds.h"

#include <ostream>
#include <utility>

#include "platform/engine/math/mathf.h"

namespace engine {

std::optional<float> Bounds::IntersectRay(const Ray& ray) const {
    // Slab test: intersect the ray's parameter range with each axis' slab.
    const Vector3 lo = min(), hi = max();
    const Vector3& origin = ray.origin();
    const Vector3& dir = ray.direction();
    float tEnter = Mathf::NegativeInfinity;
    float tExit = Mathf::Infinity;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis];
        const float d = dir[axis];
        if (Mathf::Abs(d) < 1e-20f) {
            // Parallel to the slab: inside it for every t, or never.
            if (o < lo[axis] || o > hi[axis]) return std::nullopt;
            continue;
        }
        float t0 = (lo[axis] - o) / d;
        float t1 = (hi[axis] - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        tEnter = Mathf::Max(tEnter, t0);
        tExit = Mathf::Min(tExit, t1);
        if (tEnter > tExit) return std::nullopt;
    }
    if (tExit < 0.0f) return std::nullopt;  // the whole box is behind the origin
    return Mathf::Max(tEnter, 0.0f);
}

std::string Bounds::ToString(int decimals) const {
    return "Center: " + center.ToString(decimals) + ", Extents: " + extents.ToString(decimals);
}

std::ostream& operator<<(std::ostream& os, const Bounds& b) { return os << b.ToString(); }

}  // namespace engine
