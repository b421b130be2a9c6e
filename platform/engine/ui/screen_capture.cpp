/*
 * Composes the screen in layers into one texture: opaque black, then the cameras that have no
 * target of their own, lowest depth first, then the overlays. Each camera is pointed at the
 * texture only while it renders, and the texture is marked as rendered after the last layer.
 */
#include "platform/engine/ui/screen_capture.h"

#include <algorithm>

#include "platform/engine/render/camera.h"
#include "platform/engine/render/rasterizer.h"
#include "platform/engine/render/render_system.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/ui_render_pass.h"

namespace engine {

bool ScreenCapture::Render(const std::shared_ptr<RenderTexture>& target) {
    const int w = Screen::width(), h = Screen::height();
    if (!target || w <= 0 || h <= 0 || target->width() != w || target->height() != h || !target->colorBuffer()) {
        return false;
    }
    {
        Rasterizer raster(*target);
        raster.ClearColor(Color32(0, 0, 0, 255));
        raster.ClearDepth();
    }
    std::vector<Ref<Camera>> cameras;
    for (Camera* c : Camera::allCameras()) {
        if (!c->targetTexture() && c->isActiveAndEnabled()) cameras.emplace_back(c);
    }
    // Stable, so cameras of equal depth keep their order from allCameras().
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Ref<Camera>& a, const Ref<Camera>& b) { return a->depth() < b->depth(); });
    for (auto& c : cameras) {
        // A camera gathered above may be gone by its turn, or after its own render, hence the
        // second test below.
        if (!c) continue;
        // The display is this picture for the time of the render.
        c->SetTargetTexture(target);
        RenderSystem::RenderCamera(*c);
        // Null is the value it had before, as only cameras without a target were gathered.
        if (c) c->SetTargetTexture(nullptr);
    }
    UIRenderPass::DrawOverlays(*target);
    target->MarkRendered();
    return true;
}

std::shared_ptr<RenderTexture> ScreenCapture::Capture() {
    const int w = Screen::width(), h = Screen::height();
    if (w <= 0 || h <= 0) return nullptr;
    auto target = RenderTexture::Create(w, h, 24);
    if (!Render(target)) return nullptr;
    return target;
}

}  // namespace engine
