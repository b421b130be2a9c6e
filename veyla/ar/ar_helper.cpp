/*
 * Reads camera intrinsics, picture bytes and tracking quality from the AR framework for the
 * localizers. The scene readers go through the VAZidoviroZavezODO instance and fall back to zeros
 * when it or its parts are absent. The luminance getters share CompactLuminance, which decides
 * between a view and a copy.
 */
#include "veyla/ar/ar_helper.h"

#include <algorithm>

#include "platform/ar/ar_session.h"
#include "veyla/ar/camera_localizer.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {

PlaneData ARHelper::CompactLuminance(const std::uint8_t* plane, int width, int height, int rowStride,
                                     bool allowInPlace) {
    PlaneData out;
    // Bad input gives a result with null pixels, so callers have to check for that. A stride below
    // the width would make rows overlap.
    if (plane == nullptr || width <= 0 || height <= 0 || rowStride < width) return out;
    if (allowInPlace && rowStride == width) {
        // No owner is set: the pixels belong to the caller's plane and are valid only as long as
        // it is.
        out.pixels = plane;
        return out;
    }
    out.owner = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) *
                                                            static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        // Drops the padding at each row's end. With width 640 and stride 672, row 100 is read from
        // offset 67200 and written at 64000.
        std::copy_n(plane + static_cast<std::ptrdiff_t>(row) * rowStride, width,
                    out.owner->data() + static_cast<std::ptrdiff_t>(row) * width);
    }
    out.pixels = out.owner->data();
    return out;
}

void ARHelper::GetIntrinsics(std::array<float, 4>& intrinsics) {
    // Cleared first, so a failed read leaves zeros and not the caller's old values.
    intrinsics = {0, 0, 0, 0};
    VAZidoviroZavezODO* sdk = VAZidoviroZavezODO::Instance();
    platform::ar::ArCameraManager* manager = sdk ? sdk->cameraManager() : nullptr;
    platform::ar::CameraIntrinsics k;
    if (manager == nullptr || !manager->TryGetIntrinsics(k)) return;
    intrinsics = {k.focalLength.x, k.focalLength.y, k.principalPoint.x, k.principalPoint.y};
}

void ARHelper::GetRotation(engine::Quaternion& rot) { CameraLocalizer::CorrectForScreen(rot); }

void ARHelper::GetPlaneDataFast(PlaneData& pixels, const platform::ar::CpuImage& image) {
    // An invalid picture leaves the result empty, and any copy held from an earlier call is
    // released.
    pixels = {};
    if (!image.valid()) return;
    const auto plane = image.GetPlane(0);
    pixels = CompactLuminance(plane.data.data(), image.width(), image.height(), plane.rowStride, true);
}

void ARHelper::GetPlaneData(PlaneData& pixels, const platform::ar::CpuImage& image) {
    pixels = {};
    if (!image.valid()) return;
    const auto plane = image.GetPlane(0);
    pixels = CompactLuminance(plane.data.data(), image.width(), image.height(), plane.rowStride, false);
}

void ARHelper::GetPlaneDataRGB(PlaneData& pixels, const platform::ar::CpuImage& image) {
    pixels = {};
    if (!image.valid()) return;
    pixels.owner = std::make_shared<std::vector<std::uint8_t>>(image.Convert(platform::ar::CpuImage::OutputFormat::RGB24));
    pixels.pixels = pixels.owner->data();
}

bool ARHelper::TryGetTrackingQuality(int& quality) {
    quality = 0;
    VAZidoviroZavezODO* sdk = VAZidoviroZavezODO::Instance();
    platform::ar::ArSession* session = sdk ? sdk->arSession() : nullptr;
    if (session == nullptr) return false;
    // A session that exists but is not running still counts as an answer: true with quality 0.
    // False is kept for having no session at all.
    if (!session->running()) return true;
    switch (platform::ar::ArSession::trackingState()) {
        case platform::ar::TrackingState::None:
            quality = 0;
            break;
        case platform::ar::TrackingState::Limited:
            quality = 1;
            break;
        case platform::ar::TrackingState::Tracking:
            quality = 4;
            break;
    }
    return true;
}

}  // namespace veyla::ar
