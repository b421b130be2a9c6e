#pragma once
// MeshRenderer: draws the mesh of the MeshFilter on the same object with the
// object's transform and its material (renderer.h). Without a MeshFilter or
// with an empty mesh it draws nothing.
//
// Thread rule: main thread only.

#include "platform/engine/render/renderer.h"

namespace engine {

class Mesh;

class MeshRenderer : public Renderer {
public:
    // The mesh to draw, or null.
    Mesh* mesh() const;
    // The mesh bounds turned into world space.
    Bounds bounds() const override;
};

}  // namespace engine
