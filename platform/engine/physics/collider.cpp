/*
 * Keeps the list of enabled colliders and turns a subclass's ray intersection into a filled
 * RaycastHit.
 */
#include "platform/engine/physics/collider.h"

#include <algorithm>

#include "platform/engine/physics/physics.h"
#include "platform/engine/statics.h"

namespace engine {

namespace {

std::vector<Collider*>& Enabled() {
    static std::vector<Collider*> colliders;
    return colliders;
}

const bool kRegistered = Statics::Register("engine.Collider", [] { Enabled().clear(); });

}  // namespace

Collider::Collider() {
    (void)kRegistered;
    NoteShapeChange();
}

Collider::~Collider() {
    // Erasing here too keeps a dangling pointer out of the list if OnDisable did not run first.
    std::erase(Enabled(), this);
    NoteShapeChange();
}

const std::vector<Collider*>& Collider::enabledColliders() { return Enabled(); }

void Collider::OnEnable() {
    auto& v = Enabled();
    // A repeated OnEnable must not list the collider twice.
    if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
}

void Collider::OnDisable() { std::erase(Enabled(), this); }

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
    if (ray.direction().sqrMagnitude() == 0.0f) return false;
    auto found = IntersectRay(ray);
    // A hit exactly at maxDistance still counts; on a miss, hit is left unchanged.
    if (!found || found->distance > maxDistance) return false;
    hit.distance = found->distance;
    hit.point = ray.GetPoint(found->distance);
    hit.normal = found->normal;
    hit.colliderRef = Ref<Collider>(const_cast<Collider*>(this));
    return true;
}

}  // namespace engine
