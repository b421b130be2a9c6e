/*
 * Looks up the mesh and its world box afresh on each call, so nothing here needs invalidating when
 * either changes.
 */
#include "platform/engine/render/mesh_renderer.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/transform.h"

namespace engine {

namespace {

// The world box around a local box under `m` (the eight corners turned).
Bounds TransformBounds(const Bounds& local, const Matrix4x4& m) {
    const Vector3 c = m.MultiplyPoint3x4(local.center);
    const Vector3 e = local.extents;
    Vector3 ext;
    for (int row = 0; row < 3; ++row) {
        // Absolute values make each corner's contribution add up: extents (1, 2, 0) turned 90°
        // about z become (2, 1, 0).
        ext[row] = std::abs(m(row, 0)) * e.x + std::abs(m(row, 1)) * e.y + std::abs(m(row, 2)) * e.z;
    }
    Bounds b;
    b.center = c;
    b.extents = ext;
    return b;
}

}  // namespace

Mesh* MeshRenderer::mesh() const {
    auto* filter = GetComponent<MeshFilter>();
    // Reads sharedMesh(), since mesh() would create an empty mesh as a side effect.
    return filter ? filter->sharedMesh().get() : nullptr;
}

Bounds MeshRenderer::bounds() const {
    Mesh* m = mesh();
    if (!m || m->vertexCount() == 0) {
        Bounds b;
        b.center = transform()->position();
        return b;
    }
    return TransformBounds(m->bounds(), transform()->localToWorldMatrix());
}

}  // namespace engine
