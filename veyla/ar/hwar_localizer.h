#pragma once
// HWARLocalizer: the localizer on the handset AR engine. Every frame,
// before the loop, it tracks while the current session's frame is
// tracking; it takes the engine's camera picture (the full-size preview
// with the Max resolution) and its intrinsics, and applies a result to any
// space registered with the map's offset.
//
// Attempts, events and the scheduling are CameraLocalizer's and
// LocalizerBase's. Thread rule: main thread only.

#include "veyla/ar/camera_localizer.h"

namespace veyla::ar {

class HWARLocalizer : public CameraLocalizer {
  public:
    void Update() override;

  protected:
    std::optional<CameraShot> AcquireShot() override;
    std::array<float, 4> ShotIntrinsics(const CameraShot& shot) override;
    bool NeedsMapEntry() const override { return false; }
};

}  // namespace veyla::ar
