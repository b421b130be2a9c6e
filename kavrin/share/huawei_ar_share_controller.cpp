/*
 * Answers placement, frame and freeze requests from the current handset AR session. The session is
 * looked up anew for each request and may be null: hit tests then find nothing and the fallbacks
 * of the base class take over. A freeze updates the view state at once, while the session itself
 * is paused or resumed later, in FrozenRoutine.
 */
#include "kavrin/share/huawei_ar_share_controller.h"

#include "platform/ar/handset_ar_session.h"
#include "platform/engine/render/camera.h"

namespace kavrin {
namespace {

std::vector<platform::ar::HandsetArHitResult> HitTest(engine::Vector2 pos) {
    platform::ar::HandsetArSession* session = platform::ar::HandsetArSession::Current();
    if (!session) return {};
    return session->frame().HitTest(pos.x, pos.y);
}

}  // namespace

// Writes the time and the pose only when it returns true; both come from the session's current
// frame.
bool HuaweiARShareController::ShownFrame(double& frameTime, platform::ar::Pose& pose) const {
    platform::ar::HandsetArSession* session = platform::ar::HandsetArSession::Current();
    if (!session || session->frame().trackingState() == platform::ar::HandsetArTrackingState::Stopped) return false;
    frameTime = session->frame().timestamp();
    pose = session->frame().cameraPose();
    return true;
}

engine::Vector3 HuaweiARShareController::GetPointRaycastPos(engine::Vector2 pos, engine::Quaternion& rotation) {
    const auto hits = HitTest(pos);
    engine::Vector3 position;
    if (!hits.empty()) {
        // Session space is the engine's world on the handset engine.
        position = hits[0].hitPose.position;
        rotation = hits[0].hitPose.rotation;
    } else {
        position = FallbackPoint(pos, rotation);
    }
    mousePos = position;
    return position;
}

// Returns viewport coordinates, not a world position, so a hit also needs the view camera for the
// conversion; without either, the fallback answers.
engine::Vector3 HuaweiARShareController::GetLineRaycastPos(engine::Vector2 pos) {
    const auto hits = HitTest(pos);
    engine::Camera* camera = viewCamera();
    if (!hits.empty() && camera) return camera->WorldToViewportPoint(hits[0].hitPose.position);
    return FallbackLinePoint(pos);
}

void HuaweiARShareController::FrozenScreen(bool pause, uint32_t controller) {
    // Only the holder (or anyone, when nobody holds it) changes the freeze.
    if (frozen_controller != 0 && controller != frozen_controller) return;
    // While 7 holds the freeze, a call from 9 returns above; a release by 7 stores 0, and then
    // anyone may freeze.
    frozen_controller = pause ? controller : 0;
    // Ends a routine still waiting for its frame, so that an earlier freeze cannot pause the
    // session after a newer release.
    if (m_frozenRoutine.IsRunning()) StopCoroutine(m_frozenRoutine);
    m_frozenRoutine = StartCoroutine(FrozenRoutine(pause));
    if (CameraViewMode* mode = cameraViewMode()) {
        // The id goes first, so that a listener to ScreenFrozen already reads the new holder.
        mode->SetScreenFrozenId(frozen_controller);
        mode->SetScreenFrozen(pause);
        mode->SetIsFindARPlane(true);
    }
    if (!pause) ClearScreen();
    DestroyTips();
    enableControl = true;
}

engine::Routine HuaweiARShareController::FrozenRoutine(bool pause) {
    co_await engine::WaitForEndOfFrame{};
    platform::ar::HandsetArSession* session = platform::ar::HandsetArSession::Current();
    if (pause) {
        co_await engine::WaitForEndOfFrame{};
        // Looked up again because the session may have changed or gone during the wait.
        session = platform::ar::HandsetArSession::Current();
        if (session) session->Pause();
    } else if (session && session->status() == platform::ar::HandsetArSessionStatus::Paused) {
        session->Resume();
    }
}

}  // namespace kavrin
