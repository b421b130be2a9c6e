#pragma once
// Texture: what the rasterizer samples, shared by Texture2D (pixels you set
// or load) and RenderTexture (pixels a camera renders).
//
// Every texture exposes its pixels to the rasterizer as `texels()`: width ×
// height packed 32-bit RGBA values (red in the lowest byte, alpha in the
// highest, i.e. the byte order of Color32 in memory), row by row, row 0 the
// BOTTOM row, as everywhere in the engine (texture and screen origins are at
// the bottom-left). PackColor32/UnpackColor32 convert.
//
// Textures are plain assets, not scene objects: they are held by
// std::shared_ptr and live as long as someone holds them. `updateCount()`
// grows whenever the sampled pixels change, so caches can notice.
//
// Thread rule: a texture may be used by one thread at a time; the engine
// samples textures on the main thread while it renders.

#include <cstdint>
#include <string>

#include "platform/engine/math/color.h"

namespace engine {

enum class FilterMode { Point = 0, Bilinear = 1 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

inline constexpr uint32_t PackColor32(const Color32& c) {
    return static_cast<uint32_t>(c.r) | (static_cast<uint32_t>(c.g) << 8) |
           (static_cast<uint32_t>(c.b) << 16) | (static_cast<uint32_t>(c.a) << 24);
}
inline constexpr Color32 UnpackColor32(uint32_t p) {
    return Color32(static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                   static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24));
}

class Texture {
public:
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    const std::string& name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Sampling settings used by the rasterizer (bilinear and repeat by default).
    FilterMode filterMode() const { return m_filterMode; }
    void SetFilterMode(FilterMode mode) { m_filterMode = mode; }
    TextureWrapMode wrapMode() const { return m_wrapMode; }
    void SetWrapMode(TextureWrapMode mode) { m_wrapMode = mode; }

    // The pixels the rasterizer samples (see the top of this file), or null
    // for an empty (0 × 0) or released texture. Valid until the texture is
    // next changed.
    virtual const uint32_t* texels() const = 0;

    uint64_t updateCount() const { return m_updateCount; }

protected:
    Texture() = default;
    Texture(int width, int height) : m_width(width), m_height(height) {}
    void SetSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void MarkUpdated() { ++m_updateCount; }

private:
    int m_width = 0;
    int m_height = 0;
    std::string m_name;
    FilterMode m_filterMode = FilterMode::Bilinear;
    TextureWrapMode m_wrapMode = TextureWrapMode::Repeat;
    uint64_t m_updateCount = 0;
};

}  // namespace engine
