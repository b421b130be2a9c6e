/*
 * Feeds the shared localizer loop from the handset AR engine: the tracking flag is refreshed ahead
 * of the base update, and each shot carries the flag that later selects its intrinsics.
 */
#include "veyla/ar/hwar_localizer.h"

#include "platform/ar/handset_ar_session.h"
#include "veyla/ar/hwar_helper.h"

namespace veyla::ar {

using platform::ar::HandsetArSession;
using platform::ar::HandsetArTrackingState;

void HWARLocalizer::Update() {
    const HandsetArSession* session = HandsetArSession::Current();
    m_IsTracking = session != nullptr && session->frame().trackingState() == HandsetArTrackingState::Tracking;
    CameraLocalizer::Update();
}

std::optional<CameraShot> HWARLocalizer::AcquireShot() {
    platform::ar::HandsetArCameraImageBytes image;
    const bool isHD = HWARHelper::TryGetCameraImageBytes(image);
    // The picture itself is tested, not isHD, which is also false for a good ordinary picture.
    // Returning nothing means there is no shot this time.
    if (!image.isAvailable || !image.image) return std::nullopt;
    CameraShot shot;
    shot.image = image.image;
    shot.width = image.width();
    shot.height = image.height();
    shot.luminance = image.y();
    shot.rowStride = image.yRowStride();
    shot.isHD = isHD;
    return shot;
}

std::array<float, 4> HWARLocalizer::ShotIntrinsics(const CameraShot& shot) {
    std::array<float, 4> k{};
    HWARHelper::GetIntrinsics(k, shot.isHD, shot.width, shot.height);
    return k;
}

}  // namespace veyla::ar
