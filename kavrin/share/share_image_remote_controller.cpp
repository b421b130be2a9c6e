/*
 * Turns the viewer's gestures into touch messages for the sharer instead of moving a picture here.
 * Each handler first checks that a picture is being shared, drops movement within the threshold,
 * and passes a small JSON object to Send. While enabled, it also asks for the status again
 * whenever the sharing event fires.
 */
#include "kavrin/share/share_image_remote_controller.h"

#include <cmath>

#include "kavrin/core/event_bus.h"
#include "kavrin/core/json_helper.h"
#include "platform/engine/game_object.h"

namespace kavrin {

ViewerControllerMessage* ShareImageRemoteController::controllerMessage() {
    // Looked up on first use and again whenever the cached reference is empty.
    if (!m_controllerMessage) {
        m_controllerMessage = engine::Ref<ViewerControllerMessage>(GetComponent<ViewerControllerMessage>());
    }
    return m_controllerMessage.get();
}

void ShareImageRemoteController::OnEnable() {
    ShareImageControllerBase::OnEnable();
    engine::Ref<ShareImageRemoteController> self(this);
    m_sharingChanged = EventBus::subscribe("ShareingChanged", [self](const std::any&) {
        if (!self) return;
        // A zero-delay Invoke takes the request out of the event's own dispatch; self is tested
        // again because the component may be gone by then.
        self->Invoke(
            [self] {
                if (!self) return;
                if (ViewerControllerMessage* message = self->controllerMessage()) message->GetStatus();
            },
            0.0);
    });
}

void ShareImageRemoteController::OnDisable() {
    // An empty token means that there is no subscription to remove.
    if (!m_sharingChanged.empty()) EventBus::unSubscribe("ShareingChanged", m_sharingChanged);
    m_sharingChanged.clear();
    ShareImageControllerBase::OnDisable();
}

bool ShareImageRemoteController::Sharing() const {
    CameraViewMode* mode = cameraViewModel();
    return mode && mode->IsPictureSharing();
}

void ShareImageRemoteController::Send(const nlohmann::ordered_json& touchData) {
    if (ViewerControllerMessage* message = controllerMessage()) message->RemoteTouchControl(touchData, nullptr);
}

void ShareImageRemoteController::On_Twist(const engine::Gesture& gesture) {
    if (!Sharing() || std::fabs(gesture.twistAngle) <= threshold) return;
    nlohmann::ordered_json touch;
    touch["type"] = static_cast<int32_t>(GestureType::Twist);
    touch["twistAngle"] = json::detail::WriteFloat(gesture.twistAngle);
    Send(touch);
}

void ShareImageRemoteController::On_TouchDown2Fingers(const engine::Gesture& gesture) {
    if (!Sharing()) return;
    const engine::Vector2 d = gesture.deltaPosition;
    // Dropped only if both axes are within the threshold; a purely vertical drag beyond it is
    // still sent, with both components.
    if (std::fabs(d.x) <= threshold && std::fabs(d.y) <= threshold) return;
    nlohmann::ordered_json touch;
    touch["type"] = static_cast<int32_t>(GestureType::TwoFingerDrag);
    touch["deltaPosition"] = JsonHelper::ToJson(d.x, d.y);
    Send(touch);
}

// Sent without a threshold or movement data, since the release itself is the message.
void ShareImageRemoteController::On_TouchUp2Fingers(const engine::Gesture&) {
    if (!Sharing()) return;
    nlohmann::ordered_json touch;
    touch["type"] = static_cast<int32_t>(GestureType::TwoFingerRelease);
    Send(touch);
}

void ShareImageRemoteController::On_Pinch(const engine::Gesture& gesture) {
    // The absolute value lets pinches in both directions through, while the message keeps the
    // sign.
    if (!Sharing() || std::fabs(gesture.deltaPinch) <= threshold) return;
    nlohmann::ordered_json touch;
    touch["type"] = static_cast<int32_t>(GestureType::Pinch);
    touch["deltaPinch"] = json::detail::WriteFloat(gesture.deltaPinch);
    Send(touch);
}

}  // namespace kavrin
