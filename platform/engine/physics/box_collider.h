#pragma once
// BoxCollider: a box of `size` around `center`, both in the object's local
// space, so the box turns and scales with the object.
//
// Thread rule: main thread only.

#include "platform/engine/physics/collider.h"

namespace engine {

class BoxCollider : public Collider {
public:
    const Vector3& center() const { return m_center; }
    void SetCenter(const Vector3& c) { m_center = c; NoteShapeChange(); }
    const Vector3& size() const { return m_size; }
    void SetSize(const Vector3& s) { m_size = s; NoteShapeChange(); }

    Bounds bounds() const override;

protected:
    std::optional<ShapeHit> IntersectRay(const Ray& ray) const override;

private:
    Vector3 m_center{0, 0, 0};
    Vector3 m_size{1, 1, 1};
};

}  // namespace engine
