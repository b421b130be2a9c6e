/*
 * Keeps the list of enabled renderers and hands out their materials. The list holds plain
 * pointers, so a renderer leaves it both when disabled and when destroyed.
 */
#include "platform/engine/render/renderer.h"

#include <algorithm>

#include "platform/engine/render/render_system.h"
#include "platform/engine/statics.h"

namespace engine {

namespace {

std::vector<Renderer*>& Enabled() {
    static std::vector<Renderer*> renderers;
    return renderers;
}

const bool kRegistered = Statics::Register("engine.Renderer", [] { Enabled().clear(); });

}  // namespace

Renderer::Renderer() { (void)kRegistered; }

Renderer::~Renderer() { std::erase(Enabled(), this); }

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    m_sharedMaterial = std::move(material);
    // Makes the next material() call copy the newly assigned material, so edits through it do not
    // reach other users.
    m_ownsMaterial = false;
}

const std::shared_ptr<Material>& Renderer::material() {
    if (!m_ownsMaterial) {
        m_sharedMaterial = m_sharedMaterial ? std::make_shared<Material>(*m_sharedMaterial)
                                            : std::make_shared<Material>("Unlit/Color");
        m_ownsMaterial = true;
    }
    return m_sharedMaterial;
}

const std::vector<Renderer*>& Renderer::enabledRenderers() { return Enabled(); }

void Renderer::OnEnable() {
    auto& v = Enabled();
    // The search keeps a repeated OnEnable from listing, and so drawing, the renderer twice.
    if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
    RenderSystem::EnsureInstalled();
}

void Renderer::OnDisable() { std::erase(Enabled(), this); }

}  // namespace engine
