#pragma once
// FaceCamera: turns its object to face the main camera every frame (after
// the camera moved), upright on the picture, so that a label on a placed mark —
// an arrow's number — reads from wherever the sharer stands.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"

namespace kavrin {

class FaceCamera : public engine::Component {
protected:
    void LateUpdate() override;
};

}  // namespace kavrin
