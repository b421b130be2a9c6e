/*
 * Keeps the tree of scene objects and passes changes of their active state on to the engine. A
 * parent owns its children and a scene owns its roots, while m_parent and m_scene point back up;
 * below a root, scene() finds the scene by climbing. SetActive, Resume and Reparent compare the
 * effective state and send a change down through OnHierarchyActivation, which has the engine
 * awaken, enable or disable components. Those callbacks can destroy what is being walked, so
 * liveness tokens are checked after them.
 */
#include "platform/engine/game_object.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/scene.h"
#include "platform/engine/transform.h"

namespace engine {

// The transform exists from the start and is held apart from m_components, so component searches
// have to test it separately.
GameObject::GameObject(std::string name) : Object(std::move(name)) {
    m_transform = std::make_unique<Transform>();
    m_transform->m_gameObject = this;
}

GameObject::~GameObject() {
    // Children and components go first, while this object still exists.
    m_children.clear();
    m_components.clear();
}

// Ownership moves to the parent, or to the active scene when there is none; the returned pointer
// is only borrowed.
GameObject* GameObject::Create(std::string name, Transform* parent) {
    ENGINE_ASSERT_MAIN_THREAD();
    std::unique_ptr<GameObject> go(new GameObject(std::move(name)));
    GameObject* raw = go.get();
    if (parent) {
        GameObject* p = parent->gameObject();
        raw->m_parent = p;
        p->m_children.push_back(std::move(go));
    } else {
        Scene& scene = SceneManager::GetActiveScene();
        raw->m_scene = &scene;
        scene.AddRoot(std::move(go));
    }
    return raw;
}

// Setting the flag after Create is early enough: the object has no components yet, so nothing can
// have awoken. Components attached later wait for Resume.
GameObject* GameObject::CreateDormant(std::string name, Transform* parent) {
    GameObject* go = Create(std::move(name), parent);
    go->m_dormant = true;
    return go;
}

void GameObject::Resume() {
    if (!m_dormant) return;
    m_dormant = false;
    // Under an inactive or dormant ancestor nothing happens yet; that ancestor's own activation
    // reaches this object later.
    if (activeInHierarchy()) OnHierarchyActivation(true);
}

bool GameObject::dormant() const {
    for (const GameObject* o = this; o; o = o->m_parent) {
        if (o->m_dormant) return true;
    }
    return false;
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->m_parent) {
        if (!o->m_activeSelf || o->m_dormant) return false;
    }
    return true;
}

void GameObject::SetActive(bool active) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (m_activeSelf == active) return;
    // Only a change of the effective state matters. Under an inactive parent, before and after are
    // both false, so the flag changes without any callback.
    bool before = activeInHierarchy();
    m_activeSelf = active;
    bool after = activeInHierarchy();
    if (before != after) OnHierarchyActivation(after);
}

void GameObject::OnHierarchyActivation(bool active) {
    Engine& engine = Engine::Get();
    auto life = liveness();
    // The size is read each turn, since callbacks may add components.
    for (size_t i = 0; i < m_components.size(); ++i) {
        Component* c = m_components[i].get();
        // A component may destroy itself in its callbacks (once they return).
        auto own = c->liveness();
        if (active) {
            if (!c->m_awoken) engine.Awake(c);
            if (!life->alive) return;
            // Awake may have destroyed the component or deactivated this object, so both are
            // checked again before enabling.
            if (own->alive && c->m_enabled && activeInHierarchy()) engine.Enable(c);
        } else {
            engine.Disable(c);
            if (own->alive) c->StopAllCoroutines();
        }
        if (!life->alive) return;
        // Steps back so the component that moved into this place is not skipped. At i = 0 the
        // unsigned value wraps around and the loop's ++i brings it back to 0.
        if (!own->alive) --i;  // it left m_components
    }
    for (size_t i = 0; i < m_children.size(); ++i) {
        GameObject* child = m_children[i].get();
        // A child that is itself inactive or dormant is skipped with its whole subtree, because
        // its effective state does not change.
        if (child->m_activeSelf && !child->m_dormant) child->OnHierarchyActivation(active);
        if (!life->alive) return;
    }
}

Scene* GameObject::scene() const {
    const GameObject* o = this;
    while (o->m_parent) o = o->m_parent;
    return o->m_scene;
}

Component* GameObject::TransformComponent() const { return m_transform.get(); }

// The cast returns null for a component of another type. The transform is tried first, so it wins
// if several would match.
void* detail::FindComponent(const GameObject* object, ComponentCastFn cast) {
    if (!object) return nullptr;
    if (void* t = cast(object->TransformComponent())) return t;
    for (const auto& c : object->m_components) {
        if (void* t = cast(c.get())) return t;
    }
    return nullptr;
}

// Depth first, with an object's own components before its children's. Unless inactive ones are
// included, an inactive object ends the search of its branch.
void* detail::FindComponentInChildren(const GameObject* object, ComponentCastFn cast,
                                      bool includeInactive) {
    if (!object || (!includeInactive && !object->activeInHierarchy())) return nullptr;
    if (void* t = FindComponent(object, cast)) return t;
    for (const auto& child : object->m_children) {
        if (void* t = FindComponentInChildren(child.get(), cast, includeInactive)) return t;
    }
    return nullptr;
}

// Starts at the object itself, not its parent, and takes no account of active state.
void* detail::FindComponentInParent(const GameObject* object, ComponentCastFn cast) {
    for (const GameObject* o = object; o; o = o->parent()) {
        if (void* t = FindComponent(o, cast)) return t;
    }
    return nullptr;
}

