#pragma once
// SimArDevice: the AR tracker of the simulated handset.
//
// It tracks the handset's true camera pose in a session space that starts
// at the camera's pose when the session starts (gravity-aligned, the
// camera's heading), after `tracking.initializationTime` seconds of
// initialization; a covered lens makes tracking limited until it is
// uncovered. While tracking it finds the world's plane candidates
// (large floors, tops, walls and sides): a surface becomes a plane once it
// has been in view — inside the picture, within `tracking.planeRange`, not
// seen edge-on and not hidden behind something — for
// `tracking.planeDetectionTime` seconds, first as a patch around the place
// first seen, growing by `tracking.planeGrowth` metres a second while in
// view until it covers the whole surface.
//
// Pose error (the handset's tracking profile): the pose it reports is where
// it believes the camera is — the true pose moved by a drift that grows with
// the distance walked since the session started — and the planes it finds
// are where it believes the surfaces are: placed with the drift of the
// moment they were last updated, and off the true surface along the normal
// by a fixed offset of each plane. So a hit test lands where the device
// believes the surface is; sessionToWorld() stays the truth, and
// trackingError() tells the current drift (both for tests and tools).
//
// Thread rule: main thread only (see ArDevice).

#include <memory>
#include <vector>

#include "platform/ar/ar_device.h"
#include "platform/sim/handset.h"

namespace platform::ar {

class SimArDevice : public ArDevice {
  public:
    explicit SimArDevice(std::shared_ptr<sim::Handset> handset);

    // Makes the simulated handset's tracker the AR device of this process:
    // ArDevice::Current() then gives one made on first use for the installed
    // simulated handset (sim::Handset::Install), a new one when another
    // handset is installed, none while none is.
    static void UseForSimulatedHandset();

    const sim::Handset& handset() const { return *m_handset; }

    bool SupportsArFramework() const override { return m_handset->config().arFrameworkSupported; }
    bool SupportsHandsetEngine() const override { return m_handset->config().handsetAr.supported; }
    bool HandsetServiceInstalled() const override { return m_serviceInstalled; }
    bool HandsetServiceOutdated() const override {
        return m_handset->config().handsetAr.serviceOutdated;
    }
    ServiceInstallOutcome RequestHandsetServiceInstall(bool prompt) override;

    void Start() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    ArSessionRun run() const override { return m_run; }
    void Update() override;

    TrackingState trackingState() const override { return m_state; }
    NotTrackingReason notTrackingReason() const override { return m_reason; }
    Pose cameraPose() const override;
    Pose sessionToWorld() const override { return m_sessionToWorld; }
    // World-space offset of the believed camera position from the true one.
    engine::Vector3 trackingError() const { return m_drift; }

    std::vector<CameraConfiguration> configurations() const override;
    CameraIntrinsics IntrinsicsFor(const CameraConfiguration& configuration) const override;
    std::uint64_t frameIndex() const override { return m_handset->latestFrameIndex(); }
    double frameTimestamp() const override { return m_handset->FrameTime(frameIndex()); }
    std::shared_ptr<const CameraImage> LatestImage(
        const CameraConfiguration& configuration) const override;

    const std::vector<ArPlane>& planes() const override { return m_planes; }
    std::uint64_t planesVersion() const override { return m_planesVersion; }
    void SetPlaneDetectionMode(PlaneDetectionMode mode) override { m_mode = mode; }

  private:
    struct PlaneTrack {
        int surface = -1;
        double seen = 0;  // seconds in view while tracking
        bool detected = false;
        TrackableId id = 0;
        engine::Vector3 facing;      // the normal on the side it was seen from
        float seedU = 0, seedV = 0;  // metres along the surface's u and v edges
        double radius = 0;
        engine::Vector3 drift;  // the tracking error when it was last updated
        float offset = 0;       // metres off the true surface along its normal
    };

    void FindPlanes(double dt);
    void Drift(double now);
    ArPlane MakePlane(const PlaneTrack& track) const;
    void ClearPlanes();

    std::shared_ptr<sim::Handset> m_handset;
    bool m_serviceInstalled = false;
    ArSessionRun m_run = ArSessionRun::Stopped;
    double m_initializingUntil = 0;
    double m_lastUpdate = -1;
    double m_planeClock = 0;  // time not yet spent on plane finding
    Pose m_sessionToWorld;
    TrackingState m_state = TrackingState::None;
    NotTrackingReason m_reason = NotTrackingReason::None;
    PlaneDetectionMode m_mode = PlaneDetectionMode::Both;
    std::vector<PlaneTrack> m_tracks;
    std::vector<ArPlane> m_planes;
    std::uint64_t m_planesVersion = 0;
    TrackableId m_nextId = 1;
    // Tracking error: the distance walked since the session started and the
    // drift it has built up (world space), along m_driftDirection.
    double m_walked = 0;
    engine::Vector3 m_lastPosition;
    engine::Vector3 m_driftDirection{1, 0, 0};
    engine::Vector3 m_drift{0, 0, 0};
    struct ImageCache {
        std::uint64_t index = ~0ull;
        int width = 0, height = 0;
        bool covered = false;
        std::shared_ptr<const CameraImage> image;
    };
    mutable std::vector<ImageCache> m_images;
};

}  // namespace platform::ar
