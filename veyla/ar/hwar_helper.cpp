/*
 * Serves the handset AR engine's side of localization as static calls that keep no state: each
 * camera call looks up the current session afresh. A picture is fetched first, and the flag
 * returned with it must be handed on to the intrinsics call, because the two kinds of picture take
 * their intrinsics from different sources. Without a session the outputs are zeroed or left
 * unavailable instead of throwing.
 */
#include "veyla/ar/hwar_helper.h"

#include "platform/engine/debug.h"
#include "platform/engine/render/camera.h"
#include "veyla/ar/camera_localizer.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {

using platform::ar::HandsetArCameraImageBytes;
using platform::ar::HandsetArSession;

bool HWARHelper::TryGetCameraImageBytes(HandsetArCameraImageBytes& image) {
    // Cleared first, so that a return without a session cannot leave the caller holding the
    // picture of an earlier call.
    image = {};
    HandsetArSession* session = HandsetArSession::Current();
    if (session == nullptr) return false;
    VAZidoviroZavezODO* sdk = VAZidoviroZavezODO::Instance();
    if (sdk != nullptr && sdk->androidResolution() == VAZidoviroZavezODO::CameraResolution::Max) {
        try {
            image = session->frame().AcquirePreviewImageBytes();
            return true;
        } catch (const std::exception& e) {
            engine::Debug::LogError(std::string("Cannot acquire FullHD image: ") + e.what());
        }
    }
    // Reached for other resolutions, without a settings component, and after a failed preview. The
    // false says which picture this is, not that it failed, so callers must test
    // image.isAvailable.
    image = session->frame().AcquireCameraImageBytes();
    return false;
}

void HWARHelper::GetIntrinsics(std::array<float, 4>& intrinsics, bool isHD, int width, int height) {
    intrinsics = {0, 0, 0, 0};
    HandsetArSession* session = HandsetArSession::Current();
    if (session == nullptr) return;
    if (isHD) {
        const platform::ar::HandsetArImageIntrinsics k = session->frame().GetImageIntrinsics();
        intrinsics = {k.focalLength.x, k.focalLength.y, k.principalPoint.y, k.principalPoint.x};
        return;
    }
    const engine::Camera* camera = engine::Camera::main();
    const float nearClip = camera ? camera->nearClipPlane() : 0.3f;
    const float farClip = camera ? camera->farClipPlane() : 1000.0f;
    const engine::Matrix4x4 p = session->frame().GetProjectionMatrix(nearClip, farClip);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float f = p(1, 1) * w / 2.0f;
    // For a 640 by 480 picture with P[1][1] = 2 and both offsets 0, f = 2·640/2 = 640 and the
    // principal point is (320, 240).
    intrinsics = {f, f, (p(1, 2) + 1.0f) * w / 2.0f, (p(0, 2) + 1.0f) * h / 2.0f};
}

void HWARHelper::GetRotation(engine::Quaternion& rot) { CameraLocalizer::CorrectForScreen(rot); }

void HWARHelper::GetPlaneDataFast(PlaneData& pixels, const HandsetArCameraImageBytes& image) {
    pixels = ARHelper::CompactLuminance(image.y(), image.width(), image.height(), image.yRowStride(), true);
}

void HWARHelper::GetPlaneData(PlaneData& pixels, const HandsetArCameraImageBytes& image) {
    pixels = ARHelper::CompactLuminance(image.y(), image.width(), image.height(), image.yRowStride(), false);
}

bool HWARHelper::TryGetTrackingQuality(int& quality) {
    quality = 0;
    HandsetArSession* session = HandsetArSession::Current();
    if (session == nullptr || !session->cameraTexture()) return false;
    switch (session->frame().trackingState()) {
        case platform::ar::HandsetArTrackingState::Tracking:
            quality = 4;
            break;
        case platform::ar::HandsetArTrackingState::Paused:
            quality = 1;
            break;
        case platform::ar::HandsetArTrackingState::Stopped:
            quality = 0;
            break;
    }
    return true;
}

}  // namespace veyla::ar
