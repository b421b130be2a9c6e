#pragma once
// Scenes and scene loading.
//
// A Scene owns its root scene objects. Scenes are registered builders
// ("CoreScene"); SceneManager::LoadScene replaces the active scene at the end
// of the current frame (the next frame's end when called between frames),
// then raises the scene-loaded notification. Objects passed to
// DontDestroyOnLoad live in a scene of their own that loads never touch.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
public:
    explicit Scene(std::string name) : m_name(std::move(name)) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return m_name; }
    const std::vector<std::unique_ptr<GameObject>>& rootObjects() const { return m_roots; }

    // Destroys every root object now (OnDisable, OnDestroy).
    void DestroyAll();

    // Engine internals: roots move in and out as they are reparented.
    void AddRoot(std::unique_ptr<GameObject> go, int index = -1);
    std::unique_ptr<GameObject> RemoveRoot(GameObject* go);
    int IndexOf(const GameObject* go) const;

private:
    std::string m_name;
    std::vector<std::unique_ptr<GameObject>> m_roots;
};

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;
    using LoadedHandler = std::function<void(Scene&)>;

    static void RegisterScene(const std::string& name, Builder builder);
    static bool HasScene(const std::string& name);

    // Returns false (and logs an error) when no scene of that name is
    // registered; the current scene stays.
    static bool LoadScene(const std::string& name);
    static bool IsLoadPending();

    static Scene& GetActiveScene();
    static Scene& DontDestroyScene();
    // The active scene and the don't-destroy scene.
    static std::vector<Scene*> LoadedScenes();

    // Moves a root object (or the root of `go`) into the don't-destroy scene.
    static void DontDestroyOnLoad(GameObject* go);

    static uint64_t AddSceneLoaded(LoadedHandler handler);
    static void RemoveSceneLoaded(uint64_t id);

    // Engine internals.
    static void ProcessPendingLoad();
    static void DestroyAllScenes();
};

inline void DontDestroyOnLoad(GameObject* go) { SceneManager::DontDestroyOnLoad(go); }

}  // namespace engine
