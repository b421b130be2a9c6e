/*
 * Keeps a material's shader and its named colours, textures and numbers, answering with defaults
 * for names not set. Shader::Find shares one object per name, and a material always has a shader,
 * which renderQueue relies on.
 */
#include "platform/engine/render/material.h"

#include <map>

namespace engine {

namespace {

// "Transparent" counts anywhere in the name, the two prefixes only at its start: "UI/Default" is
// transparent, "MyUI/Default" is not. Case matters.
int QueueForShaderName(const std::string& name) {
    const bool transparent = name.find("Transparent") != std::string::npos ||
                             name.rfind("UI/", 0) == 0 || name.rfind("Sprites/", 0) == 0;
    return transparent ? RenderQueue::Transparent : RenderQueue::Geometry;
}

}  // namespace

Shader::Shader(std::string name) : m_name(std::move(name)), m_renderQueue(QueueForShaderName(m_name)) {}

std::shared_ptr<Shader> Shader::Find(const std::string& name) {
    if (name.empty()) return nullptr;
    // Shaders are code: one object per name for the life of the process.
    static std::map<std::string, std::shared_ptr<Shader>> shaders;
    // Any non-empty name gets a shader; an unknown one is created, not refused.
    auto& slot = shaders[name];
    if (!slot) slot = std::make_shared<Shader>(name);
    return slot;
}

Material::Material(std::shared_ptr<Shader> shader)
    : m_shader(shader ? std::move(shader) : Shader::Find("Unlit/Color")) {
    m_name = m_shader->name();
}

// An empty name makes Find return null, so the material falls back to "Unlit/Color".
Material::Material(const std::string& shaderName) : Material(Shader::Find(shaderName)) {}

std::shared_ptr<Material> Material::Create(const std::string& shaderName) {
    return std::make_shared<Material>(shaderName);
}

void Material::SetShader(std::shared_ptr<Shader> shader) {
    // Null is ignored to keep m_shader set. The material's name does not follow the new shader.
    if (shader) m_shader = std::move(shader);
}

Color Material::GetColor(const std::string& name) const {
    auto it = m_colors.find(name);
    if (it != m_colors.end()) return it->second;
    return name == "_Color" ? Color::white : Color::clear;
}

std::shared_ptr<Texture> Material::GetTexture(const std::string& name) const {
    auto it = m_textures.find(name);
    return it == m_textures.end() ? nullptr : it->second.texture;
}

void Material::SetTexture(const std::string& name, std::shared_ptr<Texture> texture) {
    // Replaces only the texture; scale and offset under this name stay, and may be set before it.
    m_textures[name].texture = std::move(texture);
}

Vector2 Material::GetTextureScale(const std::string& name) const {
    auto it = m_textures.find(name);
    return it == m_textures.end() ? Vector2(1.0f, 1.0f) : it->second.scale;
}

Vector2 Material::GetTextureOffset(const std::string& name) const {
    auto it = m_textures.find(name);
    return it == m_textures.end() ? Vector2(0.0f, 0.0f) : it->second.offset;
}

void Material::SetTextureScale(const std::string& name, const Vector2& scale) {
    m_textures[name].scale = scale;
}

void Material::SetTextureOffset(const std::string& name, const Vector2& offset) {
    m_textures[name].offset = offset;
}

float Material::GetFloat(const std::string& name, float fallback) const {
    auto it = m_floats.find(name);
    return it == m_floats.end() ? fallback : it->second;
}

// A negative value defers to the shader; 0 already counts as the material's own.
int Material::renderQueue() const { return m_renderQueue >= 0 ? m_renderQueue : m_shader->renderQueue(); }

}  // namespace engine
