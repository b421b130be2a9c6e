#pragma once
// Handset: the simulated phone in a synthetic world — the one device that
// the AR framework, the handset AR engine, the device camera, the engine
// camera texture and the location service of this machine are views of.
//
// It knows where its camera truly is at every moment (a trajectory, or a
// still pose), takes pictures of the world from there with the engine's
// rasterizer at any resolution of its camera (luminance with the row stride
// of its camera buffers, and RGB), and derives GPS fixes from its position
// and the world's geographic origin. Everything it reports is ground truth;
// the stand-ins built on it add what a real device adds (session space,
// tracking delays, plane finding, fix delays).
//
// Device time: seconds of the engine's uncapped time since the handset was
// made (or since SetClockOrigin). The world does not wait for the app: on a
// slow host whose frames are longer than the engine's cap on a time step, the
// phone still walks at its pace (the app sees fewer frames of it), in step
// with scripted fingers, which keep real time too.
// A trajectory set with SetTrajectory starts
// at the device time of the call. The camera takes frame n at device time
// n / frameRate; frames are rendered when first asked for and kept for a
// few frames, so all views of the same frame share one picture.
//
// The process has one current handset (Install / Current), which the
// platform stand-ins use; an engine reset drops it.
//
// Thread rule: motion, covering, switches and installing are main-thread only; every
// const member (pictures, poses, fixes) is safe from any thread.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/files/result.h"
#include "platform/sim/camera_frame.h"
#include "platform/sim/handset_config.h"
#include "platform/sim/trajectory.h"
#include "platform/sim/world.h"
#include "platform/sim/world_renderer.h"

namespace platform::sim {

enum class CameraFacing { Back, Front };

struct GeoFix {
    double latitude = 0;            // degrees, WGS84
    double longitude = 0;           // degrees
    double altitude = 0;            // metres above the ellipsoid
    double horizontalAccuracy = 0;  // metres
    double verticalAccuracy = 0;    // metres
    double timestamp = 0;           // device time, seconds
};

class Handset {
  public:
    explicit Handset(std::shared_ptr<const World> world, HandsetConfig config = {});
    // A handset described by a handset file (handset_config.h), with its
    // world and its trajectory or pose loaded.
    static files::Result<std::shared_ptr<Handset>> Load(const std::filesystem::path& handsetFile);

    const World& world() const { return m_renderer.world(); }
    const WorldRenderer& renderer() const { return m_renderer; }
    const HandsetConfig& config() const { return m_config; }

    // ---- time and motion ----
    double Now() const;
    void SetClockOrigin(double uncappedTime) { m_clockOrigin = uncappedTime; }
    void SetTrajectory(Trajectory trajectory);
    void HoldAt(const Pose& pose) { SetTrajectory(Trajectory::Still(pose)); }
    const Trajectory& trajectory() const { return m_trajectory; }
    // The true pose of the back camera in the world at device time t.
    Pose PoseAt(double t) const;
    Pose pose() const { return PoseAt(Now()); }
    // The pose of a camera of the handset (the front camera looks backwards).
    Pose CameraPoseAt(double t, CameraFacing facing) const;

    // ---- camera ----
    CameraModel CameraFor(int width, int height) const {
        return m_config.camera.ModelFor(width, height);
    }
    int rowStrideFor(int width) const { return width + m_config.camera.rowPadding; }
    std::uint64_t FrameIndexAt(double t) const;
    std::uint64_t latestFrameIndex() const { return FrameIndexAt(Now()); }
    double FrameTime(std::uint64_t index) const {
        return static_cast<double>(index) / m_config.camera.frameRate;
    }
    // Frame `index` at the camera model's resolution (cached).
    std::shared_ptr<const CameraFrame> Frame(std::uint64_t index, const CameraModel& camera,
                                             CameraFacing facing = CameraFacing::Back) const;
    std::shared_ptr<const CameraFrame> LatestFrame(const CameraModel& camera,
                                                   CameraFacing facing = CameraFacing::Back) const {
        return Frame(latestFrameIndex(), camera, facing);
    }
    // A picture from any pose, not cached (ground truth and map captures).
    CameraFrame Capture(const Pose& pose, const CameraModel& camera, std::uint64_t noiseSeed = 0,
                        double timestamp = 0) const;
    // A covered lens: pictures turn black and AR tracking is lost while set.
    void SetCameraCovered(bool covered) { m_covered = covered; }
    bool cameraCovered() const { return m_covered; }

    // ---- location ----
    // The device's location switch (starts as the config's).
    bool locationEnabledByUser() const { return m_locationEnabled; }
    void SetLocationEnabledByUser(bool on) { m_locationEnabled = on; }
    GeoFix GpsFixAt(double t) const;
    GeoFix GpsFix() const { return GpsFixAt(Now()); }

    // ---- the handset of this process ----
    // Makes `handset` current and reports its model as the device model.
    static void Install(std::shared_ptr<Handset> handset);
    // Null when none is installed.
    static std::shared_ptr<Handset> Current();

  private:
    struct CacheKey {
        std::uint64_t index;
        int width, height;
        CameraFacing facing;
        bool covered;
        bool operator==(const CacheKey&) const = default;
    };

    HandsetConfig m_config;
    WorldRenderer m_renderer;
    Trajectory m_trajectory;
    double m_trajectoryStart = 0;
    double m_clockOrigin = 0;
    bool m_covered = false;
    bool m_locationEnabled = true;
    mutable std::mutex m_mutex;
    mutable std::deque<std::pair<CacheKey, std::shared_ptr<const CameraFrame>>>
        m_cache;  // guarded by m_mutex
};

// WGS84 position of a world point (origin and heading of the world).
GeoFix WorldToGeo(const GeoOrigin& origin, const engine::Vector3& worldPoint);

}  // namespace platform::sim
