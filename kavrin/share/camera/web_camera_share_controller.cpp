/*
 * Forwards the pause and play calls to the current WebCamera; while there is none, both do
 * nothing.
 */
#include "kavrin/share/camera/web_camera_share_controller.h"

#include "kavrin/share/camera/web_camera.h"

namespace kavrin {

void WebCameraShareController::PauseCamera() {
    if (WebCamera* camera = WebCamera::Instance()) camera->CameraPause();
}

void WebCameraShareController::PlayCamera() {
    if (WebCamera* camera = WebCamera::Instance()) camera->CameraPlay();
}

}  // namespace kavrin
