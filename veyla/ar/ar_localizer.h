#pragma once
// ARLocalizer: the localizer on the AR framework. It takes the latest CPU
// picture of the scene's AR camera manager (VAZidoviroZavezODO), its
// intrinsics, and tracks while the AR session's state is SessionTracking;
// any other state takes the history from every space's filter, so the next
// result makes the space jump. A result moves a space only for maps that
// are also registered as maps (ARSpace::mapHandleToMap).
//
// Attempts, events and the scheduling are CameraLocalizer's and
// LocalizerBase's. Thread rule: main thread only.

#include "platform/ar/ar_session.h"
#include "platform/engine/input/signal.h"
#include "veyla/ar/camera_localizer.h"

namespace veyla::ar {

class ARLocalizer : public CameraLocalizer {
  public:
    void OnEnable() override;
    void OnDisable() override;

    // isTracking = (state is SessionTracking); otherwise the filters lose
    // their history.
    void CheckTrackingState(platform::ar::ArSessionState state);

  protected:
    std::optional<CameraShot> AcquireShot() override;
    std::array<float, 4> ShotIntrinsics(const CameraShot& shot) override;
    bool NeedsMapEntry() const override { return true; }

  private:
    engine::SubscriptionToken m_StateToken = 0;
};

}  // namespace veyla::ar
