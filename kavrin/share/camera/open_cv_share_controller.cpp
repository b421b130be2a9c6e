/*
 * Freezes and resumes the picture of a computer-vision camera source, with one member holding the
 * freeze at a time.
 */
#include "kavrin/share/camera/open_cv_share_controller.h"

#include "platform/engine/game_object.h"

namespace kavrin {

void OpenCVShareController::FrozenScreen(bool pause, uint32_t controller) {
    // While member 7 holds the freeze, a request from 9 ends here; a release by 7 sets the holder
    // back to 0.
    if (frozen_controller != 0 && controller != frozen_controller) return;
    frozen_controller = pause ? controller : 0;
    if (markRoot) markRoot->gameObject()->SetActive(!pause);
    if (m_frozenRoutine.IsRunning()) StopCoroutine(m_frozenRoutine);
    m_frozenRoutine = StartCoroutine(FrozenRoutine(pause));
    if (CameraViewMode* mode = cameraViewMode()) mode->SetScreenFrozen(pause);
    enableControl = pause;
    if (!pause) ClearScreen();
}

void OpenCVShareController::PauseCamera() {
    if (webCamTexture) webCamTexture->Pause();
}

void OpenCVShareController::PlayCamera() {
    if (webCamTexture) webCamTexture->Play();
}

}  // namespace kavrin
