#pragma once
// HWARHelper: the handset AR engine side of the localizers — camera
// pictures (the full-size preview when the settings ask for Max), their
// intrinsics, the screen-orientation turn of a localized rotation, the
// luminance plane and the frame's tracking quality.
//
// Thread rule: main thread only (they read the current session); the pixel
// functions are pure and may run anywhere.

#include <array>

#include "platform/ar/handset_ar_session.h"
#include "platform/engine/math/quaternion.h"
#include "veyla/ar/ar_helper.h"

namespace veyla::ar {

class HWARHelper {
  public:
    // With the Max resolution: the preview picture, and true; when that
    // fails it logs the error "Cannot acquire FullHD image: <why>" and falls
    // back. Otherwise the ordinary CPU picture, and false. `image` is not
    // available when there is no running session or no picture yet.
    static bool TryGetCameraImageBytes(platform::ar::HandsetArCameraImageBytes& image);
    // isHD: the engine's image intrinsics, given as (fx, fy, principal point
    // y, principal point x) — the engine reports the principal point row
    // first, so this is (fx, fy, ox, oy). Otherwise derived from the
    // session's projection for the main camera's clip planes and the
    // picture's size: fx = fy = P[1][1]·w/2, ox = (P[1][2] + 1)·w/2,
    // oy = (P[0][2] + 1)·h/2. Zeros without a session.
    static void GetIntrinsics(std::array<float, 4>& intrinsics, bool isHD, int width, int height);
    static void GetRotation(engine::Quaternion& rot);
    static void GetPlaneDataFast(PlaneData& pixels, const platform::ar::HandsetArCameraImageBytes& image);
    static void GetPlaneData(PlaneData& pixels, const platform::ar::HandsetArCameraImageBytes& image);
    // False (quality 0) when the camera texture is not there; else true,
    // with 4 while tracking, 1 paused, 0 stopped.
    static bool TryGetTrackingQuality(int& quality);
};

}  // namespace veyla::ar
