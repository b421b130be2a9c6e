/*
 * Opens a camera once the user has authorized it and shows its picture upright on a raw image.
 * Start runs the authorization routine, which fills webCamDevices and picks a device; StartCamera
 * then launches StartDevice, which creates the texture and puts it on the image after a short
 * wait. While a texture exists, Update refreshes the aspect ratio and orientation. isPlaying holds
 * the wanted state, whereas IsPlaying() asks the texture.
 */
#include "kavrin/share/camera/web_camera.h"

#include <algorithm>

#include "kavrin/core/config.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/aspect_ratio_fitter.h"
#include "platform/engine/ui/raw_image.h"

namespace kavrin {

using platform::camera::WebCamAuthorization;
using platform::camera::WebCamDevice;
using platform::camera::WebCamTexture;

namespace {

constexpr int kRequestedFps = 30;
constexpr double kShowDelay = 0.2;

engine::Ref<WebCamera>& InstanceRef() {
    static engine::Ref<WebCamera> instance;
    return instance;
}

// Hands Statics a callback that empties the instance reference, since a function-local static
// otherwise keeps its value for the life of the process.
const bool kRegistered = engine::Statics::Register("kavrin.WebCamera", [] { InstanceRef().reset(); });

}  // namespace

WebCamera::WebCamera() = default;
WebCamera::~WebCamera() = default;

WebCamera* WebCamera::Instance() { return InstanceRef().get(); }

void WebCamera::Awake() {
    (void)kRegistered;
    InstanceRef() = engine::Ref<WebCamera>(this);
    if (!videoImg) videoImg = GetComponent<engine::RawImage>();
    if (!fit) fit = GetComponent<engine::AspectRatioFitter>();
}

void WebCamera::Start() { StartCoroutine(StartRoutine()); }

engine::Routine WebCamera::StartRoutine() {
    const bool granted = co_await WebCamAuthorization::RequestUserAuthorization();
    if (!granted) {
        engine::Debug::LogWarning("Camera authorization refused: the camera picture stays empty");
        co_return;
    }
    webCamDevices = WebCamTexture::devices();
    if (webCamDevices.empty()) co_return;
    // Handsets start with the back camera; elsewhere the first camera is the
    // one in front of the user.
    if (engine::Application::platform() == engine::RuntimePlatform::Android) {
        StartCamera(false);
    } else {
        // The argument type selects the overload: the int 0 is an index into webCamDevices, while
        // false above asks for a facing.
        StartCamera(0);
    }
}

// With the devices {front, back}, false matches the second entry, and the iterator difference 1
// becomes the index.
void WebCamera::StartCamera(bool useFrontFacing) {
    auto it = std::find_if(webCamDevices.begin(), webCamDevices.end(),
                           [&](const WebCamDevice& d) { return d.isFrontFacing == useFrontFacing; });
    if (it == webCamDevices.end()) return;
    StartCamera(static_cast<int>(it - webCamDevices.begin()));
}

void WebCamera::StartCamera(int index) {
    if (index < 0 || index >= static_cast<int>(webCamDevices.size())) return;
    // A start still waiting to show its picture is dropped, so the two do not run side by side;
    // StartDevice itself stops the earlier texture.
    if (m_starting.IsRunning()) StopCoroutine(m_starting);
    m_starting = StartCoroutine(StartDevice(webCamDevices[static_cast<size_t>(index)]));
}

// The device is taken by value because the routine suspends, and a reference into webCamDevices
// would dangle if the list were replaced meanwhile.
engine::Routine WebCamera::StartDevice(WebCamDevice device) {
    if (camTexture) camTexture->Stop();
    camTexture = WebCamTexture::Create(device.name, Config::WebCameraWidth, Config::WebCameraHeight, kRequestedFps);
    camTexture->Play();
    isPlaying = true;
    camDevice = device;
    co_await engine::WaitForSeconds{kShowDelay};
    if (!camTexture) co_return;
    if (videoImg) {
        videoImg->SetTexture(camTexture);
        videoImg->SetColor(engine::Color::white);  // the image may start dark, as an empty view
    }
    // The height check avoids a division by zero; a picture of 1280 × 720 gives a ratio of 1.78.
    if (fit && camTexture->height() > 0)
        fit->SetAspectRatio(static_cast<float>(camTexture->width()) / static_cast<float>(camTexture->height()));
}

void WebCamera::StopCamera() {
    if (m_starting.IsRunning()) StopCoroutine(m_starting);
    if (camTexture) camTexture->Stop();
    camTexture.reset();
    isPlaying = false;
    if (videoImg) videoImg->SetTexture(nullptr);
}

void WebCamera::CameraPause() {
    if (camTexture) camTexture->Pause();
    isPlaying = false;
}

// Resumes an existing texture only: after StopCamera there is none, and StartCamera has to create
// a new one.
void WebCamera::CameraPlay() {
    if (!camTexture) return;
    camTexture->Play();
    isPlaying = true;
}

bool WebCamera::IsPlaying() const { return camTexture && camTexture->isPlaying(); }

void WebCamera::ApplyDisplayRule(engine::Transform& image, bool verticallyMirrored, int rotationAngle) {
    image.SetLocalScale(verticallyMirrored ? engine::Vector3(1, -1, 1) : engine::Vector3(1, 1, 1));
    // A reported angle of 90 degrees becomes −90 about z, which cancels the rotation.
    image.SetLocalRotation(engine::Quaternion::Euler(0, 0, -static_cast<float>(rotationAngle)));
}

void WebCamera::Update() {
    if (!camTexture) return;
    if (fit && camTexture->height() > 0)
        fit->SetAspectRatio(static_cast<float>(camTexture->width()) / static_cast<float>(camTexture->height()));
    if (videoImg)
        ApplyDisplayRule(*videoImg->transform(), camTexture->videoVerticallyMirrored(),
                         camTexture->videoRotationAngle());
}

void WebCamera::OnDisable() { StopCamera(); }

void WebCamera::OnDestroy() {
    StopCamera();
    // Another WebCamera may have taken over the reference in its Awake, so it is cleared only when
    // it still points here.
    if (InstanceRef().get() == this) InstanceRef().reset();
}

// isPlaying being false while a texture exists marks a camera paused by CameraPause, because
// StopCamera drops the texture as well.
void WebCamera::OnApplicationPause(bool paused) {
    // Back from the background a frozen share must stay frozen.
    if (!paused && !isPlaying && camTexture) camTexture->Pause();
}

}  // namespace kavrin
