#pragma once
// Finding components across the loaded scenes.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace engine {

// The first component of type T on an active object (any object with
// includeInactive) of the loaded scenes, depth first in scene order, or null.
template <typename T>
T* FindObjectOfType(bool includeInactive = false) {
    for (Scene* scene : SceneManager::LoadedScenes()) {
        for (const auto& root : scene->rootObjects()) {
            if (T* t = root->GetComponentInChildren<T>(includeInactive)) return t;
        }
    }
    return nullptr;
}

template <typename T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> out;
    for (Scene* scene : SceneManager::LoadedScenes()) {
        for (const auto& root : scene->rootObjects()) {
            auto found = root->GetComponentsInChildren<T>(includeInactive);
            out.insert(out.end(), found.begin(), found.end());
        }
    }
    return out;
}

}  // namespace engine
