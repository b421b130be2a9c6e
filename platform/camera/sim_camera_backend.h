#pragma once
// SimCameraBackend: the cameras of the simulated handset. The back camera
// looks where the handset's camera looks, the front camera the other way;
// both offer the handset's resolutions.
//
// Thread rule: as CameraBackend.

#include <memory>

#include "platform/camera/camera_backend.h"
#include "platform/sim/handset.h"

namespace platform::camera {

class SimCameraBackend : public CameraBackend {
  public:
    explicit SimCameraBackend(std::shared_ptr<sim::Handset> handset);

    // Makes the simulated handset's cameras the cameras of this process:
    // CameraBackend::Current() then gives a back end for the installed
    // simulated handset (sim::Handset::Install), none while none is.
    static void UseForSimulatedHandset();

    const sim::Handset& handset() const { return *m_handset; }

    bool hasFrontCamera() const override;
    std::vector<std::pair<int, int>> resolutions() const override;
    std::uint64_t latestFrameIndex() const override;
    bool covered() const override;
    CameraPicture Frame(std::uint64_t index, CameraFacing facing, int width, int height,
                        float zoom) const override;
    std::function<CameraPicture()> Photo(CameraFacing facing, int width, int height,
                                         float zoom) const override;

    // Packed RGBA (row 0 at the bottom) of a camera frame.
    static std::vector<std::uint32_t> Pack(const sim::CameraFrame& frame);

  private:
    sim::CameraModel Model(int width, int height, float zoom) const;

    std::shared_ptr<sim::Handset> m_handset;
};

}  // namespace platform::camera
