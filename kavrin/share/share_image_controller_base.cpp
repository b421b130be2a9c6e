/*
 * Routes the recognizer's two-finger gestures to the variant's virtual handlers between OnEnable
 * and OnDisable, passing each through GestureCounts first. The subscription tokens link the two
 * calls. The camera-mode holder is cached and looked up again whenever the cached one stops being
 * usable.
 */
#include "kavrin/share/share_image_controller_base.h"

#include "platform/engine/game_object.h"
#include "platform/engine/input/gesture_recognizer.h"

namespace kavrin {

CameraViewMode* ShareImageControllerBase::cameraViewModel() const {
    // A holder that is disabled or has lost its view mode is looked up again just like a missing
    // one.
    if (!m_holder || !m_holder->cameraViewMode() || !m_holder->isActiveAndEnabled()) {
        m_holder = engine::Ref<CameraViewModeHolder>(CameraViewModeHolder::Find());
    }
    return m_holder ? m_holder->cameraViewMode() : nullptr;
}

bool ShareImageControllerBase::GestureCounts(const engine::Gesture& gesture) {
    if (!gesture.isOverGui || !gesture.pickedUIElement) return true;
    return gesture.pickedUIElement->name() == "mainImage";
}

void ShareImageControllerBase::OnEnable() {
    engine::Ref<ShareImageControllerBase> self(this);
    auto route = [self](void (ShareImageControllerBase::*handler)(const engine::Gesture&)) {
        return [self, handler](const engine::Gesture& g) {
            // Calling through the member pointer dispatches virtually, so the subclass's override
            // runs.
            if (self && GestureCounts(g)) ((*self.get()).*handler)(g);
        };
    };
    m_twist = engine::GestureEvents::OnTwist.Subscribe(route(&ShareImageControllerBase::On_Twist));
    m_down2 = engine::GestureEvents::OnTouchStart2Fingers.Subscribe(route(&ShareImageControllerBase::On_TouchDown2Fingers));
    // Dragging shares the handler of the first touch, so On_TouchDown2Fingers also receives the
    // movement.
    m_drag2 = engine::GestureEvents::OnDrag2Fingers.Subscribe(route(&ShareImageControllerBase::On_TouchDown2Fingers));
    m_up2 = engine::GestureEvents::OnTouchUp2Fingers.Subscribe(route(&ShareImageControllerBase::On_TouchUp2Fingers));
    m_pinch = engine::GestureEvents::OnPinch.Subscribe(route(&ShareImageControllerBase::On_Pinch));
}

void ShareImageControllerBase::OnDisable() {
    engine::GestureEvents::OnTwist.Unsubscribe(m_twist);
    engine::GestureEvents::OnTouchStart2Fingers.Unsubscribe(m_down2);
    engine::GestureEvents::OnDrag2Fingers.Unsubscribe(m_drag2);
    engine::GestureEvents::OnTouchUp2Fingers.Unsubscribe(m_up2);
    engine::GestureEvents::OnPinch.Unsubscribe(m_pinch);
    m_twist = m_down2 = m_drag2 = m_up2 = m_pinch = 0;
}

// Called only for its side effect of refreshing m_holder.
void ShareImageControllerBase::Update() { cameraViewModel(); }

}  // namespace kavrin
