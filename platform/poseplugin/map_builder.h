#pragma once
// Builds a point-cloud map from posed camera images: ORB features per image,
// ratio-tested matching between image pairs filtered by the epipolar geometry
// of the known poses, tracks joined across images, multi-view triangulation
// with the known poses (no pose adjustment), and outlier rejection by
// reprojection error, depth and parallax. Each surviving point keeps the
// medoid of its observed descriptors.
//
// Deterministic: the same images with the same poses and options, added in
// the same order, give a byte-identical map file on the same build. Parallel
// work writes into fixed slots and is joined in a fixed order.
//
// Images: 8-bit, 1 (grey), 3 (RGB) or 4 (RGBA) channels, compact rows, row 0
// at the top. Intrinsics (fx, fy, ox, oy) in pixels. Poses: the camera in map
// space, engine frame (left-handed, Y up, camera looking along +z).
//
// A MapBuilder is used from one thread at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/map_format.h"
#include "platform/poseplugin/orb_features.h"
#include "platform/poseplugin/pose_math.h"

namespace platform::poseplugin {

struct PosedImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int channels = 1;
    std::array<double, 4> intrinsics{};          // fx, fy, ox, oy
    std::array<double, 3> position{};            // camera position in map space
    std::array<double, 4> rotation{0, 0, 0, 1};  // camera rotation (x, y, z, w)
};

struct MapBuildOptions {
    int featuresPerImage = 2000;
    // 0 matches every pair of images; n matches each image with the n added
    // after it (for long capture sequences).
    int matchWindow = 0;
    double ratio = 0.8;
    double maxEpipolarError = 2.0;      // pixels, pair filter
    double maxReprojectionError = 2.0;  // pixels, every kept observation
    double minParallaxDegrees = 2.0;    // widest angle between observing rays
    int minObservations = 2;
    MapToEcefArray mapToEcef{};  // written to the map as is (zeros: not georeferenced)
};

struct MapBuildReport {
    int images = 0;
    int features = 0;
    int pairs = 0;
    int pairMatches = 0;
    int tracks = 0;
    int rejectedConflicting = 0;  // a track that reached one image twice
    int rejectedReprojection = 0;
    int rejectedParallax = 0;
    int points = 0;
};

class MapBuilder {
  public:
    explicit MapBuilder(const MapBuildOptions& options = {});

    // Validates the image and extracts its features at once, so the pixels
    // need to live only for the call. Returns false, with a reason, for
    // invalid input.
    bool AddImage(const PosedImage& image, std::string* error = nullptr);
    int imageCount() const { return static_cast<int>(m_views.size()); }

    // Builds the map from the images added so far. `progress`, when given, is
    // called on this thread with values rising from 0 to 1. Nothing when no
    // point survives (for instance with fewer than two images).
    std::optional<MapData> Build(MapBuildReport* report = nullptr,
                                 const std::function<void(double)>& progress = {}) const;

  private:
    struct View {
        FeatureSet features;
        std::array<double, 4> k{};
        CvExtrinsics extrinsics;
        cv::Vec3d centre;  // OpenCV world frame
        cv::Vec3d forward;
        int width = 0, height = 0;
    };

    MapBuildOptions m_options;
    std::vector<View> m_views;
};

}  // namespace platform::poseplugin
