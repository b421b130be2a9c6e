#pragma once
// RawImage: shows a texture (a picture, a render target, a video frame).
//
// `uvRect` picks the part of the texture shown, in normalized texture
// coordinates ((0, 0, 1, 1) the whole texture; a negative width or height
// mirrors). Without a texture the image draws its colour alone. Camera
// renders draw it as one quad over its rectangle.
//
// Thread rule: main thread only.

#include <memory>

#include "platform/engine/math/rect.h"
#include "platform/engine/ui/graphic.h"

namespace engine {

class Texture;

class RawImage : public Graphic {
public:
    const std::shared_ptr<Texture>& texture() const { return m_texture; }
    void SetTexture(std::shared_ptr<Texture> texture) { m_texture = std::move(texture); }
    const Rect& uvRect() const { return m_uvRect; }
    void SetUvRect(const Rect& uv) { m_uvRect = uv; }

    std::shared_ptr<const Texture> mainTexture() const override { return m_texture; }
    // The texture's pixel size times the uvRect's (nothing without a texture).
    void SetNativeSize() override;
    void CollectQuads(std::vector<Quad>& out) const override;

private:
    std::shared_ptr<Texture> m_texture;
    Rect m_uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace engine
