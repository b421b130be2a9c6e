#pragma once
// ARHelper: the AR framework side of the localizers — camera intrinsics
// from the scene's camera manager, the screen-orientation turn of a
// localized rotation, the luminance of a camera picture and the session's
// tracking quality. (The collaboration client's own ARHelper is another
// class in another app.)
//
// Pixels: row 0 at the top of the picture. PlaneData results own their
// bytes when they had to copy; `pixels` then points into `owner`.
//
// Thread rule: main thread only (they read the scene); the pixel functions
// are pure and may run anywhere.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ar/cpu_image.h"
#include "platform/engine/math/quaternion.h"

namespace veyla::ar {

struct PlaneData {
    const std::uint8_t* pixels = nullptr;
    std::shared_ptr<std::vector<std::uint8_t>> owner;  // set when the bytes are a copy
};

class ARHelper {
  public:
    // (fx, fy, ox, oy) of the current camera configuration; zeros without a
    // camera manager or intrinsics.
    static void GetIntrinsics(std::array<float, 4>& intrinsics);
    // rot = rot × (turn about Z by the screen orientation's angle): 180°
    // upside-down portrait, −90° landscape left, 90° landscape right.
    static void GetRotation(engine::Quaternion& rot);
    // Plane 0 in place when its rows are compact, else a compact copy.
    static void GetPlaneDataFast(PlaneData& pixels, const platform::ar::CpuImage& image);
    // A new compact copy of plane 0.
    static void GetPlaneData(PlaneData& pixels, const platform::ar::CpuImage& image);
    // The whole picture as RGB, 3 bytes a pixel, full size, not mirrored.
    static void GetPlaneDataRGB(PlaneData& pixels, const platform::ar::CpuImage& image);
    // False (quality 0) without an AR session; else true, with 0 (none or
    // not running), 1 (limited) or 4 (tracking).
    static bool TryGetTrackingQuality(int& quality);

    // The compact copy or view of a luminance plane (shared by both helpers).
    static PlaneData CompactLuminance(const std::uint8_t* plane, int width, int height, int rowStride,
                                      bool allowInPlace);
};

}  // namespace veyla::ar
