/*
 * Turns PNG and JPEG bytes into pixel rows and back, wholly in memory. DecodeImage picks a decoder
 * by the leading bytes, and both decoders take the same path: read the header, check the size with
 * SizeOk, and only then allocate the pixels and decode into them. Decoding failures travel as text
 * in a DecodeResult, while the encoders answer with an empty vector. Bottom-up rows are handled by
 * the libraries during the pass, so there is no separate flip.
 */
#include "platform/engine/render/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// Must agree with BytesPerPixel: buffers are sized by that function and then read or written in
// this format.
int TurboFormat(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray8: return TJPF_GRAY;
        case PixelLayout::RGB24: return TJPF_RGB;
        case PixelLayout::RGBA32: return TJPF_RGBA;
        case PixelLayout::ARGB32: return TJPF_ARGB;
        case PixelLayout::BGRA32: return TJPF_BGRA;
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new layout is not handled.
    return TJPF_RGBA;
}

// These are libpng's 8-bit sRGB formats, so a component is one byte and row strides, which libpng
// counts in components, equal bytes.
png_uint_32 PngFormat(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray8: return PNG_FORMAT_GRAY;
        case PixelLayout::RGB24: return PNG_FORMAT_RGB;
        case PixelLayout::RGBA32: return PNG_FORMAT_RGBA;
        case PixelLayout::ARGB32: return PNG_FORMAT_ARGB;
        case PixelLayout::BGRA32: return PNG_FORMAT_BGRA;
    }
    return PNG_FORMAT_RGBA;
}

// Owns the handle so that each early return releases it. Copying is deleted because two owners
// would destroy it twice.
struct TurboHandle {
    tjhandle handle;
    explicit TurboHandle(tjhandle h) : handle(h) {}
    ~TurboHandle() {
        if (handle) tjDestroy(handle);
    }
    TurboHandle(const TurboHandle&) = delete;
    TurboHandle& operator=(const TurboHandle&) = delete;
};

// The product is taken in 64 bits: 50000 × 50000 is 2.5 billion, which would overflow an int, but
// is compared correctly here and refused. 16384 × 8192 is exactly the limit and passes.
bool SizeOk(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxImagePixels;
}

DecodeResult Fail(std::string why) {
    DecodeResult r;
    r.error = std::move(why);
    return r;
}

DecodeResult DecodeJpeg(std::span<const uint8_t> bytes, PixelLayout layout, bool bottomUp) {
    TurboHandle h(tjInitDecompress());
    if (!h.handle) return Fail("the JPEG decoder could not start");
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsamp, &colorspace) != 0) {
        // The message is copied into the string while the handle still exists; `h` is destroyed on
        // return.
        return Fail(std::string("not a readable JPEG: ") + tjGetErrorStr2(h.handle));
    }
    if (!SizeOk(width, height)) {
        return Fail("JPEG size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is empty or too large");
    }
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    image.type = ImageFileType::Jpeg;
    image.pixels.resize(static_cast<size_t>(width) * height * BytesPerPixel(layout));
    // Without the stop flag, damage that libjpeg-turbo counts as a warning, such as data ending
    // early, would still give a partly filled picture.
    const int flags = (bottomUp ? TJFLAG_BOTTOMUP : 0) | TJFLAG_STOPONWARNING;
    // Pitch 0 means rows without padding, matching the buffer size above.
    if (tjDecompress2(h.handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                      image.pixels.data(), width, 0, height, TurboFormat(layout), flags) != 0) {
        return Fail(std::string("JPEG data is damaged: ") + tjGetErrorStr2(h.handle));
    }
    DecodeResult r;
    r.image = std::move(image);
    return r;
}

