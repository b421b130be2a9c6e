#pragma once
// Single-instance bases.
//
// Singleton<T>: one process-wide T, made with its parameterless constructor on
// first access and the same object afterwards (until Statics reset it).
//
// SingletonComponent<T>: one scene component of type T. On first access, or
// after the instance was destroyed, it is the scene's existing T if there is
// one, else a new scene object named after the type carrying a new T; then the
// overridable OnInstance() is called once. Later accesses return the same
// component.
//
// Thread rule: Singleton<T>::Instance is safe from any thread (creation is
// once-only); SingletonComponent is main thread only.

#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "platform/engine/component.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace engine {

// The unqualified name of a type ("MapManager" for veyla::MapManager).
std::string ShortTypeName(const std::type_info& type);

template <typename T>
class Singleton {
public:
    static T& Instance() {
        auto& slot = Slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.instance) {
            static const bool registered = Statics::Register(
                "Singleton<" + ShortTypeName(typeid(T)) + ">", [] {
                    auto& s = Slot();
                    std::unique_ptr<T> old;
                    {
                        std::lock_guard l(s.mutex);
                        old.swap(s.instance);
                    }
                });
            (void)registered;
            slot.instance.reset(new T());
        }
        return *slot.instance;
    }

protected:
    Singleton() = default;

private:
    struct SlotData {
        std::mutex mutex;
        std::unique_ptr<T> instance;  // guarded by mutex
    };
    static SlotData& Slot() {
        static SlotData s;
        return s;
    }
};

template <typename T>
class SingletonComponent : public Component {
public:
    static T* Instance() {
        ENGINE_ASSERT_MAIN_THREAD();
        Ref<T>& slot = Slot();
        if (!slot) {
            T* found = FindObjectOfType<T>();
            if (!found) {
                GameObject* go = GameObject::Create(ShortTypeName(typeid(T)));
                found = go->AddComponent<T>();
            }
            slot = Ref<T>(found);
            static_cast<SingletonComponent<T>*>(found)->OnInstance();
        }
        return slot.get();
    }

protected:
    virtual void OnInstance() {}

private:
    static Ref<T>& Slot() {
        static Ref<T> slot;
        return slot;
    }
};

}  // namespace engine
