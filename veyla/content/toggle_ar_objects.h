#pragma once
// ToggleARObjects: buttons that show and hide the AR objects
// (ARObjectsManager), `delay` seconds apart. Toggle() hides when isActive,
// else shows, then flips isActive; EnableObjects() shows only when not
// active, DisableObjects() hides only when active.
//
// ToggleActiveState: sets its object's active state when it starts
// (InitialState) and on SetTrue / SetFalse / ToggleState.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"

namespace veyla::content {

class ToggleARObjects : public engine::Component {
  public:
    float delay = 0.1f;
    bool isActive = false;

    void Toggle();
    void EnableObjects();
    void DisableObjects();
};

enum class InitialState { noChange = 0, setFalse = 1, setTrue = 2 };

class ToggleActiveState : public engine::Component {
  public:
    InitialState initialState = InitialState::noChange;

    void SetTrue();
    void SetFalse();
    void ToggleState();

    void Start() override;
};

}  // namespace veyla::content
