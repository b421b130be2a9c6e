#pragma once
// Visual localization of one camera image against loaded maps: ORB features,
// ratio-tested Hamming matching against every map, PnP with RANSAC, pose
// refinement and, for method 1, a second round of matching guided by the
// first pose. A map counts as found when enough correspondences reproject
// within the error bound; among several, the one with the most inliers wins.
//
// Images: 8-bit luminance, compact rows, row 0 at the top of the picture.
// Intrinsics (fx, fy, ox, oy) in pixels of that image, pixel centres at
// integer coordinates. The pose comes back in the engine frame of the map
// (see pose_math.h): the camera's position and rotation in map space.
//
// A Localizer is immutable; Localize is safe from any thread.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/poseplugin/localization_map.h"
#include "platform/poseplugin/pose_math.h"

namespace platform::poseplugin {

struct LocalizerOptions {
    int maxFeatures = 2000;
    int minInliers = 12;
    double ratio = 0.8;
    double maxReprojectionError = 2.0;  // pixels of the input image
    bool guidedMatching = true;
    // Images with more pixels are scaled down to at most this many first.
    std::int64_t maxPixels = INT_MAX;
};

// The export's parameters, as the library defines them:
//   param1  ORB feature count (0: 2000; at most 10000)
//   param2  minimum inlier count (0: 12; raised to at least 6)
//   param3  ratio-test threshold in (0, 1] (0: 0.8)
//   param4  inlier reprojection error in pixels, at most 50 (0: 2)
//   method  0: single-pass PnP; 1: adds matching guided by the first pose
// Returns false (and leaves `out` alone) for negative, non-finite or
// out-of-range values and unknown methods.
bool LocalizerOptionsFromParams(int param1, int param2, float param3, float param4, int method,
                                std::int64_t maxPixels, LocalizerOptions& out);

struct LocalizeImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::array<double, 4> intrinsics{};  // fx, fy, ox, oy
};

struct LocalizeOutcome {
    std::size_t mapIndex = 0;  // into the span given to Localize
    Pose pose;                 // camera pose in that map's space
    int inliers = 0;
    double rmsError = 0;  // pixels of the image the features came from
};

class Localizer {
  public:
    explicit Localizer(const LocalizerOptions& options) : m_options(options) {}

    // Nothing when the image is invalid or no map localizes it.
    std::optional<LocalizeOutcome> Localize(
        const LocalizeImage& image,
        std::span<const std::shared_ptr<const LocalizationMap>> maps) const;

  private:
    LocalizerOptions m_options;
};

}  // namespace platform::poseplugin
