/*
 * Runs a device camera and shows its live picture on a raw image. Start launches a routine that
 * asks for permission, builds the device query, starts the current device and passes its texture
 * to ShowPreview; resuming and switching end in ShowPreview too. The other calls reach the
 * hardware through cameraDevice(), which is null until permission is granted and a camera is
 * found, and they then do nothing or return a neutral value.
 */
#include "kavrin/share/camera/nat_device_camera.h"

#include <fmt/format.h>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/aspect_ratio_fitter.h"
#include "platform/engine/ui/pointer_events.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/rect_transform_utility.h"

namespace kavrin {

using platform::camera::CameraDevice;
using platform::camera::MediaDeviceQuery;
using platform::camera::PermissionStatus;

namespace {

// A function-local static is constructed on first use, so it is ready no matter in which order the
// files' globals are initialised.
engine::Ref<NatDeviceCamera>& InstanceRef() {
    static engine::Ref<NatDeviceCamera> instance;
    return instance;
}

const bool kRegistered = engine::Statics::Register("kavrin.NatDeviceCamera", [] { InstanceRef().reset(); });

}  // namespace

NatDeviceCamera::NatDeviceCamera() = default;
NatDeviceCamera::~NatDeviceCamera() = default;

NatDeviceCamera* NatDeviceCamera::Instance() { return InstanceRef().get(); }

// References assigned beforehand are kept. The fitter is looked for on the panel's object, which
// need not be this one.
void NatDeviceCamera::Awake() {
    if (!previewPanel) previewPanel = GetComponent<engine::RawImage>();
    if (!previewAspectFitter && previewPanel)
        previewAspectFitter = previewPanel->GetComponent<engine::AspectRatioFitter>();
}

void NatDeviceCamera::Start() {
    (void)kRegistered;
    InstanceRef() = engine::Ref<NatDeviceCamera>(this);
    StartCoroutine(StartCamera());
}

void NatDeviceCamera::OnDestroy() {
    // Others may share ownership of the device, so dropping the query would not be sure to stop
    // it.
    if (CameraDevice* device = cameraDevice()) device->StopRunning();
    // A camera started later may have taken over the instance, and its entry must survive the end
    // of this one.
    if (InstanceRef().get() == this) InstanceRef().reset();
}

CameraDevice* NatDeviceCamera::cameraDevice() const {
    if (!query) return nullptr;
    // Looked up anew on each call, since Advance changes the current device. The cast gives null
    // for an empty entry or a device that is not a camera.
    return dynamic_cast<CameraDevice*>(query->current().get());
}

engine::Routine NatDeviceCamera::StartCamera() {
    const PermissionStatus status = co_await MediaDeviceQuery::RequestCameraPermission();
    if (status != PermissionStatus::Authorized) {
        engine::Debug::LogError("User did not grant camera permissions");
        co_return;
    }
    // Created only after the grant, so an empty query also means that the camera may not be used
    // yet.
    query = std::make_unique<MediaDeviceQuery>(MediaDeviceQuery::Criteria::Cameras);
    CameraDevice* device = cameraDevice();
    if (!device) {
        engine::Debug::LogWarning("No camera device: the preview stays empty");
        co_return;
    }
    // The device keeps its default preview resolution (its first one).
    std::shared_ptr<engine::Texture2D> texture = co_await device->StartRunning();
    if (!texture) co_return;
    engine::Debug::Log(
        fmt::format("Started camera preview with resolution {0}x{1}", texture->width(), texture->height()));
    ShowPreview(texture);
    // The colour is multiplied with the texture, so the picture would stay invisible under the
    // initial black.
    if (previewPanel) previewPanel->SetColor(engine::Color::white);
}

void NatDeviceCamera::ShowPreview(const std::shared_ptr<engine::Texture2D>& texture) {
    if (!texture) return;
    if (previewPanel) previewPanel->SetTexture(texture);
    // A 120 × 160 texture gives 0.75. The height check keeps the division from running on zero.
    if (previewAspectFitter && texture->height() > 0)
        previewAspectFitter->SetAspectRatio(static_cast<float>(texture->width()) /
                                            static_cast<float>(texture->height()));
    m_previewShown = true;
}

void NatDeviceCamera::CameraPause() {
    CameraDevice* device = cameraDevice();
    if (device && device->running()) device->StopRunning();
}

void NatDeviceCamera::CameraPlay() {
    if (!cameraDevice()) return;
    StartCoroutine(PlayRoutine());
}

engine::Routine NatDeviceCamera::PlayRoutine() {
    CameraDevice* device = cameraDevice();
    if (!device) co_return;
    std::shared_ptr<engine::Texture2D> texture;
    // A camera that is already running is not started again; its present texture is simply shown
    // once more.
    if (device->running() && device->previewTexture()) {
        texture = device->previewTexture();
    } else {
        texture = co_await device->StartRunning();
    }
    ShowPreview(texture);
}

float NatDeviceCamera::Zoom(float delta) {
    CameraDevice* device = cameraDevice();
    if (!device) return 1.0f;
    const float r = device->zoomRatio();
    const auto [lo, hi] = device->zoomRange();
    float target;
    if (delta < 0) {
        // The sum is held at the end of the range it moves towards. With a range of 1 to 5, 4.5 −
        // 10 = −5.5 becomes 1, and 1.5 + 10 = 11.5 becomes 5.
        target = lo >= r + delta ? lo : r + delta;
    } else {
        target = hi <= r + delta ? hi : r + delta;
    }
    device->SetZoomRatio(target);
    // Read back from the device, so the caller gets the ratio in force and not the one requested.
    return device->zoomRatio();
}

float NatDeviceCamera::ZoomTo(float ratio) {
    CameraDevice* device = cameraDevice();
    if (!device) return 1.0f;
    if (device->zoomRatio() != ratio) device->SetZoomRatio(ratio);
    return device->zoomRatio();
}

std::pair<float, float> NatDeviceCamera::ZoomRange() const {
    CameraDevice* device = cameraDevice();
    if (!device) return {0.0f, 0.0f};
    return device->zoomRange();
}

float NatDeviceCamera::ZoomRatio() const {
    CameraDevice* device = cameraDevice();
    return device ? device->zoomRatio() : 1.0f;
}

engine::Task<std::shared_ptr<engine::Texture2D>> NatDeviceCamera::CapturePhoto() {
    CameraDevice* device = cameraDevice();
    if (!device) return engine::Task<std::shared_ptr<engine::Texture2D>>::FromResult(nullptr);
    return device->CapturePhoto();
}

void NatDeviceCamera::SwitchCamera() {
    // A second request during a switch is dropped, because two overlapping routines would advance
    // the query twice.
    if (!query || query->count() < 2 || m_switch.IsRunning()) return;
    m_switch = StartCoroutine(SwitchRoutine());
}

engine::Routine NatDeviceCamera::SwitchRoutine() {
    // Must come before Advance, after which cameraDevice() no longer leads to the old camera.
    if (CameraDevice* current = cameraDevice()) current->StopRunning();
    query->Advance();
    CameraDevice* next = cameraDevice();
    if (!next) co_return;
    std::shared_ptr<engine::Texture2D> texture = co_await next->StartRunning();
    ShowPreview(texture);
}

void NatDeviceCamera::FocusCamera(const engine::PointerEventData& press, engine::RectTransform* pressed) {
    CameraDevice* device = cameraDevice();
    if (!device || !device->focusPointSupported()) return;
    if (!pressed && previewPanel) pressed = previewPanel->rectTransform();
    if (!pressed) return;
    const engine::Camera* eventCamera = press.pressEventCamera;
    if (!engine::RectTransformUtility::RectangleContainsScreenPoint(pressed, press.position, eventCamera)) return;
    engine::Vector2 local;
    if (!engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(pressed, press.position, eventCamera,
                                                                          &local))
        return;
    // Measured in the rectangle's own plane, so a turned or scaled preview
    // focuses where it was pressed.
    const engine::Rect r = pressed->rect();
    if (r.width <= 0 || r.height <= 0) return;
    // The local point is measured from the pivot and r.x is the left edge relative to it, so the
    // difference is the distance from that edge. With a centred pivot and a width of 80, a local x
    // of 20 gives (20 + 40) / 80 = 0.75.
    device->SetFocusPoint({(local.x - r.x) / r.width, (local.y - r.y) / r.height});
}

}  // namespace kavrin
