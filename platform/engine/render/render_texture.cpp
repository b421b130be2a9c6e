/*
 * Manages the pixel buffers of a camera target and the single shared reference to the active
 * target. An empty colour vector marks a target as released, and Create, Release and GetPixel32
 * all rely on that.
 */
#include "platform/engine/render/render_texture.h"

#include <algorithm>

#include "platform/engine/statics.h"

namespace engine {

namespace {

std::shared_ptr<RenderTexture>& Active() {
    static std::shared_ptr<RenderTexture> active;
    return active;
}

const bool kRegistered = Statics::Register("engine.RenderTexture", [] { Active().reset(); });

}  // namespace

RenderTexture::RenderTexture(int width, int height, int depth)
    : Texture(std::max(width, 0), std::max(height, 0)), m_depthBits(std::max(depth, 0)) {
    (void)kRegistered;
    Create();
}

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depth) {
    return std::make_shared<RenderTexture>(width, height, depth);
}

void RenderTexture::Create() {
    // Widening before the multiplication keeps large sizes from overflowing int.
    const size_t n = static_cast<size_t>(width()) * height();
    if (n == 0 || !m_color.empty()) return;
    m_color.assign(n, 0u);
    if (m_depthBits > 0) m_depth.assign(n, 1.0f);
    MarkUpdated();
}

void RenderTexture::Release() {
    m_color = {};
    m_depth = {};
    MarkUpdated();
}

// Gives a default Color32 outside the target or after Release. Rows are stored one after another:
// at width 8, pixel (3, 2) is value 2 * 8 + 3 = 19.
Color32 RenderTexture::GetPixel32(int x, int y) const {
    if (m_color.empty() || x < 0 || y < 0 || x >= width() || y >= height()) return {};
    return UnpackColor32(m_color[static_cast<size_t>(y) * width() + x]);
}

std::shared_ptr<RenderTexture> RenderTexture::active() { return Active(); }

void RenderTexture::SetActive(std::shared_ptr<RenderTexture> target) {
    Active() = std::move(target);
}

}  // namespace engine
