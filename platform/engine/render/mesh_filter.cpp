/*
 * Creates the filter's mesh on first use and keeps it.
 */
#include "platform/engine/render/mesh_filter.h"

namespace engine {

const std::shared_ptr<Mesh>& MeshFilter::mesh() {
    if (!m_mesh) m_mesh = Mesh::Create();
    return m_mesh;
}

}  // namespace engine
