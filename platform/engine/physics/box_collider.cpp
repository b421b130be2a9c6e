#include "platform/engine/physics/box_collider.h"

#include <cmath>
#include <limits>

#include "platform/engine/transform.h"

namespace engine {

Bounds BoxCollider::bounds() const {
    const Matrix4x4 m = transform()->localToWorldMatrix();
    const Vector3 e = m_size * 0.5f;
    Bounds b;
    b.center = m.MultiplyPoint3x4(m_center);
    for (int row = 0; row < 3; ++row) {
        b.extents[row] = std::abs(m(row, 0)) * std::abs(e.x) + std::abs(m(row, 1)) * std::abs(e.y) +
                         std::abs(m(row, 2)) * std::abs(e.z);
    }
    return b;
}

// The ray is taken into the box's local space, where the box is upright:
// local point = inverse(M) · (origin + t · direction), so the slab test's t
// is the world distance as it stands.
std::optional<Collider::ShapeHit> BoxCollider::IntersectRay(const Ray& ray) const {
    const Matrix4x4 toWorld = transform()->localToWorldMatrix();
    Matrix4x4 toLocal;
    if (!Matrix4x4::TryInverse(toWorld, &toLocal)) return std::nullopt;  // flattened box
    const Vector3 o = toLocal.MultiplyPoint3x4(ray.origin());
    const Vector3 d = toLocal.MultiplyVector(ray.direction());
    const Vector3 half(std::abs(m_size.x) * 0.5f, std::abs(m_size.y) * 0.5f, std::abs(m_size.z) * 0.5f);
    const Vector3 lo = m_center - half, hi = m_center + half;

    float tEnter = -std::numeric_limits<float>::infinity();
    float tExit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return std::nullopt;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis];
        float t1 = (hi[axis] - o[axis]) / d[axis];
        float sign = -1.0f;  // entering through the low face: normal points down the axis
        if (t0 > t1) {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > tEnter) {
            tEnter = t0;
            enterAxis = axis;
            enterSign = sign;
        }
        tExit = std::min(tExit, t1);
        if (tEnter > tExit) return std::nullopt;
    }
    // Starting inside (or behind the box entirely) is no hit.
    if (enterAxis < 0 || tEnter < 0.0f || tExit < 0.0f) return std::nullopt;
    Vector3 localNormal;
    localNormal[enterAxis] = enterSign;
    // Normals go through the inverse transpose so scaled boxes keep them
    // perpendicular to their faces.
    const Vector3 n = toLocal.transpose().MultiplyVector(localNormal).normalized();
    return ShapeHit{tEnter, n};
}

}  // namespace engine
