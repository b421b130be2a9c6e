#pragma once
// GameObject: a named scene object with a Transform, children and components.
//
// A Scene owns its root objects; an object owns its Transform, its children and
// its components. New objects are active. Deactivating an object disables the
// components of it and its children (OnDisable) and stops their routines;
// activating it again awakes components that never were and enables them.
//
// Thread rule: main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace engine {

class Component;
class Transform;
class Scene;

class GameObject : public Object {
public:
    // Creates an active object at the root of the active scene, or under
    // `parent` (local position zero, local rotation identity, scale one).
    static GameObject* Create(std::string name = "New Game Object", Transform* parent = nullptr);
    // Creates an object whose hierarchy stays dormant (no lifecycle calls)
    // until Resume(): templates build their objects this way, so every
    // component of a template is complete before the first Awake.
    static GameObject* CreateDormant(std::string name, Transform* parent = nullptr);
    void Resume();

    ~GameObject() override;

    Transform* transform() const { return m_transform.get(); }
    // Replaces the Transform by a subtype (e.g. a UI RectTransform), keeping
    // local position, rotation and scale. Returns the new transform.
    template <typename T>
    T* UseTransform() {
        auto t = std::make_unique<T>();
        T* raw = t.get();
        ReplaceTransform(std::move(t));
        return raw;
    }

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    int layer() const { return m_layer; }
    void SetLayer(int layer) { m_layer = layer; }
    const std::string& tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }

    Scene* scene() const;
    GameObject* parent() const { return m_parent; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return m_children; }
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    template <typename T, typename... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }

    // The transform first, then the components in the order they were added.
    template <typename T>
    T* GetComponent() const {
        return static_cast<T*>(detail::FindComponent(this, &detail::ComponentCast<T>));
    }

    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : m_components) {
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        }
        return out;
    }

    // Depth first, this object first. Inactive objects are skipped unless asked.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(
            detail::FindComponentInChildren(this, &detail::ComponentCast<T>, includeInactive));
    }

    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }

    // This object first, then its parents.
    template <typename T>
    T* GetComponentInParent() const {
        return static_cast<T*>(detail::FindComponentInParent(this, &detail::ComponentCast<T>));
    }

    // The first active object named `nameOrPath` ("a" or "a/b/c", a path
    // starting at a root) in any loaded scene, or null.
    static GameObject* Find(std::string_view nameOrPath);

    // True while this object or a parent is dormant (CreateDormant).
    bool dormant() const;
    // The index among its siblings (or among the roots of its scene).
    int SiblingIndex() const;

private:
    // The scene graph's internals: only the engine edits ownership.
    friend class Engine;
    friend class Scene;
    friend class SceneManager;
    friend class Transform;

    explicit GameObject(std::string name);
    void AttachComponent(std::unique_ptr<Component> component);
    void ReplaceTransform(std::unique_ptr<Transform> transform);
    // Moves this object under `parent` (null: the root of its scene), keeping
    // its ownership in one place. Used by Transform::SetParent.
    void Reparent(GameObject* parent, Scene* scene = nullptr);
    std::unique_ptr<GameObject> DetachFromOwner();
    std::unique_ptr<Component> DetachComponent(Component* component);
    void SetSceneRoot(Scene* scene) { m_scene = scene; }
    void SetSiblingIndex(int index);
    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (const auto& c : m_components) {
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        }
        for (const auto& child : m_children) child->CollectInChildren<T>(out, includeInactive);
    }
    void OnHierarchyActivation(bool active);
    Component* TransformComponent() const;

    friend void* detail::FindComponent(const GameObject*, detail::ComponentCastFn);
    friend void* detail::FindComponentInChildren(const GameObject*, detail::ComponentCastFn, bool);
    std::unique_ptr<Transform> m_transform;
    std::vector<std::unique_ptr<Component>> m_components;
    std::vector<std::unique_ptr<GameObject>> m_children;
    GameObject* m_parent = nullptr;
    Scene* m_scene = nullptr;  // for roots; children ask their root
    bool m_activeSelf = true;
    bool m_dormant = false;
    bool m_destroying = false;
    int m_layer = 0;
    std::string m_tag = "Untagged";
};


}  // namespace engine
