#pragma once
// Texture2D: a picture in memory that the engine can show, read and encode.
//
// The pixels live in `format`'s byte layout (GetRawTextureData), row 0 the
// bottom row:
//   RGBA32  r g b a      ARGB32  a r g b      BGRA32  b g r a
//   RGB24   r g b        R8      r
// GetPixel/SetPixel and the Get/SetPixels families convert to and from that
// layout at once; formats without a channel read it as 0 (colour) or 1
// (alpha), so an R8 pixel reads (r, 0, 0, 1).
//
// As on a graphics device, what the rasterizer shows is an uploaded copy:
// pixel changes (SetPixel, SetPixels32, LoadRawTextureData, ReadPixels, writes
// through rawData()) become visible to cameras on Apply(). LoadImage applies
// by itself. The upload (the conversion into the packed texels cameras
// sample) is made when a camera first samples the applied pixels, so a
// texture that is only read on the CPU never pays for it; a write that
// replaces every pixel after an Apply moves the applied bytes aside instead
// of converting them (the texture then holds two byte buffers).
//
// Errors (bad sizes, undecodable bytes, reads outside the active render
// target) are logged and leave the texture as it was, except where noted.
//
// Held by std::shared_ptr (Texture2D::Create). Thread rule: changes from one
// thread at a time (see texture.h); while nobody changes it, any number of
// threads may read it, texels() included: the upload is made once, under a
// lock, by the first reader. ReadPixels reads RenderTexture::active, main
// thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/render/texture.h"

namespace engine {

enum class TextureFormat {
    R8 = 63,
    RGB24 = 3,
    RGBA32 = 4,
    ARGB32 = 5,
    BGRA32 = 14,
};

// Bytes per pixel of `format`.
int BytesPerPixel(TextureFormat format);

class Texture2D : public Texture {
public:
    // A width × height texture of transparent black (all bytes zero). Sizes
    // below zero are treated as zero.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32);
    static std::shared_ptr<Texture2D> Create(int width, int height,
                                             TextureFormat format = TextureFormat::RGBA32);

    TextureFormat format() const { return m_format; }

    // Pixel (x, y), x from the left, y from the bottom. Coordinates outside
    // the texture follow wrapMode (repeat or clamp to the edge).
    Color GetPixel(int x, int y) const;
    Color32 GetPixel32(int x, int y) const;
    // Bilinear sample at normalized coordinates (0, 0) = bottom-left corner,
    // (1, 1) = top-right corner; follows wrapMode.
    Color GetPixelBilinear(float u, float v) const;
    // Ignored outside the texture.
    void SetPixel(int x, int y, const Color& color);
    void SetPixel32(int x, int y, const Color32& color);

    // All pixels, row by row from the bottom.
    std::vector<Color32> GetPixels32() const;
    std::vector<Color> GetPixels() const;
    // `pixels` must hold width × height values (else an error is logged).
    bool SetPixels32(std::span<const Color32> pixels);
    bool SetPixels(std::span<const Color> pixels);
    // A block of pixels: the block must lie inside the texture and `pixels`
    // hold blockWidth × blockHeight values.
    bool SetPixels32(int x, int y, int blockWidth, int blockHeight,
                     std::span<const Color32> pixels);
    // Fills the whole texture with one colour.
    void Fill(const Color32& color);

    // The pixel bytes in `format`'s layout (see the top of this file).
    const std::vector<uint8_t>& GetRawTextureData() const { return m_data; }
    // Writable view of the same bytes; call Apply() to show the changes.
    std::span<uint8_t> rawData() {
        BeforeWrite(false);
        return m_data;
    }
    // Replaces every byte; `data` must hold exactly width × height ×
    // BytesPerPixel(format) bytes.
    bool LoadRawTextureData(std::span<const uint8_t> data);

    // Makes the current pixels what cameras sample (a copy is taken: later
    // changes show after the next Apply).
    void Apply();

    // Changes size (and format); the pixels become transparent black.
    void Reinitialize(int width, int height);
    void Reinitialize(int width, int height, TextureFormat format);

    // Decodes a PNG or JPEG picture into this texture, replacing size and
    // pixels: PNG becomes RGBA32, JPEG RGB24. Returns false (and leaves the
    // texture unchanged) when the bytes are no picture it can decode.
    bool LoadImage(std::span<const uint8_t> bytes);

    // Encodes the pixels (as they are now, applied or not). quality 1 … 100
    // (clamped). An empty texture encodes to nothing (empty result).
    std::vector<uint8_t> EncodeToJPG(int quality = 75) const;
    std::vector<uint8_t> EncodeToPNG() const;

    // Copies `source` (pixels of RenderTexture::active, origin bottom-left)
    // into this texture with its bottom-left corner at (destX, destY). The
    // parts that fall outside the render target or outside this texture are
    // skipped with an error; with no active render target nothing is read
    // (error logged). Call Apply() to show the result.
    void ReadPixels(const Rect& source, int destX, int destY);

    const uint32_t* texels() const override;

private:
    // Where the pixels of the last Apply are while no camera sampled them.
    enum class Pending : uint8_t {
        None,     // m_texels holds them
        Data,     // m_data holds them
        Applied,  // m_applied holds them (m_data was replaced since)
    };

    // Converts the applied pixels into the packed copy that cameras sample.
    // Called with m_uploadMutex held.
    void Upload() const;
    // Called before m_data changes. `replacesAll`: every byte is about to be
    // overwritten, so the old contents need not stay in m_data.
    void BeforeWrite(bool replacesAll);
    uint8_t* PixelAt(int x, int y) { return m_data.data() + Offset(x, y); }
    const uint8_t* PixelAt(int x, int y) const { return m_data.data() + Offset(x, y); }
    size_t Offset(int x, int y) const {
        return (static_cast<size_t>(y) * width() + x) * BytesPerPixel(m_format);
    }
    int WrapX(int x) const;
    int WrapY(int y) const;

    TextureFormat m_format;
    std::vector<uint8_t> m_data;
    // The bytes of the last Apply once m_data was replaced wholesale after
    // it; otherwise storage kept for the next time.
    std::vector<uint8_t> m_applied;
    // The uploaded copy (packed RGBA), made on the first texels() after an
    // Apply.
    mutable std::vector<uint32_t> m_texels;
    // Read without the lock on every texels(); once it is None, m_texels is
    // complete (release on the store, acquire on the load).
    mutable std::atomic<Pending> m_pending{Pending::Data};
    // Held while the upload is made, so that readers on two threads make it
    // once.
    mutable std::mutex m_uploadMutex;
};

}  // namespace engine
