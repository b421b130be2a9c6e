/*
 * Builds new textures from a render target, another texture or encoded image bytes. The helpers
 * share one path: create the output at its final size and format, fill its pixels, then call Apply
 * last. The two mirror functions move raw bytes and so never convert a colour, while the render
 * target copy and the resample go through Color32.
 */
#include "platform/engine/render/texture_utils.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/debug.h"
#include "platform/engine/render/image_codec.h"

namespace engine {

std::shared_ptr<Texture2D> CopyToTexture2D(const RenderTexture& source, TextureFormat format) {
    if (!source.colorBuffer()) return nullptr;
    auto out = Texture2D::Create(source.width(), source.height(), format);
    // The same conversion ReadPixels does, without touching the active target.
    const uint32_t* px = source.colorBuffer();
    // The cast widens before the multiplication, so the pixel count of a large target is not
    // computed in int.
    const size_t n = static_cast<size_t>(source.width()) * source.height();
    std::vector<Color32> pixels(n);
    for (size_t i = 0; i < n; ++i) pixels[i] = UnpackColor32(px[i]);
    out->SetPixels32(pixels);
    out->Apply();
    return out;
}

std::shared_ptr<Texture2D> CopyToTexture2D(const std::shared_ptr<RenderTexture>& source,
                                           TextureFormat format) {
    return source ? CopyToTexture2D(*source, format) : nullptr;
}

std::shared_ptr<Texture2D> FlipHorizontal(const std::shared_ptr<Texture2D>& source) {
    if (!source) return nullptr;
    const int w = source->width(), h = source->height();
    const int bpp = BytesPerPixel(source->format());
    auto out = Texture2D::Create(w, h, source->format());
    const uint8_t* src = source->GetRawTextureData().data();
    uint8_t* dst = out->rawData().data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Whole pixels move, so the channel order inside them is kept. With w = 4 and bpp = 4,
            // the first pixel of row 1 goes from byte 16 to byte (4 + 3) * 4 = 28.
            std::memcpy(dst + (static_cast<size_t>(y) * w + (w - 1 - x)) * bpp,
                        src + (static_cast<size_t>(y) * w + x) * bpp, bpp);
        }
    }
    out->SetFilterMode(source->filterMode());
    out->SetWrapMode(source->wrapMode());
    out->Apply();
    return out;
}

std::shared_ptr<Texture2D> FlipVertical(const std::shared_ptr<Texture2D>& source) {
    if (!source) return nullptr;
    const int w = source->width(), h = source->height();
    const size_t rowBytes = static_cast<size_t>(w) * BytesPerPixel(source->format());
    auto out = Texture2D::Create(w, h, source->format());
    const uint8_t* src = source->GetRawTextureData().data();
    uint8_t* dst = out->rawData().data();
    for (int y = 0; y < h; ++y) {
        // Rows are copied whole because their inner order stays the same. With h = 3, row 0 lands
        // in row 2 and row 1 stays in the middle.
        std::memcpy(dst + static_cast<size_t>(h - 1 - y) * rowBytes, src + static_cast<size_t>(y) * rowBytes,
                    rowBytes);
    }
    out->SetFilterMode(source->filterMode());
    out->SetWrapMode(source->wrapMode());
    out->Apply();
    return out;
}

std::shared_ptr<Texture2D> DecodeTexture(std::span<const uint8_t> bytes) {
    const ImageFileType type = DetectImageType(bytes);
    const TextureFormat format = type == ImageFileType::Jpeg ? TextureFormat::RGB24 : TextureFormat::RGBA32;
    // Must match `format`, because the decoded bytes are loaded raw below. JPEG has no alpha
    // channel, so three bytes a pixel are enough; other types, unrecognised ones included, are
    // tried as RGBA.
    const PixelLayout layout = type == ImageFileType::Jpeg ? PixelLayout::RGB24 : PixelLayout::RGBA32;
    DecodeResult result = DecodeImage(bytes, layout, /*bottomUp=*/true);
    if (!result.image) {
        Debug::LogWarning("Could not decode the picture: " + result.error);
        return nullptr;
    }
    auto out = Texture2D::Create(result.image->width, result.image->height, format);
    out->LoadRawTextureData(result.image->pixels);
    out->Apply();
    return out;
}

std::shared_ptr<Texture2D> ScaledCopy(const std::shared_ptr<Texture2D>& source, int width, int height) {
    if (!source || width < 1 || height < 1) return nullptr;
    auto out = Texture2D::Create(width, height, source->format());
    std::vector<Color32> pixels(static_cast<size_t>(width) * height);
    // Clamping is set on the source itself for the sampling loop, so its own mode is saved here,
    // put back afterwards and given to the copy.
    const TextureWrapMode wrap = source->wrapMode();
    // Sampling at the destination's pixel centres; edges clamp, not wrap.
    source->SetWrapMode(TextureWrapMode::Clamp);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The half pixel puts samples at centres: for width 4, u runs 0.125, 0.375, 0.625,
            // 0.875 and never touches the border.
            pixels[static_cast<size_t>(y) * width + x] =
                Color32(source->GetPixelBilinear((x + 0.5f) / width, (y + 0.5f) / height));
        }
    }
    source->SetWrapMode(wrap);
    out->SetPixels32(pixels);
    out->SetFilterMode(source->filterMode());
    out->SetWrapMode(wrap);
    out->Apply();
    return out;
}

}  // namespace engine
