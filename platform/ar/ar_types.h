#pragma once
// Types shared by the AR framework and the handset AR engine stand-ins.
//
// Spaces: "session space" is the tracker's own frame. It starts where the
// device camera was when the session started, gravity-aligned (+Y up) and
// turned to the heading the camera had then, as on a phone; it differs from
// the world the device moves in by that starting pose. Trackables (planes)
// and camera poses are reported in session space. The AR framework maps
// session space onto the engine's world with an ArSessionOrigin; without
// one, engine world space is session space.
//
// Plain value types.

#include <cstdint>
#include <vector>

#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace platform::ar {

struct Pose {
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation{0, 0, 0, 1};

    engine::Vector3 TransformPoint(const engine::Vector3& p) const {
        return rotation * p + position;
    }
    engine::Vector3 forward() const { return rotation * engine::Vector3::forward; }
    engine::Vector3 up() const { return rotation * engine::Vector3::up; }
    Pose Inverse() const {
        const engine::Quaternion inv = engine::Quaternion::Inverse(rotation);
        return {inv * -position, inv};
    }
};

inline Pose operator*(const Pose& a, const Pose& b) {
    return {a.rotation * b.position + a.position, (a.rotation * b.rotation).normalized()};
}

// How well the device knows where it is.
enum class TrackingState { None = 0, Limited = 1, Tracking = 2 };

enum class NotTrackingReason {
    None = 0,
    Initializing = 1,
    Relocalizing = 2,
    InsufficientLight = 3,
    Unsupported = 6
};

// A camera mode: picture size and frame rate.
struct CameraConfiguration {
    int width = 0;
    int height = 0;
    int framerate = 0;

    bool operator==(const CameraConfiguration&) const = default;
};

// Intrinsics of the camera pictures at a configuration: pixels, row 0 at the
// top of the picture, pixel centres at integer coordinates.
struct CameraIntrinsics {
    engine::Vector2 focalLength;     // fx, fy
    engine::Vector2 principalPoint;  // ox, oy
    int width = 0;
    int height = 0;
};

enum class PlaneAlignment { HorizontalUp = 1, HorizontalDown = 2, Vertical = 3 };

enum class PlaneDetectionMode : int { None = 0, Horizontal = 1, Vertical = 2, Both = 3 };

// What a hit test may hit (flags).
enum TrackableType : int {
    TrackableNone = 0,
    PlaneWithinPolygon = 1,   // a detected plane, inside its boundary
    PlaneWithinBounds = 2,    // a detected plane, inside the box around its boundary
    PlaneWithinInfinity = 4,  // a detected plane's infinite extension
    Planes = 7,
};

using TrackableId = std::uint64_t;

// A detected plane, in session space. Its pose places the plane's own frame:
// +Y along the normal (towards the side the device saw it from), X and Z in
// the plane. `boundary` is a convex polygon in the plane's X/Z coordinates
// around `pose`, its corners in order around it.
struct ArPlane {
    TrackableId trackableId = 0;
    Pose pose;
    engine::Vector2 size;  // extent along the plane's X and Z
    std::vector<engine::Vector2> boundary;
    PlaneAlignment alignment = PlaneAlignment::HorizontalUp;
    TrackingState trackingState = TrackingState::Tracking;

    engine::Vector3 normal() const { return pose.up(); }
    engine::Vector3 centre() const { return pose.position; }
};

}  // namespace platform::ar
