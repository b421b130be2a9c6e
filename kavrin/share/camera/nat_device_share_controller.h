#pragma once
// NatDeviceShareController: the sharer's controller when the device camera
// is shared (no AR).
//
// Besides the camera freeze (CameraShareController) it zooms the device
// camera (NatDeviceCamera::Instance()): a pinch on the shared view (not over
// another UI element, not while frozen or while a picture is shared) zooms
// by deltaPinch × frame time × 0.1; the slider "ZoomSlider" of the
// camera-mode window shows the zoom range and the device's ratio and sets
// the ratio when the user moves it. The slider appears with the first pinch
// (when the camera has a zoom range) and hides once `delayTime` seconds of
// real time have passed since the last pinch or slider change, and when the
// controller is disabled.
//
// Thread rule: main thread only.

#include "kavrin/share/camera/camera_share_controller.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/slider.h"

namespace kavrin {

class NatDeviceShareController : public CameraShareController {
public:
    // Found under the camera-mode window at the end of the start routine.
    engine::Ref<engine::Slider> zoomSlider;
    float delayTime = 2.0f;  // seconds

    // Seconds since start-up (real time) of the last pinch or slider change.
    double lastZoomTime() const { return m_lastZoomTime; }

protected:
    engine::Routine StartRoutine() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void PauseCamera() override;
    void PlayCamera() override;

private:
    void OnPinch(const engine::Gesture& gesture);
    void OnSliderChanged(float value);
    void ListenToSlider();
    void StopListeningToSlider();
    void ShowSliderValue(float value);

    double m_lastZoomTime = 0.0;
    engine::SubscriptionToken m_pinchToken = 0;
    uint64_t m_sliderListener = 0;
    engine::Ref<engine::Slider> m_listenedSlider;
};

}  // namespace kavrin
