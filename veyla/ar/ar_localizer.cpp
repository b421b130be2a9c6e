/*
 * Feeds CameraLocalizer with pictures and intrinsics from the AR framework and follows the
 * session's tracking state. The subscription lives from OnEnable to OnDisable, and losing tracking
 * clears the pose filters of the registered spaces.
 */
#include "veyla/ar/ar_localizer.h"

#include "veyla/ar/ar_helper.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {

using platform::ar::ArSession;
using platform::ar::ArSessionState;

void ARLocalizer::OnEnable() {
    CameraLocalizer::OnEnable();
    // The event reports changes only, so the state already in force is read once here.
    CheckTrackingState(ArSession::state());
    engine::Ref<ARLocalizer> self(this);
    m_StateToken = ArSession::stateChanged().Subscribe([self](const platform::ar::ArSessionStateChangedEventArgs& e) {
        // The callback holds a reference that can turn null, so an event arriving after the
        // localizer is destroyed does nothing.
        if (ARLocalizer* l = self.get()) l->CheckTrackingState(e.state);
    });
}

void ARLocalizer::OnDisable() {
    ArSession::stateChanged().Unsubscribe(m_StateToken);
    m_StateToken = 0;
    CameraLocalizer::OnDisable();
}

void ARLocalizer::CheckTrackingState(ArSessionState state) {
    m_IsTracking = state == ArSessionState::SessionTracking;
    if (m_IsTracking) return;
    // Poses gathered before the loss no longer fit, and averaging them with new results would drag
    // the space.
    for (const RegisteredSpace& s : ARSpace::spaceToTransform()) s.space->filter.InvalidateHistory();
}

std::optional<CameraShot> ARLocalizer::AcquireShot() {
    VAZidoviroZavezODO* sdk = m_Sdk ? m_Sdk.get() : VAZidoviroZavezODO::Instance();
    platform::ar::ArCameraManager* manager = sdk ? sdk->cameraManager() : nullptr;
    platform::ar::CpuImage image;
    if (manager == nullptr || !manager->TryAcquireLatestCpuImage(image)) return std::nullopt;
    const platform::ar::CpuImage::Plane plane = image.GetPlane(0);
    CameraShot shot;
    shot.image = image.image();
    shot.width = image.width();
    shot.height = image.height();
    shot.luminance = plane.data.data();
    // The luminance is not copied and rows may be padded, so readers must advance by rowStride and
    // not by width.
    shot.rowStride = plane.rowStride;
    return shot;
}

std::array<float, 4> ARLocalizer::ShotIntrinsics(const CameraShot&) {
    std::array<float, 4> k{};
    ARHelper::GetIntrinsics(k);
    return k;
}

}  // namespace veyla::ar
