#pragma once
// ARObject and ARObjectsManager: content that is shown one object after
// another.
//
// An ARObject, when it starts, registers with ARObjectsManager (logging
// "arObject:" and its object's name), hooks its ARObjectUtilities'
// EnableObject to onShowObject and DisableObject to onHideObject, and sets
// its object active as startAsActive says; so an object placed with a fresh
// ARObject hides itself until the AR objects are shown. Every ARObject has
// an ARObjectUtilities on its object (one is added when missing). It leaves
// the registry when destroyed.
//
// ARObjectsManager::ShowObjects(host, delay) runs a routine on `host` that
// invokes each registered object's onShowObject, in registration order,
// waiting `delay` seconds (at least 0) after each. HideObjects(host, delay)
// invokes every onHideObject at once and then waits `delay`. Only one such
// routine runs at a time: starting one stops the one in runningRoutine.
//
// Thread rule: main thread only. The registry is process-wide and emptied
// between tests (engine statics).

#include <functional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace veyla::content {

class ARObject : public engine::Component {
  public:
    std::vector<std::function<void()>> onShowObject;
    std::vector<std::function<void()>> onHideObject;
    bool startAsActive = false;

    void ShowObject();
    void HideObject();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
};

class ARObjectsManager {
  public:
    static std::vector<engine::Ref<ARObject>>& arObjects();
    // The show or hide routine now running, and the component it runs on.
    static engine::Coroutine& runningRoutine();

    static void AddObject(ARObject* object);
    static void RemoveObject(ARObject* object);
    static void ClearObjects();
    static void ShowObjects(engine::Component& host, float delay = 0.0f);
    static void HideObjects(engine::Component& host, float delay = 0.0f);
};

}  // namespace veyla::content
