/*
 * Keeps a picture as bytes in one of five layouts and turns them into packed RGBA texels when
 * someone samples them. Pixel reads and the encoders work on m_data directly, so they see changes
 * that are not applied yet. Apply only marks m_data as the buffer to show; texels() does the
 * conversion later through Upload. Pixel writers must therefore call BeforeWrite before they touch
 * m_data, or applied pixels that nobody has sampled yet would be lost. m_pending ties these steps
 * together by naming the buffer that holds the applied pixels.
 */
#include "platform/engine/render/texture2d.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "platform/engine/debug.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/render_texture.h"

namespace engine {

namespace {

// The packed texel layout and the byte swizzles below assume little endian.
static_assert(std::endian::native == std::endian::little);

// Names the codec's layout for a format. R8 goes to the codec as Gray8, although Decode reads the
// same byte as red with green and blue at 0.
PixelLayout LayoutOf(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8: return PixelLayout::Gray8;
        case TextureFormat::RGB24: return PixelLayout::RGB24;
        case TextureFormat::RGBA32: return PixelLayout::RGBA32;
        case TextureFormat::ARGB32: return PixelLayout::ARGB32;
        case TextureFormat::BGRA32: return PixelLayout::BGRA32;
    }
    return PixelLayout::RGBA32;
}

// Has to stay the inverse of Encode and agree with FormatToPacked, since GetPixel32 reads through
// this one and texels() through the other. The BGRA32 bytes 30 20 10 40 give Color32(10, 20, 30,
// 40).
inline Color32 Decode(const uint8_t* p, TextureFormat format) {
    switch (format) {
        case TextureFormat::R8: return {p[0], 0, 0, 255};
        case TextureFormat::RGB24: return {p[0], p[1], p[2], 255};
        case TextureFormat::RGBA32: return {p[0], p[1], p[2], p[3]};
        case TextureFormat::ARGB32: return {p[1], p[2], p[3], p[0]};
        case TextureFormat::BGRA32: return {p[2], p[1], p[0], p[3]};
    }
    return {};
}

// Writes exactly BytesPerPixel(format) bytes, so the neighbouring pixel stays intact; channels
// that the format lacks are dropped.
inline void Encode(uint8_t* p, TextureFormat format, const Color32& c) {
    switch (format) {
        case TextureFormat::R8: p[0] = c.r; break;
        case TextureFormat::RGB24: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
        case TextureFormat::RGBA32: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
        case TextureFormat::ARGB32: p[0] = c.a; p[1] = c.r; p[2] = c.g; p[3] = c.b; break;
        case TextureFormat::BGRA32: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; break;
    }
}

// Four-byte pixel conversions over whole rows, `count` pixels from `src` to
// `dst` (which may be the same buffer). Packed RGBA texels and BGRA bytes
// differ by swapping red and blue; ARGB bytes are the packed value rotated
// by one byte. SSE2 (always there on x86-64) does four pixels per step; the
// scalar loop does the rest and other machines.
inline uint32_t SwapRedBlue(uint32_t p) { return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu); }
// Color32(10, 20, 30, 40) packs to 0x281E140A; rotated it is 0x1E140A28, which little endian
// memory holds as 40 10 20 30, that is a r g b.
inline uint32_t PackedToArgb(uint32_t p) { return (p << 8) | (p >> 24); }  // bytes a r g b
inline uint32_t ArgbToPacked(uint32_t q) { return (q >> 8) | (q << 24); }

// Passed as a template argument, so the choice is made at compile time and the pixel loops carry
// no branch for it.
enum class Swizzle { SwapRedBlue, PackedToArgb, ArgbToPacked };

template <Swizzle kind>
inline uint32_t SwizzleOne(uint32_t p) {
    if constexpr (kind == Swizzle::SwapRedBlue) return SwapRedBlue(p);
    else if constexpr (kind == Swizzle::PackedToArgb) return PackedToArgb(p);
    else return ArgbToPacked(p);
}

