#pragma once
// WebCameraShareController: the sharer's controller when the editor's
// camera is shared (no AR). Its freeze pauses and plays WebCamera::Instance()
// (CameraShareController).
//
// Thread rule: main thread only.

#include "kavrin/share/camera/camera_share_controller.h"

namespace kavrin {

class WebCameraShareController : public CameraShareController {
protected:
    void PauseCamera() override;
    void PlayCamera() override;
};

}  // namespace kavrin
