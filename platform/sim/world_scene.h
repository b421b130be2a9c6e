#pragma once
// BuildWorldScene: the world as engine scene objects — one object per
// surface with a quad mesh, an unlit textured material (the renderer's
// textures, shared) and a thin box collider — under one root.
//
// The handset's camera never needs these (WorldRenderer draws the world
// directly); they are for views of the world itself: an overview camera of
// a demo, a mapping tool's editor view, physics ray casts against the
// place. Put them on a layer of their own so that the app's cameras and ray
// casts can leave them out (Camera::SetCullingMask, Physics layer masks).
//
// Thread rule: main thread only. The objects belong to the scene; the
// renderer must outlive nothing (the textures are shared).

#include <string>

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"
#include "platform/sim/world_renderer.h"

namespace platform::sim {

// Returns the root object, named `name`, at the scene root or under `parent`.
engine::GameObject* BuildWorldScene(const WorldRenderer& renderer, int layer,
                                    engine::Transform* parent = nullptr,
                                    const std::string& name = "Sim World");

}  // namespace platform::sim
