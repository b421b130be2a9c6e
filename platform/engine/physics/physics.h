#pragma once
// Physics: ray queries against the colliders of the scene.
//
// Raycast finds the nearest hit within maxDistance among the colliders that
// are enabled on active objects and whose object's layer is in layerMask.
// RaycastAll returns every such hit (one per collider), nearest first.
// The ray direction need not be unit length; a zero direction hits nothing.
// Layer 2 ("Ignore Raycast") is left out of the default mask.
//
// A RaycastHit refers to its collider weakly: collider() and transform()
// turn null once the collider is destroyed.
//
// Thread rule: main thread only.

#include <cstdint>
#include <vector>

#include "platform/engine/math/mathf.h"
#include "platform/engine/math/ray.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"

namespace engine {

class Collider;
class Transform;
class GameObject;

struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
    Ref<Collider> colliderRef;

    Collider* collider() const { return colliderRef.get(); }
    Transform* transform() const;
    GameObject* gameObject() const;
};

class Physics {
public:
    static constexpr int32_t IgnoreRaycastLayer = 1 << 2;
    static constexpr int32_t DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int32_t AllLayers = -1;

    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Mathf::Infinity,
                        int32_t layerMask = DefaultRaycastLayers);
    static bool Raycast(const Ray& ray, float maxDistance = Mathf::Infinity,
                        int32_t layerMask = DefaultRaycastLayers);
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                        float maxDistance = Mathf::Infinity,
                        int32_t layerMask = DefaultRaycastLayers);
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = Mathf::Infinity,
                                              int32_t layerMask = DefaultRaycastLayers);
};

}  // namespace engine
