#pragma once
// Image codecs: JPEG (libjpeg-turbo) and PNG (libpng) in memory.
//
// Pixels are 8-bit, tightly packed rows in one of the layouts below. Rows run
// from the top of the picture unless `bottomUp` is set (textures keep row 0
// at the bottom, so they pass bottomUp = true).
//
// Decoding is for outside input: anything that is not a well-formed PNG or
// JPEG, or that would be larger than kMaxImagePixels, fails with a message
// and allocates nothing big.
//
// Thread rule: safe from any thread (no shared state).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

enum class PixelLayout { Gray8, RGB24, RGBA32, ARGB32, BGRA32 };

int BytesPerPixel(PixelLayout layout);

// About 134 million pixels (a 108-megapixel photo fits; 512 MiB as RGBA).
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 27;

enum class ImageFileType { Unknown, Png, Jpeg };

// The file type from the first bytes (PNG signature or JPEG start marker).
ImageFileType DetectImageType(std::span<const uint8_t> bytes);

struct DecodedImage {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::RGBA32;
    ImageFileType type = ImageFileType::Unknown;
    std::vector<uint8_t> pixels;  // width × height × BytesPerPixel(layout)
};

struct DecodeResult {
    std::optional<DecodedImage> image;
    std::string error;  // why decoding failed (empty on success)
};

// Decodes a PNG or JPEG into `layout`.
DecodeResult DecodeImage(std::span<const uint8_t> bytes, PixelLayout layout, bool bottomUp);

// Encodes `pixels` (width × height in `layout`). Empty on failure or when
// the size is zero. JPEG quality is clamped to 1 … 100; alpha is dropped.
std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> pixels, int width, int height,
                                PixelLayout layout, int quality, bool bottomUp);
// PNG keeps alpha for layouts with alpha; Gray8 becomes a grey PNG.
std::vector<uint8_t> EncodePng(std::span<const uint8_t> pixels, int width, int height,
                               PixelLayout layout, bool bottomUp);

}  // namespace engine
