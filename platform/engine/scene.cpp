/*
 * Keeps two scenes, the active one and one that loads leave alone, plus a table of named builders.
 * LoadScene only records a name; ProcessPendingLoad later empties the active scene, puts a new one
 * in its place, runs the builder and then calls the loaded handlers. A scene owns its root objects
 * through unique_ptr, so moving a root means taking that ownership out with RemoveRoot and handing
 * it over with AddRoot. All manager state sits in one function-local static.
 */
#include "platform/engine/scene.h"

#include <algorithm>
#include <map>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace engine {

Scene::~Scene() { DestroyAll(); }

void Scene::DestroyAll() {
    while (!m_roots.empty()) {
        // The raw pointer is only compared by address after the destroy call, since the object may
        // be gone by then.
        GameObject* go = m_roots.back().get();
        Engine::Get().DestroyGameObject(go);
        // A root whose destruction was refused (already being destroyed) must
        // still leave, or this loop would not end.
        if (!m_roots.empty() && m_roots.back().get() == go) m_roots.pop_back();
    }
}

void Scene::AddRoot(std::unique_ptr<GameObject> go, int index) {
    // Must come before the move below, which leaves go null.
    go->SetSceneRoot(this);
    // With three roots, index 1 inserts between the first and second, while -1 or 3 appends.
    if (index < 0 || index >= static_cast<int>(m_roots.size())) {
        m_roots.push_back(std::move(go));
    } else {
        m_roots.insert(m_roots.begin() + index, std::move(go));
    }
}

std::unique_ptr<GameObject> Scene::RemoveRoot(GameObject* go) {
    auto it = std::find_if(m_roots.begin(), m_roots.end(),
                           [go](const auto& r) { return r.get() == go; });
    if (it == m_roots.end()) return nullptr;
    // Ownership is taken out before the erase, which would otherwise delete the object. A caller
    // that drops the result destroys it.
    std::unique_ptr<GameObject> out = std::move(*it);
    m_roots.erase(it);
    return out;
}

int Scene::IndexOf(const GameObject* go) const {
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (m_roots[i].get() == go) return static_cast<int>(i);
    }
    return -1;
}

namespace {

struct SceneState {
    std::map<std::string, SceneManager::Builder> builders;
    std::unique_ptr<Scene> active = std::make_unique<Scene>("Untitled");
    std::unique_ptr<Scene> keep = std::make_unique<Scene>("DontDestroyOnLoad");
    std::string pending;
    bool hasPending = false;
    std::vector<std::pair<uint64_t, SceneManager::LoadedHandler>> loaded;
    // Not put back by the reset, so an id from before a reset can't remove a handler added later.
    uint64_t nextId = 1;
};

SceneState& S() {
    static SceneState s;
    return s;
}

// Registered builders survive a reset; loaded scenes and handlers do not.
const bool kRegistered = Statics::Register("engine.SceneManager", [] {
    auto& s = S();
    s.hasPending = false;
    s.pending.clear();
    s.loaded.clear();
});

}  // namespace

void SceneManager::RegisterScene(const std::string& name, Builder builder) {
    S().builders[name] = std::move(builder);
}

bool SceneManager::HasScene(const std::string& name) { return S().builders.count(name) > 0; }

bool SceneManager::LoadScene(const std::string& name) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (!HasScene(name)) {
        Debug::LogError("Scene '" + name + "' is not registered and cannot be loaded");
        return false;
    }
    // There is one slot, so a second request before the load runs replaces the first.
    S().pending = name;
    S().hasPending = true;
    return true;
}

bool SceneManager::IsLoadPending() { return S().hasPending; }

// The reference is good only until the next load or DestroyAllScenes, as both replace the active
// Scene object.
Scene& SceneManager::GetActiveScene() { return *S().active; }
Scene& SceneManager::DontDestroyScene() { return *S().keep; }

std::vector<Scene*> SceneManager::LoadedScenes() { return {S().active.get(), S().keep.get()}; }

void SceneManager::DontDestroyOnLoad(GameObject* go) {
    if (!go) return;
    while (go->parent()) go = go->parent();
    if (go->scene() == S().keep.get()) return;
    go->Reparent(nullptr, S().keep.get());
}

uint64_t SceneManager::AddSceneLoaded(LoadedHandler handler) {
    uint64_t id = S().nextId++;
    S().loaded.emplace_back(id, std::move(handler));
    return id;
}

void SceneManager::RemoveSceneLoaded(uint64_t id) {
    std::erase_if(S().loaded, [id](const auto& e) { return e.first == id; });
}

void SceneManager::ProcessPendingLoad() {
    auto& s = S();
    if (!s.hasPending) return;
    // Cleared before any callback runs, so a LoadScene call made during teardown, by the builder
    // or by a handler stays pending for the next pass.
    s.hasPending = false;
    std::string name = std::move(s.pending);
    // Emptied while still the active scene, so objects being destroyed don't yet see the new one.
    s.active->DestroyAll();
    s.active = std::make_unique<Scene>(name);
    // A copy, so the builder may register its own name again without destroying the function that
    // is running.
    auto builder = s.builders[name];
    try {
        builder(*s.active);
    } catch (...) {
        // A builder that throws leaves its partly filled scene active, and the handlers still run.
        Debug::LogException(std::current_exception());
    }
    // Handlers may add or remove entries while this copy is walked; such changes count from the
    // next load.
    auto handlers = s.loaded;
    for (auto& [id, handler] : handlers) handler(*s.active);
}

void SceneManager::DestroyAllScenes() {
    auto& s = S();
    s.active->DestroyAll();
    s.keep->DestroyAll();
    s.active = std::make_unique<Scene>("Untitled");
}

}  // namespace engine
