#pragma once
// CpuImage: a camera picture on the CPU, as the AR framework's camera
// manager hands it out — three planes of YUV 4:2:0 (plane 0 luminance with
// its row stride, planes 1 and 2 the U and V chroma with pixel stride 2),
// and conversions to RGB, RGBA or grey. Row 0 is the top of the picture.
//
// Holds the picture until Dispose (or destruction); planes stay valid as
// long as the CpuImage is not disposed. Cheap to move; thread rule: one
// thread at a time, the picture itself is immutable.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ar/camera_image.h"

namespace platform::ar {

class CpuImage {
  public:
    enum class Format { AndroidYuv420_888 = 1 };
    enum class OutputFormat { R8, RGB24, RGBA32 };
    struct Plane {
        std::span<const std::uint8_t> data;
        int rowStride = 0;
        int pixelStride = 1;
    };

    CpuImage() = default;
    explicit CpuImage(std::shared_ptr<const CameraImage> image) : m_image(std::move(image)) {}

    bool valid() const { return m_image != nullptr; }
    int width() const { return m_image ? m_image->width : 0; }
    int height() const { return m_image ? m_image->height : 0; }
    double timestamp() const { return m_image ? m_image->timestamp : 0; }
    Format format() const { return Format::AndroidYuv420_888; }
    int planeCount() const { return m_image ? 3 : 0; }
    // Precondition: valid() and 0 <= index < planeCount().
    Plane GetPlane(int index) const;

    // Compact rows, row 0 at the top, no mirroring. Empty when not valid.
    std::vector<std::uint8_t> Convert(OutputFormat format) const;
    static int BytesPerPixel(OutputFormat format);

    void Dispose() { m_image.reset(); }
    const std::shared_ptr<const CameraImage>& image() const { return m_image; }

  private:
    std::shared_ptr<const CameraImage> m_image;
};

}  // namespace platform::ar
