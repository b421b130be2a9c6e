#pragma once
// SceneInstance<T>: the single-instance rule of the localization client's
// scene components (the localizer, the AR space, the SDK settings, ...).
//
// The first component of a kind that is created claims the slot; a second
// one logs "There must be only one <word> object in a scene." and is
// destroyed at once. Reading the instance when there is none logs
// "No <word> instance found. Ensure one exists in the scene." and gives
// null. <word> is the kind's type word ("Localizer", "ARSpace").
//
// The slot holds a Ref, so a destroyed instance frees it by itself; a
// component that claimed the slot also releases it when destroyed, so that
// the next one created can take over.
//
// Thread rule: main thread only.

#include <string>
#include <string_view>

#include "platform/engine/debug.h"
#include "platform/engine/object.h"

namespace veyla {

template <typename T>
class SceneInstance {
  public:
    // Called from the component's Awake. True when `self` is the instance;
    // false when another one already is, in which case `self` has been
    // destroyed and the caller must return without touching its members.
    static bool Claim(T* self, std::string_view typeWord) {
        T* current = Slot().get();
        if (current != nullptr && current != self && !current->IsDestroyPending()) {
            engine::Debug::LogError("There must be only one " + std::string(typeWord) +
                                    " object in a scene.");
            engine::DestroyImmediate(self);
            return false;
        }
        Slot() = engine::Ref<T>(self);
        return true;
    }

    // Called from OnDestroy: frees the slot when `self` holds it.
    static void Release(const T* self) {
        if (Slot().get() == self) Slot().reset();
    }

    // The instance, or null after logging that there is none.
    static T* Get(std::string_view typeWord) {
        T* current = Slot().get();
        if (current == nullptr) {
            engine::Debug::LogError("No " + std::string(typeWord) +
                                    " instance found. Ensure one exists in the scene.");
        }
        return current;
    }

    // The instance or null, without a log (for code that only asks).
    static T* Peek() { return Slot().get(); }

  private:
    static engine::Ref<T>& Slot() {
        static engine::Ref<T> slot;
        return slot;
    }
};

}  // namespace veyla
