/*
 * Turns pinches and slider moves into zoom changes of the device camera and writes the ratio the
 * camera reports back to the slider. The slider is looked up at the end of the start routine, and
 * its listener is attached there or in OnEnable. Both kinds of input stamp m_lastZoomTime, which
 * Update compares with the clock to hide the slider. PauseCamera and PlayCamera pass the freeze on
 * to the camera, if there is one.
 */
#include "kavrin/share/camera/nat_device_share_controller.h"

#include "kavrin/share/camera/nat_device_camera.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/gesture_recognizer.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace kavrin {

namespace {
constexpr const char* kSliderPath = "ZoomSlider";
constexpr float kPinchZoomFactor = 0.1f;
}  // namespace

engine::Routine NatDeviceShareController::StartRoutine() {
    co_await ShareController::StartRoutine();
    if (!zoomSlider) {
        if (CameraViewModeHolder* window = CameraViewModeHolder::Find()) {
            engine::Transform* found = window->transform()->Find(kSliderPath);
            // The window may keep its slider inside one of its layouts.
            if (!found) found = window->transform()->FindDeep(kSliderPath);
            if (found) zoomSlider = found->GetComponent<engine::Slider>();
        }
    }
    // The controller can be disabled while the awaited base routine runs; attaching the listener
    // is then left to a later OnEnable.
    if (isActiveAndEnabled()) ListenToSlider();
}

void NatDeviceShareController::OnEnable() {
    ShareController::OnEnable();
    engine::Ref<NatDeviceShareController> self(this);
    m_pinchToken = engine::GestureEvents::OnPinch.Subscribe([self](const engine::Gesture& g) {
        if (self) self->OnPinch(g);
    });
    if (ready()) ListenToSlider();
}

void NatDeviceShareController::OnDisable() {
    ShareController::OnDisable();
    engine::GestureEvents::OnPinch.Unsubscribe(m_pinchToken);
    m_pinchToken = 0;
    StopListeningToSlider();
    if (zoomSlider) zoomSlider->gameObject()->SetActive(false);
}

// m_listenedSlider records which slider carries the listener, so repeated calls from the start
// routine, OnEnable and OnPinch add it once. When zoomSlider has changed, the listener is taken
// off the previous slider first.
void NatDeviceShareController::ListenToSlider() {
    if (!zoomSlider || m_listenedSlider == zoomSlider.get()) return;
    StopListeningToSlider();
    engine::Ref<NatDeviceShareController> self(this);
    m_sliderListener = zoomSlider->onValueChanged().AddListener([self](float value) {
        if (self) self->OnSliderChanged(value);
    });
    m_listenedSlider = zoomSlider;
}

void NatDeviceShareController::StopListeningToSlider() {
    if (m_listenedSlider) m_listenedSlider->onValueChanged().RemoveListener(m_sliderListener);
    m_listenedSlider.reset();
    m_sliderListener = 0;
}

void NatDeviceShareController::ShowSliderValue(float value) {
    if (zoomSlider) zoomSlider->SetValueWithoutNotify(value);
}

void NatDeviceShareController::OnPinch(const engine::Gesture& gesture) {
    if (gesture.isOverGui && (!gesture.pickedUIElement || gesture.pickedUIElement->name() != "mainImage")) return;
    if (CameraViewMode* mode = cameraViewMode()) {
            if (mode->ScreenFrozen() || mode->IsPictureSharing()) return;
    }
    NatDeviceCamera* camera = NatDeviceCamera::Instance();
    if (!camera) return;
    m_lastZoomTime = engine::Time::realtimeSinceStartup();
    // The limits are read only while the slider is hidden, so each reappearance picks up the range
    // of the current camera. A range such as (0, 0) has no width, and the slider then stays
    // hidden.
    if (zoomSlider && !zoomSlider->gameObject()->activeSelf()) {
        const auto [lo, hi] = camera->ZoomRange();
        if (hi - lo > 0) {
            zoomSlider->gameObject()->SetActive(true);
            // The range moves the value (and notifies); that is no user's
            // change, so nobody listens meanwhile.
            StopListeningToSlider();
            zoomSlider->SetMinValue(lo);
            zoomSlider->SetMaxValue(hi);
            ShowSliderValue(camera->ZoomRatio());
            ListenToSlider();
        }
    }
    // A deltaPinch of 50 in a frame of 0.02 s asks for a change of 50 × 0.02 × 0.1 = 0.1, which
    // the camera then clamps to its range.
    const float ratio =
        camera->Zoom(gesture.deltaPinch * static_cast<float>(engine::Time::deltaTime()) * kPinchZoomFactor);
    ShowSliderValue(ratio);
}

void NatDeviceShareController::OnSliderChanged(float value) {
    NatDeviceCamera* camera = NatDeviceCamera::Instance();
    if (!camera) return;
    m_lastZoomTime = engine::Time::realtimeSinceStartup();
    // ZoomTo may answer with another ratio than the one asked for; showing it without notification
    // keeps this handler from triggering itself.
    ShowSliderValue(camera->ZoomTo(value));
}

void NatDeviceShareController::Update() {
    if (zoomSlider && zoomSlider->gameObject()->activeSelf() &&
        engine::Time::realtimeSinceStartup() - m_lastZoomTime > delayTime)
        zoomSlider->gameObject()->SetActive(false);
}

void NatDeviceShareController::PauseCamera() {
    if (NatDeviceCamera* camera = NatDeviceCamera::Instance()) camera->CameraPause();
}

void NatDeviceShareController::PlayCamera() {
    if (NatDeviceCamera* camera = NatDeviceCamera::Instance()) camera->CameraPlay();
}

}  // namespace kavrin
