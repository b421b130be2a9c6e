#pragma once
// ArPoseDriver: moves its object (the AR camera) to where the device camera
// is in session space, every frame while a session runs: its local position
// is the camera's position, its local rotation the camera's turned about the
// view axis by the screen's angle (display_transform.h). Put it on a child
// of the ArSessionOrigin (or at the scene root, where world space is session
// space).
//
// Thread rule: main thread only.

#include "platform/engine/component.h"

namespace platform::ar {

class ArPoseDriver : public engine::Component {
  public:
    void Update() override;
    void LateUpdate() override;

  private:
    void Apply();
};

}  // namespace platform::ar
