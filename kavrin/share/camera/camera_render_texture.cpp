#include "kavrin/share/camera/camera_render_texture.h"

#include "platform/engine/render/camera.h"
#include "platform/engine/screen.h"

namespace kavrin {

namespace {
constexpr int kDepthBits = 16;
}

void CameraRenderTexture::Start() {
    if (!useRenderTexture) return;
    if (!mycamera) mycamera = engine::Camera::main();
    m_texture = engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height(), kDepthBits);
    if (mycamera) mycamera->SetTargetTexture(m_texture);
    m_changed.Emit(m_texture);
}

void CameraRenderTexture::FixedUpdate() {
    // Fixed steps run before Start in a component's first frame.
    if (!useRenderTexture || !m_texture) return;
    const int w = engine::Screen::width();
    const int h = engine::Screen::height();
    if (m_texture->width() == w && m_texture->height() == h) return;
    // The same camera that got the first texture gets the new one, so the
    // target never stays on a released texture.
    if (!mycamera) mycamera = engine::Camera::main();
    m_texture->Release();
    if (mycamera) mycamera->SetTargetTexture(nullptr);
    m_texture = engine::RenderTexture::Create(w, h, kDepthBits);
    if (mycamera) mycamera->SetTargetTexture(m_texture);
    m_changed.Emit(m_texture);
}

void CameraRenderTexture::OnDestroy() {
    if (mycamera && mycamera->targetTexture() == m_texture) mycamera->SetTargetTexture(nullptr);
    m_texture.reset();
}

}  // namespace kavrin
