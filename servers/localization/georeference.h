#pragma once
// Georeferencing a map from the GPS fixes of its captures.
//
// Map space is the engine frame with y up; the fixes give where the camera
// was on the Earth. The fit finds the map's origin on the ellipsoid and the
// compass heading of its +z axis (a turn about the vertical only, since y
// is up in both): a least-squares fit of the captures' horizontal map
// positions to their east/north offsets, and of their heights. One fix, or
// captures that barely moved, leave the heading at 0 (north).
//
// Pure functions; safe from any thread.

#include <array>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace servers::localization {

struct GeoSample {
    cv::Vec3d mapPosition;  // engine frame
    cv::Vec3d wgs84;        // latitude, longitude (degrees), altitude (metres)
};

struct Georeference {
    std::array<double, 13> mapToEcef{};
    cv::Vec3d origin;  // WGS84 of the map origin
    double headingDegrees = 0;
};

// Nothing without samples (or with fixes that are not valid positions).
std::optional<Georeference> FitGeoreference(const std::vector<GeoSample>& samples);

// Distance in metres between two WGS84 positions, along the ground.
double GroundDistance(const cv::Vec3d& a, const cv::Vec3d& b);

}  // namespace servers::localization
