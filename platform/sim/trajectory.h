#pragma once
// Trajectory: where the handset's camera is over time — timed keyframes of
// the camera pose, interpolated (positions linearly, rotations by spherical
// interpolation). Before the first keyframe the camera rests at the first,
// after the last at the last, unless the trajectory loops.
//
// Trajectory file (JSON):
//   {
//     "loop": false,                                  optional
//     "keyframes": [
//       {"time": 0, "position": [x, y, z], "lookAt": [x, y, z]},
//       {"time": 2.5, "position": [x, y, z], "rotation": [x, y, z, w]},
//       {"time": 4, "position": [x, y, z], "euler": [pitch, yaw, roll]}
//     ]
//   }
// Times are seconds, strictly increasing; each keyframe gives its rotation in
// exactly one of three ways: a point to look at (with +Y up), a quaternion,
// or engine Euler angles in degrees.
//
// A plain value type; safe to read from any thread.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/files/result.h"
#include "platform/sim/pose.h"

namespace platform::sim {

struct Keyframe {
    double time = 0;
    Pose pose;
};

class Trajectory {
  public:
    Trajectory() = default;
    // Precondition: at least one keyframe, times strictly increasing.
    explicit Trajectory(std::vector<Keyframe> keyframes, bool loop = false);
    // A camera that stays at `pose`.
    static Trajectory Still(const Pose& pose) { return Trajectory({{0, pose}}); }

    static files::Result<Trajectory> Parse(std::string_view json,
                                           const std::string& source = "trajectory");
    static files::Result<Trajectory> Load(const std::filesystem::path& path);
    // From an already parsed object; `extraKeys` are top-level keys that a
    // caller reads itself (the capture path's) and that are not errors here.
    static files::Result<Trajectory> FromJson(const nlohmann::json& j, const std::string& source,
                                              std::initializer_list<const char*> extraKeys = {});

    bool empty() const { return m_keyframes.empty(); }
    bool loop() const { return m_loop; }
    const std::vector<Keyframe>& keyframes() const { return m_keyframes; }
    double startTime() const { return m_keyframes.empty() ? 0 : m_keyframes.front().time; }
    double endTime() const { return m_keyframes.empty() ? 0 : m_keyframes.back().time; }
    double duration() const { return endTime() - startTime(); }

    // The pose at time t (identity for an empty trajectory).
    Pose PoseAt(double t) const;

  private:
    std::vector<Keyframe> m_keyframes;
    bool m_loop = false;
};

}  // namespace platform::sim
