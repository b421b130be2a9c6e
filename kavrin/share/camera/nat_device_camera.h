#pragma once
// NatDeviceCamera: the device camera of the plain-camera sharer.
//
// When it starts it asks for the camera permission, queries the camera
// devices, starts the first one at its default preview resolution and shows
// the preview texture on `previewPanel` (its aspect ratio kept by
// `previewAspectFitter`). Without the permission it logs "User did not grant
// camera permissions" and the preview stays empty. The operations below may
// be bound to UI controls of the camera-mode template; the sharer's
// controller pauses and plays the camera around a freeze.
//
// Zoom operations answer 1 (the range (0, 0)) when the current device is
// not a camera. The device camera stops when the component is destroyed.
//
// Asynchronous operations (start, play, switch, capture) run as routines of
// this component or as tasks; they resume on the main thread. Thread rule:
// main thread only.

#include <memory>
#include <utility>

#include "platform/camera/media_device.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/task.h"

namespace engine {
class AspectRatioFitter;
class RawImage;
class RectTransform;
struct PointerEventData;
}  // namespace engine

namespace kavrin {

class NatDeviceCamera : public engine::Component {
public:
    NatDeviceCamera();
    ~NatDeviceCamera() override;

    // The started camera component, or null.
    static NatDeviceCamera* Instance();

    // Raw image showing the preview; the raw image on this object when unset.
    engine::Ref<engine::RawImage> previewPanel;
    // Keeps the preview's aspect ratio; the fitter on the preview's object
    // when unset.
    engine::Ref<engine::AspectRatioFitter> previewAspectFitter;
    // The camera devices; its current device is the active camera. Null until
    // the permission was granted.
    std::unique_ptr<platform::camera::MediaDeviceQuery> query;

    // Stops the current camera device if it runs (its last picture stays).
    void CameraPause();
    // Starts the current device if it does not run, then shows its preview
    // with its aspect ratio (when the first picture arrives).
    void CameraPlay();

    // Moves the zoom ratio by `delta`, clamped to the range; returns the
    // ratio the device reports.
    float Zoom(float delta);
    // Sets the ratio to `ratio` (when it differs); returns the reported one.
    float ZoomTo(float ratio);
    // (min, max) of the current device; (0, 0) without a camera device.
    std::pair<float, float> ZoomRange() const;
    float ZoomRatio() const;

    // A still photo of the current camera device; completes with null when
    // there is none.
    engine::Task<std::shared_ptr<engine::Texture2D>> CapturePhoto();
    // With two or more devices: stops the current one, moves to the next,
    // starts it and shows its preview. Nothing with fewer.
    void SwitchCamera();
    // Sets the focus point to the press position, normalized to `pressed`'s
    // rectangle (origin bottom-left); nothing when the press lies outside it
    // or there is no camera device. `pressed` defaults to the preview's.
    void FocusCamera(const engine::PointerEventData& press, engine::RectTransform* pressed = nullptr);

    // The active camera device, or null.
    platform::camera::CameraDevice* cameraDevice() const;
    // Whether the start routine has shown a preview.
    bool previewShown() const { return m_previewShown; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    engine::Routine StartCamera();
    engine::Routine PlayRoutine();
    engine::Routine SwitchRoutine();
    // Shows `texture` on the preview with its aspect ratio.
    void ShowPreview(const std::shared_ptr<engine::Texture2D>& texture);

    bool m_previewShown = false;
    engine::Coroutine m_switch;
};

}  // namespace kavrin
