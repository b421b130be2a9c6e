#pragma once
// Texture helpers: copies, mirror images and decoding into new textures.
//
// Every helper returns a new texture (the input is left as it is) that has
// been applied, so it can be shown at once. Null inputs give null.
//
// Thread rule: main thread only (like the textures they read).

#include <cstdint>
#include <memory>
#include <span>

#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"

namespace engine {

// A new texture of the render target's size in `format` (32-bit ARGB by
// default) holding its current pixels. Null when the target is released.
std::shared_ptr<Texture2D> CopyToTexture2D(const RenderTexture& source,
                                           TextureFormat format = TextureFormat::ARGB32);
std::shared_ptr<Texture2D> CopyToTexture2D(const std::shared_ptr<RenderTexture>& source,
                                           TextureFormat format = TextureFormat::ARGB32);

// Mirrored left-right (column x becomes width − 1 − x), same format.
std::shared_ptr<Texture2D> FlipHorizontal(const std::shared_ptr<Texture2D>& source);
// Mirrored top-bottom (row y becomes height − 1 − y), same format.
std::shared_ptr<Texture2D> FlipVertical(const std::shared_ptr<Texture2D>& source);

// A texture decoded from PNG or JPEG bytes, or null when they do not decode
// (the reason is logged as a warning).
std::shared_ptr<Texture2D> DecodeTexture(std::span<const uint8_t> bytes);

// A bilinear resample to width × height (same format); null for sizes < 1.
std::shared_ptr<Texture2D> ScaledCopy(const std::shared_ptr<Texture2D>& source, int width,
                                      int height);

}  // namespace engine
