#pragma once
// ArSessionOrigin: places the AR session's space in the engine's world. The
// AR camera (with its ArPoseDriver) is a child of this object, so moving,
// turning or scaling-free re-placing the origin moves the whole tracked
// space; trackables and hit results are turned into world space through it.
// Without an origin, engine world space is session space.
//
// Thread rule: main thread only.

#include "platform/ar/ar_types.h"
#include "platform/engine/component.h"
#include "platform/engine/render/camera.h"

namespace platform::ar {

class ArSessionOrigin : public engine::Component {
  public:
    // The AR camera; by default the first camera among the children.
    engine::Camera* camera() const;
    void SetCamera(engine::Camera* camera) { m_camera = camera; }

    // Session space → engine world space (this object's pose).
    Pose sessionToWorld() const;
    Pose ToWorld(const Pose& sessionPose) const { return sessionToWorld() * sessionPose; }
    Pose ToSession(const Pose& worldPose) const { return sessionToWorld().Inverse() * worldPose; }

    // The session-to-world pose of whatever origin holds `camera` (its
    // parent's world pose), identity when it has none.
    static Pose SessionToWorldOf(const engine::Camera* camera);

  private:
    engine::Ref<engine::Camera> m_camera;
};

}  // namespace platform::ar
