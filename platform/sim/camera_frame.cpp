/*
 * Builds camera frames from rendered targets and strips the row padding from their luminance.
 * FromTarget turns the picture top row first, adds optional noise to the colours and computes
 * luminance from the result, so both planes show the same noise.
 */
#include "platform/sim/camera_frame.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace platform::sim {

namespace {

// A small fast generator: sensor noise needs speed, not quality.
struct XorShift {
    std::uint64_t s;
    explicit XorShift(std::uint64_t seed)
        : s(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
        // Shifts and xors can never leave a zero state, so it would yield zeros for ever.
        if (s == 0)
            s = 1;
    }
    std::uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 16);
    }
    // Sum of four uniforms: close enough to a unit normal for sensor noise.
    float Normal() {
        float sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += static_cast<float>(Next() & 0xFFFF) / 65535.0f;
        // Four uniforms have mean 2 and variance 4/12; the factor √3 brings the deviation to 1.
        // Results stay within about ±3.46.
        return (sum - 2.0f) * 1.7320508f;
    }
};

}  // namespace

std::vector<std::uint8_t> CameraFrame::CompactLuminance() const {
    std::vector<std::uint8_t> out(static_cast<size_t>(camera.width) * camera.height);
    for (int r = 0; r < camera.height; ++r) {
        // The span leaves out the padding: with width 4 and stride 6, row 2 is read from byte 12
        // and written at byte 8.
        const auto row = LuminanceRow(r);
        std::copy(row.begin(), row.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(r) * camera.width);
    }
    return out;
}

CameraFrame CameraFrame::FromTarget(const engine::RenderTexture& target, int rowStride,
                                    double noiseSigma, std::uint64_t noiseSeed) {
    const int w = target.width(), h = target.height();
    assert(rowStride >= w);
    CameraFrame f;
    // Of the camera, just the size is set here; index, timestamp and pose keep their defaults.
    f.camera.width = w;
    f.camera.height = h;
    f.rowStride = rowStride;
    f.luminance.assign(static_cast<size_t>(rowStride) * h, 0);
    f.rgb.resize(static_cast<size_t>(w) * h * 3);
    const std::uint32_t* colour = target.colorBuffer();
    // Without a colour buffer the frame is black but has its full size.
    if (!colour)
        return f;
    XorShift rng(noiseSeed);
    const float sigma = static_cast<float>(noiseSigma);
    for (int row = 0; row < h; ++row) {
        // Flips the rows: with h = 4, row 0 reads source row 3.
        const std::uint32_t* src = colour + static_cast<size_t>(h - 1 - row) * w;
        std::uint8_t* rgb = f.rgb.data() + static_cast<size_t>(row) * w * 3;
        std::uint8_t* luma = f.luminance.data() + static_cast<size_t>(row) * rowStride;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = src[x];
            int r = static_cast<int>(p & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                b = static_cast<int>((p >> 16) & 0xFF);
            if (sigma > 0) {
                // One draw serves all three channels; clamping stops bright or dark pixels from
                // wrapping round.
                const int n = static_cast<int>(std::lround(rng.Normal() * sigma));
                r = std::clamp(r + n, 0, 255);
                g = std::clamp(g + n, 0, 255);
                b = std::clamp(b + n, 0, 255);
            }
            rgb[3 * x] = static_cast<std::uint8_t>(r);
            rgb[3 * x + 1] = static_cast<std::uint8_t>(g);
            rgb[3 * x + 2] = static_cast<std::uint8_t>(b);
            luma[x] = Luma(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
        }
    }
    return f;
}

}  // namespace platform::sim
