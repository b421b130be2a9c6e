#pragma once
// MeshFilter: gives its object's MeshRenderer the mesh to draw.
//
// `mesh()` returns the mesh, creating an empty one when none is set, so
// `GetComponent<MeshFilter>()->mesh()->SetVertices(...)` always works.
//
// Ownership: the mesh is a shared asset. Thread rule: main thread only.

#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/render/mesh.h"

namespace engine {

class MeshFilter : public Component {
public:
    const std::shared_ptr<Mesh>& mesh();
    void SetMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }
    // The mesh as set (null when none).
    const std::shared_ptr<Mesh>& sharedMesh() const { return m_mesh; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }

private:
    std::shared_ptr<Mesh> m_mesh;
};

}  // namespace engine
