/*
 * Places waypoints in the world and joins them in pairs. A waypoint enters the manager in Start,
 * follows its press in Update and leaves in OnDestroy. The calls that edit a NeighbourList raise
 * one counter shared by all waypoints, so a single number shows whether any connection has
 * changed.
 */
#include "veyla/navigation/waypoint.h"

#include <algorithm>
#include <typeinfo>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics/box_collider.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/transform.h"
#include "veyla/navigation/navigation_graph_manager.h"

namespace veyla::navigation {
namespace {

bool Holds(const NeighbourList& list, const Waypoint* w) {
    return std::any_of(list.begin(), list.end(), [w](const engine::Ref<Waypoint>& r) { return r.get() == w; });
}

}  // namespace

void NeighbourList::push_back(value_type w) {
    m_list.push_back(std::move(w));
    Waypoint::NoteChange();
}

void NeighbourList::emplace_back(Waypoint* w) { push_back(value_type(w)); }

NeighbourList::const_iterator NeighbourList::erase(const_iterator at) {
    Waypoint::NoteChange();
    // Later entries move up by one, so a loop that erases must go on from the returned iterator.
    return m_list.erase(at);
}

void NeighbourList::clear() {
    m_list.clear();
    Waypoint::NoteChange();
}

engine::Vector3 Waypoint::position() const {
    const engine::Collider* collider = m_collider.get();
    // While the object has no collider this lookup repeats on each call, which is how one added
    // later gets noticed.
    if (collider == nullptr) {
        collider = GetComponent<engine::Collider>();
        m_collider = engine::Ref<engine::Collider>(const_cast<engine::Collider*>(collider));
    }
    // The world box of a sphere or a box is centred on its centre's world
    // point: no need to work out its extents. (The exact type is asked
    // first: it is much cheaper than the cast.)
    const engine::Vector3* center = nullptr;
    if (collider != nullptr) {
        if (typeid(*collider) == typeid(engine::SphereCollider)) {
            center = &static_cast<const engine::SphereCollider*>(collider)->center();
        } else if (typeid(*collider) == typeid(engine::BoxCollider)) {
            center = &static_cast<const engine::BoxCollider*>(collider)->center();
        } else if (const auto* sphere = dynamic_cast<const engine::SphereCollider*>(collider)) {
            // Reached for a class derived from SphereCollider, which the exact type test above
            // does not match.
            center = &sphere->center();
        } else if (const auto* box = dynamic_cast<const engine::BoxCollider*>(collider)) {
            center = &box->center();
        }
    }
    if (center != nullptr) {
        const engine::Transform* t = transform();
        // A centred shape on an object at the root: its own position.
        if (center->x == 0 && center->y == 0 && center->z == 0 && t->parent() == nullptr) return t->localPosition();
        return t->TransformPoint(*center);
    }
    // Other kinds of collider have no centre that is read here, so their world bounds are worked
    // out in full.
    if (collider != nullptr) return collider->bounds().center;
    return transform()->position();
}

void Waypoint::Awake() { m_collider = engine::Ref<engine::Collider>(GetComponent<engine::Collider>()); }

void Waypoint::Connect(Waypoint& a, Waypoint& b) {
    // Without this a waypoint could list itself, an edge of no length.
    if (&a == &b) return;
    // Each side is checked on its own, so a link held by one end only is completed: if a lists b
    // but b does not list a, only b gains an entry. When both are there already, the change
    // counter stays as it is.
    if (!Holds(a.neighbours, &b)) a.neighbours.emplace_back(&b);
    if (!Holds(b.neighbours, &a)) b.neighbours.emplace_back(&a);
}

void Waypoint::Start() {
    if (auto* manager = NavigationGraphManager::Instance()) manager->AddWaypoint(this);
}

void Waypoint::Update() {
    const PressTracker::Event event = m_press.Update(*gameObject());
    // Asked apart from the event, since a press that begins and ends in one frame arrives as Up
    // without a Down.
    if (m_press.wentDown()) engine::Debug::Log("pointer down");
    if (event != PressTracker::Event::Up) return;
    // The press belongs to this waypoint, but the target is looked up where the pointer was
    // released. A release over empty space, over this waypoint or over an object without a
    // Waypoint connects nothing.
    engine::GameObject* hit = ScenePointer::ObjectAt(m_press.position());
    if (hit == nullptr) return;
    if (auto* other = hit->GetComponent<Waypoint>(); other != nullptr && other != this) Connect(*this, *other);
}

void Waypoint::OnDestroy() {
    // Raised even when there is no manager to leave, so that a graph cached with this waypoint in
    // it counts as out of date.
    NoteChange();
    if (auto* manager = NavigationGraphManager::Peek()) manager->RemoveWaypoint(this);
}

}  // namespace veyla::navigation
