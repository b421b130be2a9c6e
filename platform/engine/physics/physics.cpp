/*
 * Answers ray queries with one linear pass over the enabled colliders, filtering each by its
 * object's layer and leaving the shape test to the collider itself. The Raycast that takes a Ray
 * and fills a hit keeps a running nearest result; the other two Raycast overloads forward to it.
 * RaycastAll collects its hits first and sorts them at the end.
 */
#include "platform/engine/physics/physics.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/transform.h"

namespace engine {

namespace {

bool InMask(const Collider* c, int32_t layerMask) {
    const int layer = c->gameObject() ? c->gameObject()->layer() : 0;
    // The range test must come first: shifting a 32-bit value by a negative count or by 32 and
    // more is undefined. With mask 1 << 8, layer 8 yields 1 and layer 2 yields 0.
    return layer >= 0 && layer < 32 && ((static_cast<uint32_t>(layerMask) >> layer) & 1u);
}

}  // namespace

Transform* RaycastHit::transform() const {
    Collider* c = collider();
    return c ? c->transform() : nullptr;
}

GameObject* RaycastHit::gameObject() const {
    Collider* c = collider();
    return c ? c->gameObject() : nullptr;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int32_t layerMask) {
    std::vector<RaycastHit> hits;
    if (ray.direction().sqrMagnitude() == 0.0f) return hits;
    for (Collider* c : Collider::enabledColliders()) {
        if (!InMask(c, layerMask)) continue;
        RaycastHit hit;
        if (c->Raycast(ray, hit, maxDistance)) hits.push_back(hit);
    }
    // Stable, so hits at equal distance keep the order of the collider list.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int32_t layerMask) {
    bool found = false;
    if (ray.direction().sqrMagnitude() == 0.0f) return false;
    for (Collider* c : Collider::enabledColliders()) {
        if (!InMask(c, layerMask)) continue;
        RaycastHit h;
        // The caller's hit.distance is read only once found is set, so its old content has no
        // effect. A miss leaves hit untouched, and on a tie the earlier collider wins.
        if (c->Raycast(ray, h, maxDistance) && (!found || h.distance < hit.distance)) {
            hit = h;
            found = true;
        }
    }
    return found;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int32_t layerMask) {
    RaycastHit hit;
    return Raycast(ray, hit, maxDistance, layerMask);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                      float maxDistance, int32_t layerMask) {
    return Raycast(Ray(origin, direction), hit, maxDistance, layerMask);
}

}  // namespace engine
