#pragma once
// LocalizerPose: what callers learn about one successful localization.
//
// `matrix` takes AR-session space into map space; `lastUpdatedPose` is the
// camera in map space; the WGS84 position of the camera follows from the
// map's `mapToEcef`. A record that is not `valid` carries nothing (the map
// was not georeferenced, or the conversion failed).
//
// A plain value; safe to copy between threads.

#include <array>

#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"

namespace veyla {

// A position and rotation (metres, engine frame).
struct Pose {
    engine::Vector3 position;
    engine::Quaternion rotation;
};

using MapToEcef = std::array<double, 13>;

struct LocalizerPose {
    bool valid = false;
    MapToEcef mapToEcef{};
    engine::Matrix4x4 matrix;
    Pose lastUpdatedPose;
    double vLatitude = 0;
    double vLongitude = 0;
    double vAltitude = 0;
};

}  // namespace veyla
