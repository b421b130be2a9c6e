#pragma once
// A small synthetic world for testing and benchmarking the localization
// library before the engine renders camera images: a room corner (floor, two
// walls and a box) covered with seeded, corner-rich random textures, and a
// pinhole ray caster that renders what a camera sees.
//
// Conventions are the library's: engine frame (metres, left-handed, Y up,
// camera looking along +z), luminance images with row 0 at the top,
// intrinsics (fx, fy, ox, oy) with pixel centres at integer coordinates.
//
// Deterministic for a given seed. A scene is immutable after construction;
// Render is safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/poseplugin/map_builder.h"
#include "platform/poseplugin/map_format.h"
#include "platform/poseplugin/pose_math.h"

namespace platform::poseplugin::testing {

struct SceneCamera {
    int width = 640;
    int height = 480;
    std::array<double, 4> intrinsics{520, 520, 319.5, 239.5};

    // A camera with the same field of view at another resolution.
    static SceneCamera WithSize(int width, int height, double horizontalFovDegrees);
};

class SyntheticScene {
  public:
    // The room spans x and z in [0, 6], walls at x = 0 and z = 6 up to y = 3,
    // and a box stands in front of the corner.
    static SyntheticScene RoomCorner(std::uint32_t seed);

    // Renders the luminance image, adding Gaussian sensor noise of
    // `noiseSigma` grey levels drawn from `noiseSeed`.
    std::vector<std::uint8_t> Render(const Pose& cameraToMap, const SceneCamera& camera,
                                     double noiseSigma = 1.5, std::uint32_t noiseSeed = 1) const;

    // Depth along `direction` (a unit vector) to the first surface hit from
    // `origin`, or nothing.
    std::optional<double> Raycast(const cv::Vec3d& origin, const cv::Vec3d& direction) const;

    // Distance from a point to the nearest textured surface of the scene.
    double DistanceToSurface(const cv::Vec3d& point) const;

    // Renders each view and builds a map from them with the construction
    // API. Nothing when the builder finds no points.
    std::optional<MapData> BuildMap(const SceneCamera& camera, const std::vector<Pose>& views,
                                    const MapBuildOptions& options = {},
                                    MapBuildReport* report = nullptr) const;

    // A mapping walk: two views (one at each wall) from each point of a grid
    // over the area the tests localize in.
    static std::vector<Pose> MappingViews();
    // Views from random points of that area, looking into the corner.
    static std::vector<Pose> RandomViews(int count, std::uint32_t seed);

  private:
    struct Quad {
        cv::Vec3d origin, u, v;  // P = origin + s·u + t·v, s and t in [0, 1]
        cv::Vec3d normal;
        double texelsPerMetre = 0;
        double brightness = 1;
        std::vector<cv::Mat> mips;  // CV_32F, level 0 first
    };

    void AddQuad(const cv::Vec3d& origin, const cv::Vec3d& u, const cv::Vec3d& v, double brightness,
                 std::uint32_t seed);
    float Sample(const Quad& quad, double s, double t, double lod) const;

    std::vector<Quad> m_quads;
};

}  // namespace platform::poseplugin::testing
