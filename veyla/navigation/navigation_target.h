#pragma once
// NavigationTarget: a place the user can be guided to, on a content object
// with a collider. `position()` is the centre of the collider's world bounds
// (the object's position without a collider). It registers with the scene's
// NavigationGraphManager when it starts, when there is one, and leaves it
// when destroyed.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/math/vector3.h"

namespace veyla::navigation {

class NavigationTarget : public engine::Component {
  public:
    engine::Vector3 position() const;

    void Start() override;
    void OnDestroy() override;
};

}  // namespace veyla::navigation
