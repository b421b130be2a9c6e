/*
 * Turns plane detection into the overlay's two states. OnEnable resets to the search state and
 * listens to camera frames and, unless the tips are already hidden, to the placement event, while
 * Update polls the handset engine when huaweiSession is set. Both paths end in SurfaceFound, which
 * can run on many frames in a row, so its steps bear repeating. HideTips sets isHide, which later
 * calls consult so that the tip text stays away.
 */
#include "kavrin/share/ar_tips_ui.h"

#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/share/huawei_ar_session_manager.h"
#include "kavrin/share/share_controller.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"

namespace kavrin {

void ARTipsUI::OnEnable() {
    m_state = kFindAPlane;
    if (engine::RawImage* hint = videoRawImg.get()) {
        hint->gameObject()->SetActive(true);
        hint->SetEnabled(false);
    }
    engine::Ref<ARTipsUI> self(this);
    if (platform::ar::ArCameraManager* manager = cameraManager.get()) {
        // The callback holds a Ref and tests it on every frame rather than using `this`, so a
        // frame arriving when the Ref is empty does nothing.
        m_frameToken = manager->frameReceived.Subscribe([self](const platform::ar::ArCameraFrameEventArgs&) {
            ARTipsUI* tips = self.get();
            if (tips && tips->planeManager && tips->planeManager->trackablesCount() > 0) tips->SurfaceFound();
        });
    }
    if (!isHide) {
        m_placedToken = ShareController::AddOnPlacedObject([self] {
            if (ARTipsUI* tips = self.get()) tips->HideTips();
        });
        if (engine::Text* text = tipText.get()) {
            text->SetText("左右移动，找到地面");
            text->gameObject()->SetActive(true);
        }
    }
}

void ARTipsUI::Update() {
    if (!huaweiSession) return;
    platform::ar::HandsetArSession* session = platform::ar::HandsetArSession::Current();
    m_huaweiPlanes = session ? session->GetAllPlanes() : std::vector<platform::ar::HandsetArPlane>{};
    if (!m_huaweiPlanes.empty()) SurfaceFound();
}

void ARTipsUI::SurfaceFound() {
    m_state = kTapToPlace;
    if (engine::Text* text = tipText.get(); text && !isHide) text->SetText("点击屏幕，放置物体");
    if (auto* controller = engine::FindObjectOfType<ShareController>()) controller->enableControl = true;
    // Without this guard, the next frame with planes would put the mark type back to Arrow over
    // whatever the sharer had chosen since.
    if (CameraViewMode* mode = CameraViewModeHolder::FindViewMode(); mode && !mode->IsFindARPlane()) {
        mode->SetIsFindARPlane(true);
        mode->SetMarkType(MarkType::Arrow);
    }
}

void ARTipsUI::HideTips() {
    isHide = true;
    if (m_placedToken) ShareController::RemoveOnPlacedObject(m_placedToken);
    // Zero means "not subscribed"; resetting it keeps a later Unsubscribe from removing the same
    // token twice.
    m_placedToken = 0;
    if (engine::RawImage* hint = videoRawImg.get()) hint->gameObject()->SetActive(false);
    if (engine::Text* text = tipText.get()) text->gameObject()->SetActive(false);
}

void ARTipsUI::Unsubscribe() {
    if (m_frameToken && cameraManager) cameraManager->frameReceived.Unsubscribe(m_frameToken);
    m_frameToken = 0;
    if (m_placedToken) ShareController::RemoveOnPlacedObject(m_placedToken);
    m_placedToken = 0;
}

void ARTipsUI::OnDisable() { Unsubscribe(); }

}  // namespace kavrin
