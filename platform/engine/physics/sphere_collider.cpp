/*
 * Carries the local sphere into world space and intersects rays with it by solving a quadratic for
 * the distance along the ray.
 */
#include "platform/engine/physics/sphere_collider.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/transform.h"

namespace engine {

Vector3 SphereCollider::worldCenter() const { return transform()->TransformPoint(m_center); }

float SphereCollider::worldRadius() const {
    const Vector3 s = transform()->lossyScale();
    return std::abs(m_radius) * std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
}

Bounds SphereCollider::bounds() const {
    const float r = worldRadius();
    return Bounds(worldCenter(), Vector3(2 * r, 2 * r, 2 * r));
}

std::optional<Collider::ShapeHit> SphereCollider::IntersectRay(const Ray& ray) const {
    const Vector3 c = worldCenter();
    const float r = worldRadius();
    const Vector3 oc = ray.origin() - c;
    const float cSq = Vector3::Dot(oc, oc) - r * r;
    if (cSq <= 0.0f) return std::nullopt;  // starts inside (or on) the sphere
    const float b = Vector3::Dot(oc, ray.direction());
    if (b >= 0.0f) return std::nullopt;  // moving away
    // Needs a unit direction: the sphere equation then reduces to t² + 2bt + cSq = 0, and the
    // smaller root is the entry. From z = -5 towards a sphere of radius 1.5 at the origin, b = -5,
    // cSq = 22.75, disc = 2.25 and t = 5 - 1.5 = 3.5.
    const float disc = b * b - cSq;
    if (disc < 0.0f) return std::nullopt;
    const float t = -b - std::sqrt(disc);
    const Vector3 n = (ray.GetPoint(t) - c).normalized();
    return ShapeHit{std::max(t, 0.0f), n};
}

}  // namespace engine
