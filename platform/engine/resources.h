#pragma once
// Resources: templates ("prefabs") and other assets registered by resource
// path ("prefabs/Viewer", "UIPrefab/View/MainPageView").
//
// A template is a builder that fills a fresh root object with named children
// and components. Instantiate builds it dormant, so no component hears Awake
// before the whole hierarchy exists, then wakes it (Awake and OnEnable of
// every component, parents first). The root is named as the template's last
// path segment followed by "(Clone)", as instances of templates are.
//
// Registrations are code, not state: they survive Engine::Reset.
//
// Thread rule: main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "platform/engine/task.h"

namespace engine {

class GameObject;
class Transform;

class Template {
public:
    using Builder = std::function<void(GameObject& root)>;
    Template(std::string path, Builder builder);

    const std::string& path() const { return m_path; }
    // The last segment of the path: the name of every instance's root.
    const std::string& name() const { return m_name; }
    void Build(GameObject& root) const { m_builder(root); }

private:
    std::string m_path;
    std::string m_name;
    Builder m_builder;
};

using TemplatePtr = std::shared_ptr<const Template>;

class Resources {
public:
    static void Register(const std::string& path, Template::Builder builder);
    static void Unregister(const std::string& path);
    // The template, or null when none is registered at `path`.
    static TemplatePtr Load(const std::string& path);
    // Completes with the template (or null) in a later frame.
    static Task<TemplatePtr> LoadAsync(const std::string& path);

    // Other assets (materials, textures, data) by path and type.
    template <typename T>
    static void RegisterAsset(const std::string& path, std::shared_ptr<T> asset) {
        Assets()[path] = Entry{std::type_index(typeid(T)), std::move(asset)};
    }
    // The asset of type T at `path`, or null (also when it has another type).
    template <typename T>
    static std::shared_ptr<T> LoadAsset(const std::string& path) {
        auto& a = Assets();
        auto it = a.find(path);
        if (it == a.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(it->second.asset);
    }

private:
    struct Entry {
        std::type_index type = std::type_index(typeid(void));
        std::shared_ptr<void> asset;
    };
    static std::map<std::string, Entry>& Assets();
};

// Builds `t` under `parent` (or at the root of the active scene) and returns
// its root, awake and enabled when the parent is active.
GameObject* Instantiate(const Template& t, Transform* parent = nullptr);
// Null templates give null (and log nothing; the caller decides).
GameObject* Instantiate(const TemplatePtr& t, Transform* parent = nullptr);

}  // namespace engine