DecodeResult DecodePng(std::span<const uint8_t> bytes, PixelLayout layout, bool bottomUp) {
    png_image image;
    // libpng requires the structure to be zeroed apart from the version before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string why = std::string("not a readable PNG: ") + image.message;
        png_image_free(&image);
        return Fail(why);
    }
    if (!SizeOk(image.width, image.height)) {
        std::string why = "PNG size " + std::to_string(image.width) + "x" +
                          std::to_string(image.height) + " is empty or too large";
        // After a good header libpng holds read state until the read is finished or freed, so
        // turning the picture down here must free it. A successful finish frees it by itself.
        png_image_free(&image);
        return Fail(why);
    }
    // Set after the header is read, which fills in the file's own format, and before the size and
    // stride macros, which compute from it.
    image.format = PngFormat(layout);
    DecodedImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.layout = layout;
    out.type = ImageFileType::Png;
    // The zeros matter: when the layout has no alpha, libpng blends transparent pixels over what
    // the buffer holds, which here is black.
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    const png_int_32 stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    // A negative stride tells libpng that the buffer starts with the bottom row; the pointer stays
    // at the start. For 4 × 3 RGBA the stride is -16 and the picture's top row lands at byte 32.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), bottomUp ? -stride : stride,
                               nullptr)) {
        std::string why = std::string("PNG data is damaged: ") + image.message;
        png_image_free(&image);
        return Fail(why);
    }
    DecodeResult r;
    r.image = std::move(out);
    return r;
}

}  // namespace

int BytesPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray8: return 1;
        case PixelLayout::RGB24: return 3;
        // A layout added to the enumeration counts as 4 bytes unless it gets a case here.
        default: return 4;
    }
}

ImageFileType DetectImageType(std::span<const uint8_t> bytes) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Lengths are tested before bytes are read, so short or empty input ends as Unknown. A match
    // says only how the data begins; the decoder can still reject the rest.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return ImageFileType::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFileType::Jpeg;
    return ImageFileType::Unknown;
}

DecodeResult DecodeImage(std::span<const uint8_t> bytes, PixelLayout layout, bool bottomUp) {
    switch (DetectImageType(bytes)) {
        case ImageFileType::Png: return DecodePng(bytes, layout, bottomUp);
        case ImageFileType::Jpeg: return DecodeJpeg(bytes, layout, bottomUp);
        case ImageFileType::Unknown: break;
    }
    return Fail(bytes.empty() ? "no bytes to decode" : "the bytes are neither PNG nor JPEG");
}

std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> pixels, int width, int height,
                                PixelLayout layout, int quality, bool bottomUp) {
    // A longer buffer is accepted and its tail ignored: 4 × 2 in RGB24 needs 24 bytes. The sign
    // tests come first because a negative size would turn huge as size_t.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<size_t>(width) * height * BytesPerPixel(layout))
        return {};
    TurboHandle h(tjInitCompress());
    if (!h.handle) return {};
    // Null and 0 make TurboJPEG allocate the output itself, so it has to be released with tjFree
    // on both paths.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Grey has no colour channels to store; the other layouts keep colour at half resolution in
    // both directions.
    const int subsamp = layout == PixelLayout::Gray8 ? TJSAMP_GRAY : TJSAMP_420;
    const int flags = bottomUp ? TJFLAG_BOTTOMUP : 0;
    if (tjCompress2(h.handle, pixels.data(), width, 0, height, TurboFormat(layout), &jpeg, &size,
                    subsamp, std::clamp(quality, 1, 100), flags) != 0) {
        if (jpeg) tjFree(jpeg);
        return {};
    }
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

std::vector<uint8_t> EncodePng(std::span<const uint8_t> pixels, int width, int height,
                               PixelLayout layout, bool bottomUp) {
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<size_t>(width) * height * BytesPerPixel(layout))
        return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PngFormat(layout);
    const png_int_32 stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    // Same convention as in DecodePng: negative when the first row in memory is the bottom one.
    const png_int_32 rowStride = bottomUp ? -stride : stride;
    // One pass into a buffer of the largest size the picture can take (a
    // first pass only to learn the size would compress it twice).
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<uint8_t> out(size);
    // `size` goes in as the capacity and comes back as the bytes written, which is why the buffer
    // is cut down afterwards.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), rowStride, nullptr)) {
        png_image_free(&image);
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace engine
