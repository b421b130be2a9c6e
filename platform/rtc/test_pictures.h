#pragma once
// Pictures for the RTC tests: a four-quadrant pattern in texture order (first
// row = bottom) and helpers to read pixels back.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/rtc/frame_encoder.h"
#include "platform/rtc/rtc_types.h"

namespace platform::rtc::testing_pictures {

struct Rgb {
    int r, g, b;
};

// Bottom-left red, bottom-right green, top-left blue, top-right white.
inline Rgb QuadrantColor(bool top, bool right) {
    if (!top) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

inline SourcePicture Quadrants(int width, int height, VideoPixelFormat format = VideoPixelFormat::BGRA) {
    SourcePicture p;
    p.width = width;
    p.height = height;
    p.format = format;
    p.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = QuadrantColor(y >= height / 2, x >= width / 2);
            uint8_t* px = p.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            const bool bgra = format == VideoPixelFormat::BGRA;
            px[0] = static_cast<uint8_t>(bgra ? c.b : c.r);
            px[1] = static_cast<uint8_t>(c.g);
            px[2] = static_cast<uint8_t>(bgra ? c.r : c.b);
            px[3] = 255;
        }
    }
    return p;
}

// The colour at (x, y) (y from the bottom) of a 4-byte picture.
inline Rgb At(const std::vector<uint8_t>& pixels, int width, int x, int y, VideoPixelFormat format) {
    const uint8_t* px = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    return format == VideoPixelFormat::BGRA ? Rgb{px[2], px[1], px[0]} : Rgb{px[0], px[1], px[2]};
}

inline bool Near(Rgb a, Rgb b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// True when the quadrant centres of the picture have the pattern's colours.
inline bool HasQuadrants(const std::vector<uint8_t>& pixels, int width, int height, VideoPixelFormat format,
                         int tolerance = 40) {
    for (int top = 0; top < 2; ++top) {
        for (int right = 0; right < 2; ++right) {
            const int x = width / 4 + right * width / 2;
            const int y = height / 4 + top * height / 2;
            if (!Near(At(pixels, width, x, y, format), QuadrantColor(top, right), tolerance)) return false;
        }
    }
    return true;
}

}  // namespace platform::rtc::testing_pictures
