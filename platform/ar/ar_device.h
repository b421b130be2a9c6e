#pragma once
// ArDevice: the AR back end of the handset — the tracker and camera that the
// AR framework (ArSession and its managers) and the handset AR engine
// (HandsetArSession) are two interfaces to. One tracking session runs at a
// time; whichever interface starts one takes the device.
//
// The interfaces know the back end only through this class. ArDevice::Current()
// is the device they use: the one installed with Install, or else the one the
// provider gives (none when there is neither). The executable or test picks the
// implementation at start by installing a provider (on this machine
// SimArDevice::UseForSimulatedHandset, platform_ar_sim, a tracker on the
// simulated handset).
//
// Thread rule: main thread only, except that images (immutable, shared) may
// be read anywhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/ar/camera_image.h"

namespace platform::ar {

enum class ArSessionRun { Stopped, Running, Paused };

// What the handset AR engine's service installer answers.
enum class ServiceInstallOutcome {
    Installed,         // it is installed
    InstallRequested,  // the user was sent to install it; done when the app returns
    UserDeclined,
    NetworkUnavailable,
    DeviceNotCompatible,
    SystemNotCompatible,
};

class ArDevice {
  public:
    virtual ~ArDevice() = default;

    // ---- abilities ----
    virtual bool SupportsArFramework() const = 0;
    virtual bool SupportsHandsetEngine() const = 0;
    virtual bool HandsetServiceInstalled() const = 0;
    // The installed service is too old to run sessions.
    virtual bool HandsetServiceOutdated() const = 0;
    // `prompt`: the user may be asked (only the first time, as on a phone).
    virtual ServiceInstallOutcome RequestHandsetServiceInstall(bool prompt) = 0;

    // ---- the tracking session ----
    // Start: a new session whose space begins at the camera's current pose
    // (planes forgotten). Pause keeps the session space; Resume goes on in
    // it after a short re-initialization. Stop ends it.
    virtual void Start() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual ArSessionRun run() const = 0;
    // Advances tracking and plane finding to the current time; the
    // interfaces call it every frame (more calls in a frame are harmless).
    virtual void Update() = 0;

    virtual TrackingState trackingState() const = 0;
    virtual NotTrackingReason notTrackingReason() const = 0;
    // The device camera's pose in session space for the latest camera frame.
    virtual Pose cameraPose() const = 0;
    // The pose that maps session space into the world the device moves in
    // (ground truth, for tests and tools).
    virtual Pose sessionToWorld() const = 0;

    // ---- camera ----
    virtual std::vector<CameraConfiguration> configurations() const = 0;
    virtual CameraIntrinsics IntrinsicsFor(const CameraConfiguration& configuration) const = 0;
    // The number and time of the latest camera frame.
    virtual std::uint64_t frameIndex() const = 0;
    virtual double frameTimestamp() const = 0;
    // The latest picture at a configuration; null while no session runs.
    virtual std::shared_ptr<const CameraImage> LatestImage(
        const CameraConfiguration& configuration) const = 0;

    // ---- planes ----
    // Planes found so far (session space); empty without a session.
    virtual const std::vector<ArPlane>& planes() const = 0;
    // Grows whenever a plane is added, changed or removed.
    virtual std::uint64_t planesVersion() const = 0;
    virtual void SetPlaneDetectionMode(PlaneDetectionMode mode) = 0;

    // ---- the device of this process ----
    static void Install(std::shared_ptr<ArDevice> device);
    // Gives the device when none is installed; asked on every Current() call,
    // so it caches what it makes. It outlives engine resets (it is the
    // process's choice of implementation, not test state).
    using Provider = std::function<std::shared_ptr<ArDevice>()>;
    static void SetProvider(Provider provider);
    static std::shared_ptr<ArDevice> Current();
};

}  // namespace platform::ar
