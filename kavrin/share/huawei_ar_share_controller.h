#pragma once
// HuaweiARShareController: the sharer's controller on the handset AR engine.
// Placement hit-tests the engine's current frame and takes its first hit,
// whatever kind of trackable it is (falling back to the fixed depth in front
// of the camera); a freeze pauses the engine's session, whose picture then
// stays on its last frame, instead of showing a snapshot. Everything else is
// the ShareController's.
//
// Thread rule: main thread only.

#include "kavrin/share/share_controller.h"

namespace kavrin {

class HuaweiARShareController : public ShareController {
public:
    engine::Vector3 GetPointRaycastPos(engine::Vector2 pos, engine::Quaternion& rotation) override;
    engine::Vector3 GetLineRaycastPos(engine::Vector2 pos) override;
    void FrozenScreen(bool pause, uint32_t controller) override;

protected:
    engine::Routine FrozenRoutine(bool pause) override;
    // The engine's current frame, whose pose the camera holds.
    bool ShownFrame(double& frameTime, platform::ar::Pose& pose) const override;
};

}  // namespace kavrin
