#pragma once
// The mesh a navigation component draws (the ribbon, the connection strips):
// its mesh, filter and renderer on the component's object, made on first use
// with a material of the given shader and colour, and kept in the caller's
// fields.
//
// Thread rule: main thread.

#include <memory>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/object.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"

namespace veyla::navigation {

void EnsureMeshDrawing(engine::Component& owner, const std::string& name, const std::string& shader,
                       const engine::Color& color, std::shared_ptr<engine::Mesh>& mesh,
                       engine::Ref<engine::MeshFilter>& filter, engine::Ref<engine::MeshRenderer>& renderer);

}  // namespace veyla::navigation
