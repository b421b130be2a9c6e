/*
 * Gives views onto the planes of a held camera picture and builds packed grey, RGB or RGBA pixel
 * buffers from it.
 */
#include "platform/ar/cpu_image.h"

#include <cassert>

namespace platform::ar {

CpuImage::Plane CpuImage::GetPlane(int index) const {
    assert(m_image && index >= 0 && index < 3);
    if (index == 0)
        return {m_image->y, m_image->yRowStride, 1};
    return {index == 1 ? m_image->uPlane() : m_image->vPlane(), m_image->uvRowStride, 2};
}

int CpuImage::BytesPerPixel(OutputFormat format) {
    switch (format) {
        case OutputFormat::R8:
            return 1;
        case OutputFormat::RGB24:
            return 3;
        case OutputFormat::RGBA32:
            return 4;
    }
    return 1;
}

std::vector<std::uint8_t> CpuImage::Convert(OutputFormat format) const {
    if (!m_image)
        return {};
    const int w = m_image->width, h = m_image->height;
    if (format == OutputFormat::R8) {
        std::vector<std::uint8_t> out(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* src =
                m_image->y.data() + static_cast<size_t>(r) * m_image->yRowStride;
            // Copies just the w picture bytes of a row, so padding stays out of the result: with w
            // = 640 and yRowStride = 704, row 2 is read from offset 1408 and written at 1280.
            std::copy(src, src + w, out.begin() + static_cast<std::ptrdiff_t>(r) * w);
        }
        return out;
    }
    std::vector<std::uint8_t> rgb = m_image->ToRgb();
    if (format == OutputFormat::RGB24)
        return rgb;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // Widens three bytes to four: pixel 2 is read from bytes 6 to 8 and written to bytes 8 to 10,
    // with byte 11 as opaque alpha.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

}  // namespace platform::ar
