/*
 * Builds an object's path from the top down: scene index, root index, then sibling indices.
 * Sibling 1 under root 2 of scene 0 gives {0, 2, 1}; compared lexicographically, a parent sorts
 * before its children.
 */
#include "platform/engine/ui/ui_hierarchy.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace engine::detail {

std::vector<int> HierarchyPath(const GameObject* go) {
    std::vector<int> path;
    const GameObject* root = go;
    for (const GameObject* o = go; o; o = o->parent()) {
        root = o;
        if (o->parent()) path.push_back(o->SiblingIndex());
    }
    // Both stay 0 when no loaded scene lists the root.
    int sceneIndex = 0, rootIndex = 0;
    const auto scenes = SceneManager::LoadedScenes();
    for (size_t i = 0; i < scenes.size(); ++i) {
        int index = scenes[i]->IndexOf(root);
        if (index >= 0) {
            sceneIndex = static_cast<int>(i);
            rootIndex = index;
            break;
        }
    }
    path.push_back(rootIndex);
    path.push_back(sceneIndex);
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace engine::detail