void GameObject::AttachComponent(std::unique_ptr<Component> component) {
    ENGINE_ASSERT_MAIN_THREAD();
    Component* c = component.get();
    c->m_gameObject = this;
    // Owner and list entry are set before Awake, so the component can already reach its object and
    // be found there. On an inactive object, Awake waits for the activation.
    m_components.push_back(std::move(component));
    if (activeInHierarchy()) {
        auto life = c->liveness();
        Engine::Get().Awake(c);
        // Liveness must be tested first: if Awake led to this object's destruction, the members
        // read after it are gone.
        if (life->alive && c->m_enabled && activeInHierarchy()) Engine::Get().Enable(c);
    }
}

// Hands ownership to the caller without running callbacks; gives null if the component is not in
// this object's list.
std::unique_ptr<Component> GameObject::DetachComponent(Component* component) {
    auto it = std::find_if(m_components.begin(), m_components.end(),
                           [component](const auto& c) { return c.get() == component; });
    if (it == m_components.end()) return nullptr;
    std::unique_ptr<Component> out = std::move(*it);
    m_components.erase(it);
    return out;
}

void GameObject::ReplaceTransform(std::unique_ptr<Transform> transform) {
    transform->m_gameObject = this;
    // The local values are copied while the old transform still exists; it is marked dead before
    // the assignment frees it.
    transform->CopyLocalFrom(*m_transform);
    m_transform->MarkDead();
    m_transform = std::move(transform);
}

// The result is the sole owner of this object, so dropping it deletes the object. It is null for a
// root without a scene.
std::unique_ptr<GameObject> GameObject::DetachFromOwner() {
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [this](const auto& c) { return c.get() == this; });
        std::unique_ptr<GameObject> out = std::move(*it);
        siblings.erase(it);
        m_parent = nullptr;
        return out;
    }
    std::unique_ptr<GameObject> out = m_scene ? m_scene->RemoveRoot(this) : nullptr;
    m_scene = nullptr;
    return out;
}

void GameObject::Reparent(GameObject* parent, Scene* scene) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (parent == m_parent && (parent || !scene || scene == m_scene)) return;
    // Climbs from the new parent and refuses if it meets this object. With A above B above C,
    // moving A under C meets C, B, then A; allowing it would form a ring in which walks to the
    // root never end.
    for (const GameObject* o = parent; o; o = o->m_parent) {
        if (o == this) {
            Debug::LogError("Cannot move '" + name() + "' under its own child '" + parent->name() +
                            "'");
            return;
        }
    }
    // State and scene are read before detaching, which clears both the parent and the scene
    // pointer.
    bool before = activeInHierarchy();
    Scene* home = scene ? scene : this->scene();
    std::unique_ptr<GameObject> self = DetachFromOwner();
    if (!self) return;
    if (parent) {
        m_parent = parent;
        parent->m_children.push_back(std::move(self));
    } else {
        if (!home) home = &SceneManager::GetActiveScene();
        m_scene = home;
        home->AddRoot(std::move(self));
    }
    bool after = activeInHierarchy();
    if (before != after) OnHierarchyActivation(after);
}

int GameObject::SiblingIndex() const {
    if (m_parent) {
        const auto& s = m_parent->m_children;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i].get() == this) return static_cast<int>(i);
        }
        return -1;
    }
    return m_scene ? m_scene->IndexOf(this) : -1;
}

void GameObject::SetSiblingIndex(int index) {
    if (!m_parent) {
        if (!m_scene) return;
        Scene* scene = m_scene;
        auto self = scene->RemoveRoot(this);
        scene->AddRoot(std::move(self), index);
        m_scene = scene;
        return;
    }
    auto& s = m_parent->m_children;
    int current = SiblingIndex();
    auto self = std::move(s[static_cast<size_t>(current)]);
    s.erase(s.begin() + current);
    // Clamped after the removal, so the index counts positions among the other siblings: in [A, B,
    // C], moving A to 2 leaves [B, C] and gives [B, C, A], and so does 9.
    index = std::clamp(index, 0, static_cast<int>(s.size()));
    s.insert(s.begin() + index, std::move(self));
}

namespace {

// An inactive object is cut off with everything below it, which could not be active either.
GameObject* FindByName(GameObject* go, std::string_view name) {
    if (!go->activeInHierarchy()) return nullptr;
    if (go->name() == name) return go;
    for (const auto& child : go->children()) {
        if (GameObject* found = FindByName(child.get(), name)) return found;
    }
    return nullptr;
}

}  // namespace

// A plain name matches at any depth, while a leading slash or a path starts at the roots: "/A/B/C"
// looks for a root named A and passes "B/C" to its transform's Find.
GameObject* GameObject::Find(std::string_view nameOrPath) {
    std::string_view path = nameOrPath;
    bool rooted = !path.empty() && path.front() == '/';
    if (rooted) path.remove_prefix(1);
    auto slash = path.find('/');
    for (Scene* scene : SceneManager::LoadedScenes()) {
        for (const auto& root : scene->rootObjects()) {
            if (slash == std::string_view::npos && !rooted) {
                if (GameObject* found = FindByName(root.get(), path)) return found;
                continue;
            }
            std::string_view first = path.substr(0, slash);
            if (root->name() != first) continue;
            GameObject* go = root.get();
            if (slash != std::string_view::npos) {
                Transform* t = root->transform()->Find(path.substr(slash + 1));
                go = t ? t->gameObject() : nullptr;
            }
            // An inactive match does not end the search; another root with the same first name may
            // still give an active one.
            if (go && go->activeInHierarchy()) return go;
        }
    }
    return nullptr;
}

}  // namespace engine
