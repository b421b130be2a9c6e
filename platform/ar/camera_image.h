#pragma once
// CameraImage: one picture from the device camera as the AR back ends hand
// it out — YUV 4:2:0 in the layout of a phone's camera buffers: a full
// resolution luminance (Y) plane with its row stride, and a half-resolution
// chroma plane of interleaved V, U pairs (so the U and V planes are views
// of the same bytes with a pixel stride of 2). Row 0 is the top of the
// picture. Colours are BT.601 full range.
//
// `rgb` is the picture as the camera stream delivers it for display (the
// source of the camera background); the CPU-side planes are what apps read.
//
// Immutable once made; shared as std::shared_ptr<const CameraImage> and safe
// to read from any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace platform::ar {

struct CameraImage {
    std::uint64_t index = 0;  // camera frame number
    double timestamp = 0;     // seconds
    int width = 0;
    int height = 0;
    int yRowStride = 0;
    std::vector<std::uint8_t> y;    // yRowStride × height
    int uvRowStride = 0;            // bytes per row of the chroma plane
    std::vector<std::uint8_t> vu;   // uvRowStride × ceil(height / 2): V, U, V, U, …
    std::vector<std::uint8_t> rgb;  // width × 3 × height

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    std::span<const std::uint8_t> uPlane() const {
        return std::span(vu).subspan(vu.empty() ? 0 : 1);
    }
    std::span<const std::uint8_t> vPlane() const { return vu; }

    // Builds the planes from RGB (width × 3 × height) and a luminance plane
    // already laid out with `yRowStride` (the camera's own luma).
    static CameraImage FromRgb(std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> y,
                               int width, int height, int yRowStride);

    // The Y, U, V planes converted back to RGB, 3 bytes per pixel, compact
    // rows (what a converter of camera images gives).
    std::vector<std::uint8_t> ToRgb() const;
};

}  // namespace platform::ar
