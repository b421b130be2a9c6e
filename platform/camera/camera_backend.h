#pragma once
// CameraBackend: the device cameras as the camera access package and the
// engine's camera texture use them — which cameras there are, at what sizes,
// and their pictures. The package knows the cameras only through this class.
//
// CameraBackend::Current() is the back end in use: the one installed with
// Install, or else the one the provider gives (none when there is neither).
// The executable or test picks the implementation at start by installing a
// provider (on this machine SimCameraBackend::UseForSimulatedHandset,
// platform_camera_sim: the cameras of the simulated handset).
//
// Thread rule: main thread only, except the photo maker Photo returns, which
// runs on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform::camera {

enum class CameraFacing { Back, Front };

// A camera picture: packed RGBA texels (row 0 at the bottom, texture.h).
struct CameraPicture {
    int width = 0;
    int height = 0;
    double timestamp = 0;  // device time, seconds
    std::vector<std::uint32_t> texels;
};

class CameraBackend {
  public:
    virtual ~CameraBackend() = default;

    virtual bool hasFrontCamera() const = 0;
    // The picture sizes the cameras offer, in the device's order.
    virtual std::vector<std::pair<int, int>> resolutions() const = 0;

    // The number of the latest camera frame.
    virtual std::uint64_t latestFrameIndex() const = 0;
    // A covered lens gives black pictures.
    virtual bool covered() const = 0;
    // Frame `index` of a camera at a size, with a digital zoom (the focal
    // length times `zoom`).
    virtual CameraPicture Frame(std::uint64_t index, CameraFacing facing, int width, int height,
                                float zoom) const = 0;
    // A still photo taken now: the returned function makes it and may run on
    // a worker thread.
    virtual std::function<CameraPicture()> Photo(CameraFacing facing, int width, int height,
                                                 float zoom) const = 0;

    // ---- the back end of this process ----
    static void Install(std::shared_ptr<CameraBackend> backend);
    // Gives the back end when none is installed; asked on every Current()
    // call, so it caches what it makes. It outlives engine resets.
    using Provider = std::function<std::shared_ptr<CameraBackend>()>;
    static void SetProvider(Provider provider);
    static std::shared_ptr<CameraBackend> Current();
};

}  // namespace platform::camera