// Each step loads its pixels completely before storing them, which is what lets src and dst be the
// same buffer. Buffers that overlap at an offset would not work, because a store could overwrite
// pixels still to be read.
template <Swizzle kind>
void SwizzleRow(const void* src, void* dst, size_t count) {
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    size_t i = 0;
#if defined(__SSE2__)
    // Selects bytes 0 and 2 of each pixel, red and blue; the complement keeps green and alpha in
    // place.
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    // Runs only while four whole pixels remain, so nothing past the row is touched: of 7 pixels it
    // converts 4 and leaves 3 to the scalar loop.
    for (; i + 4 <= count; i += 4) {
        // The unaligned load is needed because a row can start at any pixel of the buffer, not
        // just on a 16-byte boundary.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        __m128i q;
        if constexpr (kind == Swizzle::SwapRedBlue) {
            // Each lane holds 0x00BB00RR here. The left shift gives 0x00RR0000, with blue pushed
            // out at the top, and the right shift gives 0x000000BB, so the two can simply be
            // joined.
            const __m128i rb = _mm_and_si128(v, redBlue);
            q = _mm_or_si128(_mm_andnot_si128(redBlue, v),
                             _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16)));
        } else if constexpr (kind == Swizzle::PackedToArgb) {
            // SSE2 has no rotate instruction, so two opposite shifts joined by an or stand in for
            // it.
            q = _mm_or_si128(_mm_slli_epi32(v, 8), _mm_srli_epi32(v, 24));
        } else {
            q = _mm_or_si128(_mm_srli_epi32(v, 8), _mm_slli_epi32(v, 24));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), q);
    }
#endif
    for (; i < count; ++i) {
        uint32_t p;
        // memcpy reads the four bytes without assuming that the pointer is aligned for uint32_t.
        std::memcpy(&p, s + 4 * i, 4);
        p = SwizzleOne<kind>(p);
        std::memcpy(d + 4 * i, &p, 4);
    }
}

// Converts `count` packed RGBA texels (the render target layout) into
// `format`'s bytes.
void PackedToFormat(const uint32_t* src, uint8_t* dst, size_t count, TextureFormat format) {
    // Must give the same bytes as Encode would for each unpacked texel, because ReadPixels writes
    // through here and GetPixel32 reads the result with Decode.
    switch (format) {
        case TextureFormat::RGBA32:
            // An empty buffer may have a null pointer, which memcpy must not be given even for
            // zero bytes.
            if (count) std::memcpy(dst, src, count * 4);
            return;
        case TextureFormat::BGRA32: SwizzleRow<Swizzle::SwapRedBlue>(src, dst, count); return;
        case TextureFormat::ARGB32: SwizzleRow<Swizzle::PackedToArgb>(src, dst, count); return;
        case TextureFormat::RGB24:
            for (size_t i = 0; i < count; ++i) {
                const uint32_t p = src[i];
                // Red sits in the lowest byte of the packed value, so the shifts 0, 8 and 16 pick
                // r, g and b; alpha is dropped.
                dst[3 * i] = static_cast<uint8_t>(p);
                dst[3 * i + 1] = static_cast<uint8_t>(p >> 8);
                dst[3 * i + 2] = static_cast<uint8_t>(p >> 16);
            }
            return;
        case TextureFormat::R8:
            for (size_t i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>(src[i]);
            return;
    }
}

// The reverse: `format`'s bytes into packed RGBA texels.
void FormatToPacked(const uint8_t* src, uint32_t* dst, size_t count, TextureFormat format) {
    switch (format) {
        case TextureFormat::RGBA32:
            if (count) std::memcpy(dst, src, count * 4);
            return;
        // Swapping red and blue is its own inverse, so both directions share this swizzle, while
        // ARGB32 needs a rotation the other way.
        case TextureFormat::BGRA32: SwizzleRow<Swizzle::SwapRedBlue>(src, dst, count); return;
        case TextureFormat::ARGB32: SwizzleRow<Swizzle::ArgbToPacked>(src, dst, count); return;
        case TextureFormat::RGB24:
            for (size_t i = 0; i < count; ++i) {
                // The constant sets alpha to 255, as the format stores none; Decode gives the same
                // opaque pixel.
                dst[i] = static_cast<uint32_t>(src[3 * i]) | (static_cast<uint32_t>(src[3 * i + 1]) << 8) |
                         (static_cast<uint32_t>(src[3 * i + 2]) << 16) | 0xFF000000u;
            }
            return;
        case TextureFormat::R8:
            for (size_t i = 0; i < count; ++i) dst[i] = static_cast<uint32_t>(src[i]) | 0xFF000000u;
            return;
    }
}

}  // namespace

