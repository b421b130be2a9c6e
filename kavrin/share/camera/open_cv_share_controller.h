#pragma once
// OpenCVShareController: the sharer's controller of the optional
// computer-vision camera source (the meeting state never picks it by
// itself). The picture comes through the camera-to-image adapter
// `webCamTexture`, which the freeze pauses and plays.
//
// Its freeze follows the camera variants (CameraShareController) with two
// differences: a request refused because another member holds the freeze
// shows nothing, and only ScreenFrozen is set on the share view state (not
// ScreenFrozenId).
//
// Thread rule: main thread only.

#include "kavrin/share/camera/camera_share_controller.h"
#include "kavrin/share/camera/web_cam_texture_to_mat.h"
#include "platform/engine/object.h"

namespace kavrin {

class OpenCVShareController : public CameraShareController {
public:
    engine::Ref<WebCamTextureToMat> webCamTexture;

    void FrozenScreen(bool pause, uint32_t controller) override;

protected:
    void PauseCamera() override;
    void PlayCamera() override;
};

}  // namespace kavrin
