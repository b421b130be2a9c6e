/*
 * Supplies the point to guide to and ties the target's registration to its component's life,
 * asking for the manager anew each time.
 */
#include "veyla/navigation/navigation_target.h"

#include "platform/engine/physics/collider.h"
#include "platform/engine/transform.h"
#include "veyla/navigation/navigation_graph_manager.h"

namespace veyla::navigation {

engine::Vector3 NavigationTarget::position() const {
    if (const auto* collider = GetComponent<engine::Collider>()) return collider->bounds().center;
    return transform()->position();
}

void NavigationTarget::Start() {
    if (auto* manager = NavigationGraphManager::Peek()) manager->AddTarget(this);
}

// A null from Peek skips the removal, so a target can be destroyed without a manager.
void NavigationTarget::OnDestroy() {
    if (auto* manager = NavigationGraphManager::Peek()) manager->RemoveTarget(this);
}

}  // namespace veyla::navigation
