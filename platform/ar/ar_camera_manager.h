#pragma once
// ArCameraManager: the AR framework's camera, on the AR camera's object —
// its configurations (picture sizes) and the current one, the intrinsics of
// its pictures, the latest picture on the CPU, and an event for every new
// camera frame.
//
// Everything is available while the device's AR session runs (ArSession);
// before that the queries fail (false, nothing, an empty list of
// configurations when there is no AR device at all). The current
// configuration starts as the device's first and persists across sessions.
//
// `frameReceived` is raised from Update, once for each new camera frame of a
// running session, with the frame's time and the projection and display
// transform that show it on this object's camera.
//
// Thread rule: main thread only.

#include <optional>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/ar/cpu_image.h"
#include "platform/ar/display_transform.h"
#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"

namespace platform::ar {

struct ArCameraFrameEventArgs {
    double timestamp = 0;
    engine::Matrix4x4 projectionMatrix;
    DisplayTransform displayTransform;
};

class ArCameraManager : public engine::Component {
  public:
    // The camera subsystem runs (a session runs on an AR device).
    bool subsystemRunning() const;

    std::vector<CameraConfiguration> GetConfigurations() const;
    std::optional<CameraConfiguration> currentConfiguration() const;
    // False (nothing changes) for a configuration the device does not offer.
    bool SetCurrentConfiguration(const CameraConfiguration& configuration);

    bool TryGetIntrinsics(CameraIntrinsics& intrinsics) const;
    // The latest picture at the current configuration.
    bool TryAcquireLatestCpuImage(CpuImage& image) const;

    // How the pictures show on this object's camera (its pixel size and the
    // screen's orientation). Precondition: a current configuration.
    DisplayTransform displayTransform() const;
    float nearClipPlane() const;
    float farClipPlane() const;

    engine::Signal<const ArCameraFrameEventArgs&> frameReceived;

    void Update() override;

  private:
    std::optional<CameraConfiguration> m_configuration;
    std::uint64_t m_lastFrame = ~0ull;
};

}  // namespace platform::ar
