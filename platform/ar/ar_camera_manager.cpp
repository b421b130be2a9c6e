/*
 * Gives access to the AR device's camera: its configurations, intrinsics, latest image and display
 * transform. The queries go through ArDevice::Current() and the chosen configuration, and those
 * for intrinsics and images fail while the session is not running. Update drives the device and
 * announces each new frame through frameReceived.
 */
#include "platform/ar/ar_camera_manager.h"

#include <algorithm>

#include "platform/ar/ar_device.h"
#include "platform/ar/ar_session.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/screen.h"

namespace platform::ar {

// Also false while this component is disabled or its object inactive, even if the device itself is
// running.
bool ArCameraManager::subsystemRunning() const {
    const auto device = ArDevice::Current();
    return isActiveAndEnabled() && device && device->run() == ArSessionRun::Running;
}

std::vector<CameraConfiguration> ArCameraManager::GetConfigurations() const {
    const auto device = ArDevice::Current();
    if (!device || !device->SupportsArFramework())
        return {};
    return device->configurations();
}

// A configuration set explicitly wins; otherwise the first one the device offers is used. With no
// device or no AR support, and none set, the result is empty.
std::optional<CameraConfiguration> ArCameraManager::currentConfiguration() const {
    if (m_configuration)
        return m_configuration;
    const auto configs = GetConfigurations();
    if (configs.empty())
        return std::nullopt;
    return configs.front();
}

bool ArCameraManager::SetCurrentConfiguration(const CameraConfiguration& configuration) {
    const auto configs = GetConfigurations();
    // Only a configuration the device offers right now is accepted; a refused one leaves the
    // earlier choice in place.
    if (std::find(configs.begin(), configs.end(), configuration) == configs.end()) {
        engine::Debug::LogError("ArCameraManager: the camera offers no configuration " +
                                std::to_string(configuration.width) + "x" +
                                std::to_string(configuration.height));
        return false;
    }
    m_configuration = configuration;
    return true;
}

bool ArCameraManager::TryGetIntrinsics(CameraIntrinsics& intrinsics) const {
    const auto config = currentConfiguration();
    if (!subsystemRunning() || !config)
        return false;
    // subsystemRunning() is true only with a current device, so that test has to come before this
    // dereference.
    intrinsics = ArDevice::Current()->IntrinsicsFor(*config);
    return true;
}

bool ArCameraManager::TryAcquireLatestCpuImage(CpuImage& image) const {
    const auto config = currentConfiguration();
    if (!subsystemRunning() || !config)
        return false;
    auto picture = ArDevice::Current()->LatestImage(*config);
    if (!picture)
        return false;
    // Assigned only on success, so on a false return the caller's image is unchanged.
    image = CpuImage(std::move(picture));
    return true;
}

float ArCameraManager::nearClipPlane() const {
    const auto* cam = GetComponent<engine::Camera>();
    return cam ? cam->nearClipPlane() : 0.1f;
}

float ArCameraManager::farClipPlane() const {
    const auto* cam = GetComponent<engine::Camera>();
    return cam ? cam->farClipPlane() : 100.0f;
}

DisplayTransform ArCameraManager::displayTransform() const {
    const auto* cam = GetComponent<engine::Camera>();
    // Without a Camera on this object the whole screen's size is used.
    const int w = cam ? cam->pixelWidth() : engine::Screen::width();
    const int h = cam ? cam->pixelHeight() : engine::Screen::height();
    const auto device = ArDevice::Current();
    const auto config = currentConfiguration();
    // Stays at its default values when there is no device or configuration, so a transform is
    // returned even without a session.
    CameraIntrinsics k;
    if (device && config)
        k = device->IntrinsicsFor(*config);
    return DisplayTransform(k, w, h, engine::Screen::orientation());
}

void ArCameraManager::Update() {
    if (!subsystemRunning())
        return;
    const auto device = ArDevice::Current();
    device->Update();
    // Read after device->Update(), so a frame that call brings in is announced in this same pass.
    const std::uint64_t frame = device->frameIndex();
    // The device may deliver frames more slowly than the app updates; an unchanged index means
    // listeners have already had this frame.
    if (frame == m_lastFrame)
        return;
    m_lastFrame = frame;
    ArCameraFrameEventArgs args;
    args.timestamp = device->frameTimestamp();
    args.displayTransform = displayTransform();
    // Uses the transform stored just above, so listeners get a matrix and a transform that belong
    // together. Without a Camera the clip planes are 0.1 and 100.
    args.projectionMatrix = args.displayTransform.ProjectionMatrix(nearClipPlane(), farClipPlane());
    frameReceived.Emit(args);
}

}  // namespace platform::ar
