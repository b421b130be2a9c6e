/*
 * Freezes and releases the shared camera picture in two stages. FrozenScreen decides at once who
 * holds the freeze and updates the view state, and FrozenRoutine then does the picture work at the
 * end of the frame. The holder's id in frozen_controller links successive requests, with 0 meaning
 * that nobody holds it.
 */
#include "kavrin/share/camera/camera_share_controller.h"

#include "platform/engine/game_object.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/render/sprite.h"

namespace kavrin {

engine::Image* CameraShareController::frozenImage() const {
    return frozenQuad ? frozenQuad->GetComponent<engine::Image>() : nullptr;
}

void CameraShareController::FrozenScreen(bool pause, uint32_t controller) {
    // With 7 holding, a request from 9 stops here, while 7 may pause again or release; with 0
    // stored, anyone gets through.
    if (frozen_controller != 0 && controller != frozen_controller) {
        ShowFrozenByOther(frozen_controller);
        return;
    }
    frozen_controller = pause ? controller : 0;
    // The snapshot shows the camera picture alone; the marks lie over it.
    // (A release shows them again at once, also when it cuts a pause short.)
    if (markRoot) markRoot->gameObject()->SetActive(!pause);
    // A release that follows a pause quickly must stop the pending routine, or that routine would
    // still pause the camera after the release.
    if (m_frozenRoutine.IsRunning()) StopCoroutine(m_frozenRoutine);
    m_frozenRoutine = StartCoroutine(FrozenRoutine(pause));
    if (CameraViewMode* mode = cameraViewMode()) {
        mode->SetScreenFrozenId(frozen_controller);
        mode->SetScreenFrozen(pause);
    }
    enableControl = pause;
    if (!pause) ClearScreen();
}

engine::Routine CameraShareController::FrozenRoutine(bool pause) {
    co_await engine::WaitForEndOfFrame{};
    if (pause) {
        std::shared_ptr<engine::Texture2D> snapshot = GetCameraRenderTexture();
        engine::Image* image = frozenImage();
        if (image && snapshot) {
            image->SetSprite(engine::Sprite::Create(
                snapshot,
                engine::Rect(0, 0, static_cast<float>(snapshot->width()), static_cast<float>(snapshot->height())),
                engine::Vector2(0, 0)));
        }
        if (markRoot) markRoot->gameObject()->SetActive(true);
        co_await engine::WaitForEndOfFrame{};
        // Reached even when no snapshot or image was available, so the camera stops in that case
        // too.
        PauseCamera();
        if (frozenQuad) frozenQuad->SetActive(true);
    } else {
        PlayCamera();
        if (frozenQuad) frozenQuad->SetActive(false);
    }
}

}  // namespace kavrin
