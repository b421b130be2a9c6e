#pragma once
// CameraShareController: what the plain-camera sharer controllers (device
// camera, editor camera) have in common: the camera variant of the freeze.
//
// In plain-camera sharing 3D marks and strokes can only be placed on a
// frozen picture, so `enableControl` follows the freeze. A freeze request
// from another member while someone holds it shows "已被" + the holder's
// nickname + "冻屏" (when the holder is a member) and changes nothing. An
// accepted request sets `frozen_controller` (the requester when pausing, 0
// when releasing), starts the freeze routine, sets ScreenFrozenId and then
// ScreenFrozen on the share view state, sets enableControl = pause and
// clears the marks when releasing.
//
// The routine, at the end of the frame: pausing takes the snapshot of the
// render target (marks hidden for it), shows it as the sprite of the frozen
// view's image (`frozenQuad`'s Image, whole texture, pivot at its lower-left
// corner), shows the marks again and, at the end of the next frame, pauses
// the camera and shows the frozen view; releasing plays the camera and
// hides the frozen view.
//
// Variants say how their camera pauses and plays. Thread rule: main thread
// only.

#include <cstdint>

#include "kavrin/share/share_controller.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/image.h"

namespace kavrin {

class CameraShareController : public ShareController {
public:
    void FrozenScreen(bool pause, uint32_t controller) override;

    // The image of the frozen view: frozenQuad's Image.
    engine::Image* frozenImage() const;

protected:
    engine::Routine FrozenRoutine(bool pause) override;
    // Stops the camera picture on the frozen frame, and starts it again.
    virtual void PauseCamera() = 0;
    virtual void PlayCamera() = 0;
};

}  // namespace kavrin
