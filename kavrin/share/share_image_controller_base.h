#pragma once
// ShareImageControllerBase: the common base of the picture layer on the
// sharer (ShareImageController, which moves the picture itself) and on the
// viewers (ShareImageRemoteController, which asks the sharer to).
//
// While enabled it listens to the touch-gesture recognizer's two-finger
// gestures (twist, two fingers down and moving, two fingers released, pinch)
// and hands each to the variant's handler, but only when the gesture is not
// over a UI element other than "mainImage" (GestureCounts). The variants
// decide whether a picture is shown.
//
// The share view state is looked up every frame until the camera-mode window
// exists (and again once the window that had it is gone).
//
// Thread rule: main thread only.

#include "kavrin/share/camera_view_mode.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "platform/engine/component.h"
#include "platform/engine/input/gesture.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/image.h"

namespace kavrin {

class ShareImageControllerBase : public engine::Component {
public:
    float mouseZoomSpeed = 15.0f;
    float mouseMoveSpeed = 30.0f;
    // The picture image: enabled exactly while a picture is shown (sharer).
    engine::Ref<engine::Image> shareImg;

    // The camera-mode window's share view state, or null without a window.
    // Valid during the current call only.
    CameraViewMode* cameraViewModel() const;

    // Slot order as the picture layer's contract lists them.
    virtual void On_Twist(const engine::Gesture& gesture) = 0;
    virtual void On_TouchDown2Fingers(const engine::Gesture& gesture) = 0;
    virtual void On_TouchUp2Fingers(const engine::Gesture& gesture) = 0;
    virtual void On_Pinch(const engine::Gesture& gesture) = 0;
    virtual void Offset(float x, float y) = 0;
    virtual void Scale(float speed) = 0;
    virtual void Rotate(float degree) = 0;
    virtual void Close() = 0;

    // A gesture that the picture layer takes: over no UI element, or over the
    // one named "mainImage".
    static bool GestureCounts(const engine::Gesture& gesture);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    mutable engine::Ref<CameraViewModeHolder> m_holder;
    engine::SubscriptionToken m_twist = 0;
    engine::SubscriptionToken m_down2 = 0;
    engine::SubscriptionToken m_drag2 = 0;
    engine::SubscriptionToken m_up2 = 0;
    engine::SubscriptionToken m_pinch = 0;
};

}  // namespace kavrin
