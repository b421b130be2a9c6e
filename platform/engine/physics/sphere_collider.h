#pragma once
// SphereCollider: a sphere of `radius` around `center` in the object's local
// space. It moves and turns with the object; its world radius is the radius
// times the largest absolute scale of the object, so it stays a sphere.
//
// Thread rule: main thread only.

#include "platform/engine/physics/collider.h"

namespace engine {

class SphereCollider : public Collider {
public:
    const Vector3& center() const { return m_center; }
    void SetCenter(const Vector3& c) { m_center = c; NoteShapeChange(); }
    float radius() const { return m_radius; }
    void SetRadius(float r) { m_radius = r; NoteShapeChange(); }

    Vector3 worldCenter() const;
    float worldRadius() const;
    Bounds bounds() const override;

protected:
    std::optional<ShapeHit> IntersectRay(const Ray& ray) const override;

private:
    Vector3 m_center{0, 0, 0};
    float m_radius = 0.5f;
};

}  // namespace engine
