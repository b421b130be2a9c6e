#pragma once
// RenderTexture: a target that cameras render into, with a colour buffer of
// packed RGBA8 values (see texture.h) and, unless `depth` is 0, a depth
// buffer (one float per pixel, 0 at the near plane, 1 at the far plane).
// Without a depth buffer meshes are drawn in order, with no depth test, as
// on a graphics device.
//
// `RenderTexture::active()` is the current target that Texture2D::ReadPixels
// reads from; SetActive(null) resets it. It holds a reference, so a target
// stays alive while it is active.
//
// Held by std::shared_ptr (RenderTexture::Create). Release() frees the
// buffers (texels() becomes null and cameras skip it) until Create() is
// called again.
//
// Thread rule: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/render/texture.h"

namespace engine {

class RenderTexture : public Texture {
public:
    // `depth` is the requested depth-buffer precision in bits: 0 (none), 16,
    // 24 or 32; any value above 0 gets a float buffer. The buffers are
    // allocated at once and cleared to transparent black and far depth.
    RenderTexture(int width, int height, int depth = 24);
    static std::shared_ptr<RenderTexture> Create(int width, int height, int depth = 24);

    int depth() const { return m_depthBits; }
    // The buffers exist (never for a 0 × 0 target).
    bool IsCreated() const { return !m_color.empty(); }
    // (Re)allocates the buffers after Release(); no-op when they exist.
    void Create();
    void Release();

    // width × height values, row 0 the bottom row; null when released.
    uint32_t* colorBuffer() { return m_color.empty() ? nullptr : m_color.data(); }
    const uint32_t* colorBuffer() const { return m_color.empty() ? nullptr : m_color.data(); }
    // null when depth() is 0 or released.
    float* depthBuffer() { return m_depth.empty() ? nullptr : m_depth.data(); }
    const float* depthBuffer() const { return m_depth.empty() ? nullptr : m_depth.data(); }

    Color32 GetPixel32(int x, int y) const;

    const uint32_t* texels() const override { return colorBuffer(); }
    // Cameras call this after they render into the target.
    void MarkRendered() { MarkUpdated(); }

    static std::shared_ptr<RenderTexture> active();
    static void SetActive(std::shared_ptr<RenderTexture> target);

private:
    int m_depthBits;
    std::vector<uint32_t> m_color;
    std::vector<float> m_depth;
};

}  // namespace engine
