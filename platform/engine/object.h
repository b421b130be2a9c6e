#pragma once
// Object: the base of everything in a scene (scene objects and components), and
// Ref<T>, the weak handle through which everything else refers to them.
//
// Objects are owned by their scene (scene objects) or their scene object
// (components); nothing else owns them. Keep a Ref, never a raw pointer, across
// frames: a Ref turns false once its object is destroyed, as a destroyed object
// compares equal to none.
//
// Thread rule: main thread only, except that a Ref may be copied, moved and
// destroyed on any thread; reading it (get, ->, *, bool, ==) is main-thread
// only and asserts so in debug builds.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/engine/main_thread.h"

namespace engine {

namespace detail {
struct Liveness {
    bool alive = true;
};
// Reports a Ref dereferenced while it holds no live object, and aborts.
[[noreturn]] void DeadRefDereference(bool wasSet);
}  // namespace detail

class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual const std::string& name() const { return m_name; }
    virtual void SetName(std::string name) { m_name = std::move(name); }

    int64_t GetInstanceID() const { return m_id; }

    // True once Destroy was called (the object still lives until the end of the
    // frame) or it has been destroyed.
    bool IsDestroyPending() const { return m_destroyPending; }

    const std::shared_ptr<detail::Liveness>& liveness() const { return m_liveness; }

protected:
    void MarkDestroyPending() { m_destroyPending = true; }
    // Called by the owner right before the object is deleted.
    void MarkDead() { m_liveness->alive = false; }

private:
    friend class Engine;
    friend class GameObject;
    std::string m_name;
    int64_t m_id;
    bool m_destroyPending = false;
    std::shared_ptr<detail::Liveness> m_liveness;
};

// Destroys `object` at the end of the frame (or after `delay` seconds); a scene
// object takes its children and components with it. Null is ignored.
void Destroy(Object* object, double delay = 0.0);
// Destroys `object` at once, with one exception: while `object` (a component)
// or a component on or below it (a scene object) is running one of its
// callbacks (a lifecycle hook, a routine step, an Invoke), the destruction
// waits until that callback returns, so a component may destroy itself or its
// scene object from its own code and still finish the callback. Meanwhile the
// object is pending (IsDestroyPending) and its Refs still hold.
void DestroyImmediate(Object* object);

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : m_ptr(object) {
        if (object) m_life = object->liveness();
    }
    // Copying and converting never read the object: safe on any thread.
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : m_ptr(other.m_ptr), m_life(other.m_life) {}

    // The object, or null when it was never set or has been destroyed.
    T* get() const {
        ENGINE_ASSERT_MAIN_THREAD();
        return (m_life && m_life->alive) ? m_ptr : nullptr;
    }
    // Precondition: the object is alive. Dereferencing an empty or dead Ref
    // asserts in debug builds (test it with `if (ref)` first).
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    explicit operator bool() const { return get() != nullptr; }

    void reset() {
        m_ptr = nullptr;
        m_life.reset();
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

private:
    template <typename U>
    friend class Ref;

    T* Checked() const {
        T* p = get();
#ifndef NDEBUG
        if (!p) detail::DeadRefDereference(m_ptr != nullptr);
#endif
        return p;
    }

    T* m_ptr = nullptr;
    std::shared_ptr<detail::Liveness> m_life;
};

template <typename T>
Ref<T> MakeRef(T* object) {
    return Ref<T>(object);
}

}  // namespace engine
