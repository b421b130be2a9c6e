#pragma once
// Collider: a shape that physics raycasts can hit (BoxCollider,
// SphereCollider).
//
// A collider takes part while it is enabled and its object active; its shape
// follows its object's transform (position, rotation and scale) at the
// moment of the query. Rays that start inside a collider do not hit it, as
// in physics engines. `bounds()` is the world-space box around the shape.
//
// Ownership: the scene object owns the component. Thread rule: main thread
// only.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/bounds.h"
#include "platform/engine/math/ray.h"
#include "platform/engine/math/vector3.h"

namespace engine {

struct RaycastHit;

class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    virtual Bounds bounds() const = 0;

    // The nearest hit of `ray` on this shape within maxDistance (ignores
    // `enabled` and layers), or false.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;

    // The colliders currently enabled on active objects, in the order they
    // were enabled.
    static const std::vector<Collider*>& enabledColliders();

    // Grows whenever a collider is made or destroyed or a shape's centre or
    // extent is set, of any collider: equal counts mean unchanged shapes.
    static std::uint64_t shapeChangeCount() { return s_shapeChanges; }
    static void NoteShapeChange() { ++s_shapeChanges; }

    // Register with and leave the list of enabled colliders: subclasses that
    // override them must call them.
    void OnEnable() override;
    void OnDisable() override;

private:
    static inline std::uint64_t s_shapeChanges = 0;

protected:
    struct ShapeHit {
        float distance;
        Vector3 normal;  // world space, unit length
    };
    // The entry point of `ray` (unit direction, world space), if any, with
    // distance >= 0. Rays starting inside give nothing.
    virtual std::optional<ShapeHit> IntersectRay(const Ray& ray) const = 0;
};

}  // namespace engine