// The default covers the three four-byte formats. A new format of another size needs its own case,
// since buffer sizes and pixel offsets are computed from this value.
int BytesPerPixel(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8: return 1;
        case TextureFormat::RGB24: return 3;
        default: return 4;
    }
}

// m_pending starts as Pending::Data, so the initial zeros count as applied: pixels written before
// the first Apply do not show in texels().
Texture2D::Texture2D(int width, int height, TextureFormat format)
    : Texture(std::max(width, 0), std::max(height, 0)), m_format(format) {
    // The size comes from the accessors, which hold the clamped values, and the cast makes the
    // product a size_t instead of an int that could overflow.
    m_data.assign(static_cast<size_t>(this->width()) * this->height() * BytesPerPixel(format), 0);
}

std::shared_ptr<Texture2D> Texture2D::Create(int width, int height, TextureFormat format) {
    return std::make_shared<Texture2D>(width, height, format);
}

// Needs a width above zero, as both the remainder and the clamp are undefined without one;
// GetPixel32 returns early for an empty texture.
int Texture2D::WrapX(int x) const {
    const int w = width();
    if (x >= 0 && x < w) return x;
    if (wrapMode() == TextureWrapMode::Clamp) return std::clamp(x, 0, w - 1);
    int m = x % w;
    // The remainder keeps the sign of x in C++: with w = 2 and x = -1 it is -1, and adding w gives
    // column 1.
    return m < 0 ? m + w : m;
}

int Texture2D::WrapY(int y) const {
    const int h = height();
    if (y >= 0 && y < h) return y;
    if (wrapMode() == TextureWrapMode::Clamp) return std::clamp(y, 0, h - 1);
    int m = y % h;
    return m < 0 ? m + h : m;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (width() == 0 || height() == 0) return {};
    return Decode(PixelAt(WrapX(x), WrapY(y)), m_format);
}

Color Texture2D::GetPixel(int x, int y) const { return Color(GetPixel32(x, y)); }

// Interpolates whatever filterMode says. Pixel centres lie at half positions, hence the 0.5 taken
// off: at width 2, u = 0.5 gives fx = 0.5, an even mix of columns 0 and 1.
Color Texture2D::GetPixelBilinear(float u, float v) const {
    if (width() == 0 || height() == 0) return {};
    const float fx = u * width() - 0.5f, fy = v * height() - 0.5f;
    // floor rather than a plain cast, because fx can be negative: u = 0 gives -0.5, so x0 = -1 and
    // tx = 0.5, where a cast would give column 0 and a weight of -0.5.
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - x0, ty = fy - y0;
    // Neighbours beyond an edge are legal here, since GetPixel resolves them by wrapMode.
    const Color c00 = GetPixel(x0, y0), c10 = GetPixel(x0 + 1, y0);
    const Color c01 = GetPixel(x0, y0 + 1), c11 = GetPixel(x0 + 1, y0 + 1);
    return Color::LerpUnclamped(Color::LerpUnclamped(c00, c10, tx),
                                Color::LerpUnclamped(c01, c11, tx), ty);
}

void Texture2D::SetPixel32(int x, int y, const Color32& color) {
    // Tested before BeforeWrite, so an ignored write does not trigger a conversion.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    // The other pixels must stay in m_data. The first such write after an Apply may convert the
    // whole texture; the following ones find the conversion done.
    BeforeWrite(false);
    Encode(PixelAt(x, y), m_format, color);
}

void Texture2D::SetPixel(int x, int y, const Color& color) { SetPixel32(x, y, Color32(color)); }

std::vector<Color32> Texture2D::GetPixels32() const {
    std::vector<Color32> out(static_cast<size_t>(width()) * height());
    const int bpp = BytesPerPixel(m_format);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Decode(m_data.data() + i * bpp, m_format);
    return out;
}

std::vector<Color> Texture2D::GetPixels() const {
    auto px = GetPixels32();
    std::vector<Color> out(px.size());
    for (size_t i = 0; i < px.size(); ++i) out[i] = Color(px[i]);
    return out;
}

bool Texture2D::SetPixels32(std::span<const Color32> pixels) {
    return SetPixels32(0, 0, width(), height(), pixels);
}

bool Texture2D::SetPixels(std::span<const Color> pixels) {
    std::vector<Color32> px(pixels.size());
    for (size_t i = 0; i < px.size(); ++i) px[i] = Color32(pixels[i]);
    return SetPixels32(px);
}

