#pragma once
// CameraFrame: one picture of the simulated handset's camera with its ground
// truth.
//
// Pixels follow camera_model.h: row 0 at the top. The luminance plane has
// `rowStride` bytes per row (at least `width`; the bytes past the width are
// padding, as in the camera buffers of a phone); the RGB picture has compact
// rows of width × 3 bytes. Luminance is BT.601 luma of the RGB picture.
//
// A plain value, immutable once made; frames are shared as
// std::shared_ptr<const CameraFrame> and are safe to read from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/engine/render/render_texture.h"
#include "platform/sim/camera_model.h"
#include "platform/sim/pose.h"

namespace platform::sim {

struct CameraFrame {
    std::uint64_t index = 0;              // frame number of the camera, from 0
    double timestamp = 0;                 // device time, seconds
    CameraModel camera;                   // size and intrinsics
    Pose pose;                            // true camera pose in the world when it was taken
    int rowStride = 0;                    // bytes per luminance row
    std::vector<std::uint8_t> luminance;  // rowStride × height
    std::vector<std::uint8_t> rgb;        // width × 3 × height

    int width() const { return camera.width; }
    int height() const { return camera.height; }
    std::span<const std::uint8_t> LuminanceRow(int row) const {
        return {luminance.data() + static_cast<size_t>(row) * rowStride,
                static_cast<size_t>(camera.width)};
    }
    // width × height luminance bytes without padding.
    std::vector<std::uint8_t> CompactLuminance() const;

    // Reads a rendered target (row 0 at the bottom) into a frame: flips it,
    // lays the luminance out with `rowStride` (padding bytes zero) and, with
    // noiseSigma > 0, adds Gaussian sensor noise of that many grey levels,
    // drawn from `noiseSeed` (the same on all three channels of a pixel, so
    // it is noise in brightness).
    static CameraFrame FromTarget(const engine::RenderTexture& target, int rowStride,
                                  double noiseSigma = 0, std::uint64_t noiseSeed = 0);
};

// BT.601 luma (0.299 R + 0.587 G + 0.114 B), rounded.
inline std::uint8_t Luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

}  // namespace platform::sim
