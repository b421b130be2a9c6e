#pragma once
// Seeded procedural textures for the surfaces of a world: a base colour in
// the surface's style (floor tiles, wall posters, wood panels, product
// packaging) covered with many small random shapes — boxes, triangles, discs
// and strokes in random colours and brightness — so that every surface is
// rich in corners a feature detector can find, and no two surfaces share a
// pattern. Lightly blurred, since the rasterizer samples without mipmaps and
// sharp one-texel detail would alias.
//
// Deterministic: the same surface gives the same texels on the same build.
// Pure; safe from any thread.

#include <cstdint>
#include <vector>

#include "platform/sim/world.h"

namespace platform::sim {

// RGB texels, surface.width × surface.height × 3 bytes, compact rows. Row 0 is the
// texture's top row, the edge at texture coordinate t = 1; the brightness of
// the surface is applied.
std::vector<std::uint8_t> GenerateSurfaceTexture(const SurfaceTexture& surface);

}  // namespace platform::sim
