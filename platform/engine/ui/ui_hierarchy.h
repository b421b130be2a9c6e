#pragma once
// Hierarchy order of scene objects, shared by the canvas registry and the
// event system. Internal to the UI library.

#include <vector>

namespace engine {

class GameObject;

namespace detail {

// Scene index, then the sibling index of each object from the root down:
// comparing two paths lexicographically gives the hierarchy (drawing) order.
std::vector<int> HierarchyPath(const GameObject* go);

}  // namespace detail
}  // namespace engine