bool Texture2D::SetPixels32(int x, int y, int blockWidth, int blockHeight,
                            std::span<const Color32> pixels) {
    // This check and the size check come before BeforeWrite, so a refused call changes nothing.
    if (x < 0 || y < 0 || blockWidth < 0 || blockHeight < 0 || x + blockWidth > width() ||
        y + blockHeight > height()) {
        Debug::LogError("Texture2D.SetPixels32: the block lies outside the texture");
        return false;
    }
    if (pixels.size() != static_cast<size_t>(blockWidth) * blockHeight) {
        Debug::LogError(fmt::format("Texture2D.SetPixels32: {} pixels given, {} expected",
                                    pixels.size(), static_cast<size_t>(blockWidth) * blockHeight));
        return false;
    }
    // The block is known to lie inside the texture, so equal sizes alone prove that it covers
    // every pixel.
    BeforeWrite(blockWidth == width() && blockHeight == height());
    for (int j = 0; j < blockHeight; ++j) {
        for (int i = 0; i < blockWidth; ++i) {
            Encode(PixelAt(x + i, y + j), m_format, pixels[static_cast<size_t>(j) * blockWidth + i]);
        }
    }
    return true;
}

void Texture2D::Fill(const Color32& color) {
    const int bpp = BytesPerPixel(m_format);
    // Four bytes fit the largest format; the colour is encoded once and the first bpp bytes are
    // copied to each pixel.
    uint8_t pattern[4];
    Encode(pattern, m_format, color);
    BeforeWrite(true);
    for (size_t i = 0; i < m_data.size(); i += bpp) std::memcpy(m_data.data() + i, pattern, bpp);
}

bool Texture2D::LoadRawTextureData(std::span<const uint8_t> data) {
    if (data.size() != m_data.size()) {
        Debug::LogError("Texture2D.LoadRawTextureData: " + std::to_string(data.size()) +
                        " bytes given, " + std::to_string(m_data.size()) + " expected");
        return false;
    }
    BeforeWrite(true);
    std::copy(data.begin(), data.end(), m_data.begin());
    return true;
}

// Converts nothing itself. If the previously applied pixels were never sampled they are simply
// superseded, whether they were in m_data or in m_applied.
void Texture2D::Apply() {
    m_pending.store(Pending::Data, std::memory_order_relaxed);
    MarkUpdated();
}

void Texture2D::Reinitialize(int width, int height) { Reinitialize(width, height, m_format); }

// The zeroed pixels are shown without an Apply call, because the old applied ones no longer fit
// the new size.
void Texture2D::Reinitialize(int width, int height, TextureFormat format) {
    SetSize(std::max(width, 0), std::max(height, 0));
    m_format = format;
    m_data.assign(static_cast<size_t>(this->width()) * this->height() * BytesPerPixel(format), 0);
    m_pending.store(Pending::Data, std::memory_order_relaxed);
    MarkUpdated();
}

bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
    const ImageFileType type = DetectImageType(bytes);
    // JPEG carries no alpha, so three bytes per pixel are enough. Unrecognised bytes take the
    // RGBA32 branch and are left for DecodeImage to refuse.
    const TextureFormat format =
        type == ImageFileType::Jpeg ? TextureFormat::RGB24 : TextureFormat::RGBA32;
    DecodeResult result = DecodeImage(bytes, LayoutOf(format), /*bottomUp=*/true);
    if (!result.image) {
        Debug::LogError("Texture2D.LoadImage: " + result.error);
        return false;
    }
    // Members change only from here on, after the decoding succeeded, which keeps the old picture
    // intact on failure.
    SetSize(result.image->width, result.image->height);
    m_format = format;
    // BeforeWrite is not needed: the Apply below replaces the applied pixels anyway.
    m_data = std::move(result.image->pixels);
    Apply();
    return true;
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
    if (width() == 0 || height() == 0) return {};
    return EncodeJpeg(m_data, width(), height(), LayoutOf(m_format), quality, /*bottomUp=*/true);
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    if (width() == 0 || height() == 0) return {};
    return EncodePng(m_data, width(), height(), LayoutOf(m_format), /*bottomUp=*/true);
}

