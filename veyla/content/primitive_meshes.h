#pragma once
// The built-in meshes a content node can name as its "primitive", with the
// sizes scene engines give them: a cube of 1 m, a sphere of 1 m diameter, a
// cylinder 2 m tall and 1 m across, a plane of 10 × 10 m facing up and a
// quad of 1 × 1 m facing −Z, all centred on the origin.
//
// Each primitive is made once and shared (meshes are shared assets); callers
// must not change it.
//
// Thread rule: main thread only.

#include <memory>
#include <string_view>

#include "platform/engine/render/mesh.h"

namespace veyla::content {

// The mesh of a primitive name (bundle_format.h), or null for another name.
std::shared_ptr<engine::Mesh> PrimitiveMesh(std::string_view name);

}  // namespace veyla::content
