#pragma once
// Component: behaviour attached to a scene object.
//
// The engine calls, in this order: Awake (when the component is added to an
// active scene object, or when its object first becomes active), OnEnable,
// Start (before its first Update), then each frame FixedUpdate (zero or more
// fixed-rate steps), Update ("once per frame") and LateUpdate, and at the end
// OnDisable and OnDestroy. App-wide events: OnApplicationPause(bool) when the
// app goes to / returns from the background, OnApplicationFocus(bool),
// OnApplicationQuit. See frame.h for where each runs in a frame.
//
// FixedUpdate, Update and LateUpdate are only called on components that
// override them: the base versions take the component out of that frame list
// the first time they run, so an override must not call the base version.
//
// A component is enabled by default. `SetEnabled(false)` calls OnDisable and
// keeps its routines running; deactivating its scene object disables it and
// stops its routines.
//
// Ownership: the scene object owns its components; use Ref<T> to keep one.
// Thread rule: main thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace engine {

class Component;
class GameObject;
class Transform;

namespace detail {
// Type-erased component lookups shared by the GetComponent templates of
// Component and GameObject, so that every caller sees the template bodies
// without component.h needing the whole GameObject. `cast` is
// ComponentCast<T>: the component as a T*, or null.
using ComponentCastFn = void* (*)(Component*);
template <typename T>
void* ComponentCast(Component* c) {
    return dynamic_cast<T*>(c);
}
void* FindComponent(const GameObject* object, ComponentCastFn cast);
void* FindComponentInChildren(const GameObject* object, ComponentCastFn cast, bool includeInactive);
void* FindComponentInParent(const GameObject* object, ComponentCastFn cast);
}  // namespace detail

class Component : public Object {
public:
    Component();
    ~Component() override;

    GameObject* gameObject() const { return m_gameObject; }
    Transform* transform() const;
    const std::string& name() const override;
    void SetName(std::string name) override;

    bool enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    // enabled and its scene object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Lifecycle hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate();
    virtual void Update();
    virtual void LateUpdate();
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationFocus(bool focused) { (void)focused; }
    virtual void OnApplicationQuit() {}

    // Starts `routine` on this component, running it up to its first
    // suspension. Logs an error and returns an empty handle when the scene
    // object is inactive.
    Coroutine StartCoroutine(Routine routine);
    void StopCoroutine(const Coroutine& routine);
    void StopAllCoroutines();

    // Calls `fn` after `delay` seconds of scaled time (at the earliest in the
    // next frame), unless the component is destroyed first. Returns an id for
    // CancelInvoke.
    uint64_t Invoke(std::function<void()> fn, double delay);
    // Calls `fn` after `delay`, then every `rate` seconds.
    uint64_t InvokeRepeating(std::function<void()> fn, double delay, double rate);
    void CancelInvoke(uint64_t id);
    void CancelInvoke();
    bool IsInvoking() const;

    // The lookups of GameObject, on this component's scene object (null when
    // the component has none).
    template <typename T>
    T* GetComponent() const {
        return static_cast<T*>(detail::FindComponent(m_gameObject, &detail::ComponentCast<T>));
    }
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(
            detail::FindComponentInChildren(m_gameObject, &detail::ComponentCast<T>, includeInactive));
    }
    template <typename T>
    T* GetComponentInParent() const {
        return static_cast<T*>(detail::FindComponentInParent(m_gameObject, &detail::ComponentCast<T>));
    }

    bool started() const { return m_started; }

private:
    friend class GameObject;
    friend class Engine;
    friend class Scheduler;

    GameObject* m_gameObject = nullptr;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_enabledCalled = false;  // OnEnable ran and OnDisable has not
    bool m_destroyed = false;      // OnDestroy ran
    // Frame-list bookkeeping (Engine).
    bool m_noFixedUpdate = false, m_noUpdate = false, m_noLateUpdate = false;
    int32_t m_listSlot[3] = {-1, -1, -1};
    int32_t m_startSlot = -1;
    std::vector<detail::RoutinePtr> m_routines;
    std::vector<uint64_t> m_invokes;
};

}  // namespace engine
