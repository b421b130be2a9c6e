/*
 * Converts pictures between packed RGB and a Y plane with interleaved V, U pairs, in integer
 * arithmetic: weights are scaled by 256, and 128 is added before the shift to round. FromRgb
 * averages colour over 2 × 2 blocks but keeps the given luma and RGB as they are. ToRgb reads only
 * the planes, so its result can differ from the stored rgb.
 */
#include "platform/ar/camera_image.h"

#include <algorithm>
#include <cassert>

namespace platform::ar {

namespace {

std::uint8_t Clamp8(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

CameraImage CameraImage::FromRgb(std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> y,
                                 int width, int height, int yRowStride) {
    assert(rgb.size() == static_cast<size_t>(width) * height * 3);
    assert(y.size() >= static_cast<size_t>(yRowStride) * height);
    CameraImage img;
    img.width = width;
    img.height = height;
    img.yRowStride = yRowStride;
    img.y = std::move(y);
    const int cw = img.chromaWidth(), ch = img.chromaHeight();
    img.uvRowStride = 2 * cw;
    img.vu.assign(static_cast<size_t>(img.uvRowStride) * ch, 128);
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            // Average the 2 × 2 block (fewer at the right and bottom edges).
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int px = 2 * cx + dx, py = 2 * cy + dy;
                    // Chroma sizes round up, so a block's top-left pixel is always inside and n is
                    // at least 1. In a 5 × 3 picture the last block holds only pixel (4, 2).
                    if (px >= width || py >= height)
                        continue;
                    const std::uint8_t* p = rgb.data() + (static_cast<size_t>(py) * width + px) * 3;
                    r += p[0];
                    g += p[1];
                    b += p[2];
                    ++n;
                }
            }
            r /= n;
            g /= n;
            b /= n;
            // BT.601 full range (JFIF).
            const int u = 128 + ((-43 * r - 85 * g + 128 * b + 128) >> 8);
            // The weights sum to zero, so greys give 128. Pure red (255, 0, 0) gives 256 here,
            // which a bare cast would wrap to 0; Clamp8 makes it 255.
            const int v = 128 + ((128 * r - 107 * g - 21 * b + 128) >> 8);
            std::uint8_t* out = img.vu.data() + static_cast<size_t>(cy) * img.uvRowStride + 2 * cx;
            out[0] = Clamp8(v);
            out[1] = Clamp8(u);
        }
    }
    // Moved only now, because the loop above reads from rgb.
    img.rgb = std::move(rgb);
    return img;
}

std::vector<std::uint8_t> CameraImage::ToRgb() const {
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* yr = y.data() + static_cast<size_t>(row) * yRowStride;
        const std::uint8_t* cr = vu.data() + static_cast<size_t>(row / 2) * uvRowStride;
        std::uint8_t* o = out.data() + static_cast<size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            const int yy = yr[x];
            // Two neighbouring columns share a pair: x = 4 and x = 5 both read bytes 4 (V) and 5
            // (U).
            const int v = cr[2 * (x / 2)] - 128, u = cr[2 * (x / 2) + 1] - 128;
            // With Y 76, V 255 and U 85, v is 127 and u is -43, which gives (254, 0, 0).
            o[3 * x] = Clamp8(yy + ((359 * v + 128) >> 8));
            o[3 * x + 1] = Clamp8(yy - ((88 * u + 183 * v + 128) >> 8));
            o[3 * x + 2] = Clamp8(yy + ((454 * u + 128) >> 8));
        }
    }
    return out;
}

}  // namespace platform::ar
