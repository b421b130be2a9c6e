#pragma once
// Shader and Material: how a renderer's surface is coloured.
//
// Shaders are names ("Unlit/Color", "Veyla/pointcloud3d"); Shader::Find gives
// the one shader object of a name. The software rasterizer has one unlit
// shading model for every shader:
//
//     colour = vertex colour × "_Color" × sample("_MainTex", uv × scale + offset)
//     colour.rgb += "_EmissionColor".rgb            (clamped to 1)
//
// with white for a missing "_Color" or "_MainTex" and black for a missing
// "_EmissionColor". So a mark whose base colour is black shows its emission
// colour exactly. "_PointSize" (pixels, default 1) sizes points of point
// meshes. Pixels whose alpha is below 1 are blended over the target.
//
// The render queue orders drawing: up to 2500 "opaque" (drawn first, nearest
// first, writing depth), above 2500 "transparent" (drawn later, farthest
// first, testing but not writing depth; see render_system.h). A material's
// queue is its shader's unless set; a shader's is 3000 when its name contains
// "Transparent" or starts with "UI/" or "Sprites/", else 2000.
//
// Materials are assets held by std::shared_ptr; a copy (Material(other)) has
// its own tables. Resources::RegisterAsset<Material>(path, m) stores one by
// path. Thread rule: main thread only.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/engine/math/color.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/render/texture.h"

namespace engine {

namespace RenderQueue {
inline constexpr int Background = 1000;
inline constexpr int Geometry = 2000;
inline constexpr int AlphaTest = 2450;
inline constexpr int GeometryLast = 2500;  // the last opaque queue
inline constexpr int Transparent = 3000;
inline constexpr int Overlay = 4000;
}  // namespace RenderQueue

class Shader {
public:
    // The shader of that name (the same object for the same name), or null
    // for an empty name.
    static std::shared_ptr<Shader> Find(const std::string& name);

    const std::string& name() const { return m_name; }
    int renderQueue() const { return m_renderQueue; }

    explicit Shader(std::string name);

private:
    std::string m_name;
    int m_renderQueue;
};

class Material {
public:
    // A null shader is replaced by "Unlit/Color".
    explicit Material(std::shared_ptr<Shader> shader);
    // A material of the named shader.
    explicit Material(const std::string& shaderName);
    Material(const Material& other) = default;
    Material& operator=(const Material& other) = default;
    static std::shared_ptr<Material> Create(const std::string& shaderName);

    const std::string& name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    const std::shared_ptr<Shader>& shader() const { return m_shader; }
    void SetShader(std::shared_ptr<Shader> shader);

    // Named colours. GetColor of a colour never set gives white for "_Color"
    // and clear (0, 0, 0, 0) for any other name.
    bool HasColor(const std::string& name) const { return m_colors.count(name) > 0; }
    Color GetColor(const std::string& name) const;
    void SetColor(const std::string& name, const Color& color) { m_colors[name] = color; }
    // "_Color".
    Color color() const { return GetColor("_Color"); }
    void SetColor(const Color& color) { SetColor("_Color", color); }

    // Named textures (null clears one).
    std::shared_ptr<Texture> GetTexture(const std::string& name) const;
    void SetTexture(const std::string& name, std::shared_ptr<Texture> texture);
    bool HasTexture(const std::string& name) const { return GetTexture(name) != nullptr; }
    // "_MainTex".
    std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture> texture) { SetTexture("_MainTex", std::move(texture)); }
    // Texture coordinate transform of a named texture: uv × scale + offset
    // (scale one, offset zero unless set).
    Vector2 GetTextureScale(const std::string& name) const;
    Vector2 GetTextureOffset(const std::string& name) const;
    void SetTextureScale(const std::string& name, const Vector2& scale);
    void SetTextureOffset(const std::string& name, const Vector2& offset);

    // Named floats (0 when never set, unless `fallback` says otherwise).
    float GetFloat(const std::string& name, float fallback = 0.0f) const;
    void SetFloat(const std::string& name, float value) { m_floats[name] = value; }
    bool HasFloat(const std::string& name) const { return m_floats.count(name) > 0; }

    // Shader keywords ("IN_EDITOR"): kept and reported; the rasterizer has
    // no variant that reads them.
    void EnableKeyword(const std::string& keyword) { m_keywords.insert(keyword); }
    void DisableKeyword(const std::string& keyword) { m_keywords.erase(keyword); }
    bool IsKeywordEnabled(const std::string& keyword) const { return m_keywords.count(keyword) > 0; }

    // The queue this material draws in; -1 sets it back to the shader's.
    int renderQueue() const;
    void SetRenderQueue(int queue) { m_renderQueue = queue; }

private:
    struct TextureSlot {
        std::shared_ptr<Texture> texture;
        Vector2 scale{1.0f, 1.0f};
        Vector2 offset{0.0f, 0.0f};
    };
    std::string m_name;
    std::shared_ptr<Shader> m_shader;
    std::map<std::string, Color> m_colors;
    std::map<std::string, TextureSlot> m_textures;
    std::map<std::string, float> m_floats;
    std::set<std::string> m_keywords;
    int m_renderQueue = -1;
};

}  // namespace engine