// Clips the request in source coordinates, then shifts the clipped corner into this texture and
// converts the texels straight into the stored format.
void Texture2D::ReadPixels(const Rect& source, int destX, int destY) {
    auto active = RenderTexture::active();
    if (!active || !active->colorBuffer()) {
        Debug::LogError("ReadPixels: there is no active render target to read from");
        return;
    }
    const int sx = static_cast<int>(std::floor(source.x));
    const int sy = static_cast<int>(std::floor(source.y));
    const int sw = static_cast<int>(std::floor(source.width));
    const int sh = static_cast<int>(std::floor(source.height));
    // The part of the request inside both the target and this texture.
    int x0 = std::max({sx, 0, sx - destX});
    // sy - destY is the source row that would land on row 0 of this texture; anything below it has
    // no place here.
    int y0 = std::max({sy, 0, sy - destY});
    // For source x 2 and width 4, destX 1, and a target and texture both 4 wide, x0 is 2 and x1 is
    // min(6, 4, 5) = 4, so two columns are copied to columns 1 and 2.
    int x1 = std::min({sx + sw, active->width(), sx + (width() - destX)});
    int y1 = std::min({sy + sh, active->height(), sy + (height() - destY)});
    if (x0 != sx || y0 != sy || x1 != sx + sw || y1 != sy + sh) {
        Debug::LogError("ReadPixels: trying to read pixels out of bounds; the part inside is read");
    }
    // Leaves before BeforeWrite when nothing overlaps; a negative difference would also become a
    // huge count below.
    if (x1 <= x0 || y1 <= y0) return;
    const int toX = destX + (x0 - sx), toY = destY + (y0 - sy);
    // Must run before PixelAt is called, since it can swap m_data for another buffer and leave
    // earlier pointers aimed at the applied bytes.
    BeforeWrite(toX == 0 && toY == 0 && x1 - x0 == width() && y1 - y0 == height());
    const uint32_t* src = active->colorBuffer();
    const size_t count = static_cast<size_t>(x1 - x0);
    // With both widths equal to count, x0 and toX are 0 and the rows follow each other without
    // gaps on both sides.
    if (count == static_cast<size_t>(width()) && count == static_cast<size_t>(active->width())) {
        // Whole rows on both sides: one run over the block.
        PackedToFormat(src + static_cast<size_t>(y0) * count, PixelAt(toX, toY),
                       count * static_cast<size_t>(y1 - y0), m_format);
        return;
    }
    for (int y = y0; y < y1; ++y) {
        PackedToFormat(src + static_cast<size_t>(y) * active->width() + x0, PixelAt(toX, toY + (y - y0)), count,
                       m_format);
    }
}

// Writers run alone (the thread rule), so their own reads and stores of
// m_pending need no ordering; only texels() meets other threads.
void Texture2D::BeforeWrite(bool replacesAll) {
    if (m_pending.load(std::memory_order_relaxed) != Pending::Data) return;  // m_data is not what was applied
    if (replacesAll) {
        // Keep the applied bytes as they are; the writer fills the other buffer.
        m_applied.swap(m_data);
        // The buffer swapped in may be empty or of an old size, and its contents are stale. That
        // is why a caller passing true has to overwrite every byte.
        m_data.resize(m_applied.size());
        m_pending.store(Pending::Applied, std::memory_order_relaxed);
    } else {
        // Upload requires the lock, and afterwards m_texels holds the applied pixels, so m_data is
        // free to change.
        std::lock_guard lock(m_uploadMutex);
        Upload();
    }
}

// Const because texels() is; it changes only mutable members.
void Texture2D::Upload() const {
    const size_t n = static_cast<size_t>(width()) * height();
    m_texels.resize(n);
    const std::vector<uint8_t>& from =
        m_pending.load(std::memory_order_relaxed) == Pending::Applied ? m_applied : m_data;
    FormatToPacked(from.data(), m_texels.data(), n, m_format);
    // Stored last, with release order: a reader that sees None may use m_texels without the lock,
    // so an earlier store could expose half-converted texels.
    m_pending.store(Pending::None, std::memory_order_release);
}

const uint32_t* Texture2D::texels() const {
    if (width() == 0 || height() == 0) return nullptr;
    // Once the upload is done, readers pass with this one atomic load and never take the mutex.
    if (m_pending.load(std::memory_order_acquire) != Pending::None) {
        std::lock_guard lock(m_uploadMutex);
        // Another reader may have made it while this one waited.
        if (m_pending.load(std::memory_order_relaxed) != Pending::None) Upload();
    }
    return m_texels.data();
}

}  // namespace engine
