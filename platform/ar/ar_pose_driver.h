#pragma once
// ArPoseDriver: moves its object (the AR camera) to where the device camera
// is in session space, every frame while a session runs: its local position
// is the camera's position, its local rotation the camera's turned about the
// view axis by the screen's angle (display_transform.h). Put it on a child
// of the ArSessionOrigin (or at the scene root, where world space is session
// space). It keeps the device time and pose it last applied: what the view
// shows, which the device's own "now" may already have passed.
//
// Thread rule: main thread only.

#include "platform/ar/ar_types.h"
#include "platform/engine/component.h"

namespace platform::ar {

class ArPoseDriver : public engine::Component {
  public:
    void Update() override;
    void LateUpdate() override;

    // The device camera's pose (session space) and its picture's time that
    // the object was last moved to; false before the first.
    bool applied() const { return m_applied; }
    double appliedFrameTime() const { return m_frameTime; }
    const Pose& appliedPose() const { return m_pose; }

  private:
    void Apply();

    bool m_applied = false;
    double m_frameTime = 0;
    Pose m_pose;
};

}  // namespace platform::ar
