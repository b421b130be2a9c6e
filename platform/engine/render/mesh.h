#pragma once
// Mesh: vertices with optional colours and texture coordinates, and one list
// of indices drawn as triangles, lines, a line strip or points.
//
// Vertices are in the object's local space (metres). Colours and UVs, when
// given, have one entry per vertex; a mesh without colours draws white, one
// without UVs samples its texture at (0, 0). Triangles are drawn from both
// sides. (Where that cannot show, the renderer leaves out the far side of a
// closed surface: see render_system.h.) Lines and line strips are one pixel
// wide; points are squares of the material's "_PointSize" pixels
// (render_system.h).
//
// Setting indices checks them: an index outside the vertices is an error
// (logged) and the indices are not changed. Setting fewer vertices than the
// current indices need clears the indices. Setting vertices, indices or
// bounds bumps `version()`.
//
// `bounds` (local space) follows the vertices (RecalculateBounds) unless set
// explicitly, which holds until the next Clear or RecalculateBounds.
//
// Held by std::shared_ptr (Mesh::Create). Thread rule: main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/math/bounds.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

enum class MeshTopology { Triangles = 0, Lines = 3, LineStrip = 4, Points = 5 };

// Whether a triangle mesh encloses a volume. Closed: every edge between two
// vertex indices is used by exactly two triangles, once in each direction
// (so the triangles of each piece agree on which side is out), no triangle
// repeats an index, and the enclosed volume is not zero. Outward when the
// normals (p1 − p0) × (p2 − p0) of the triangles point out of the volume
// (its signed volume is positive), Inward when they point in.
enum class MeshSurface { Open, ClosedOutward, ClosedInward };

class Mesh {
public:
    Mesh() = default;
    static std::shared_ptr<Mesh> Create() { return std::make_shared<Mesh>(); }

    const std::string& name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Drops vertices, colours, UVs, indices and bounds.
    void Clear();

    int vertexCount() const { return static_cast<int>(m_vertices.size()); }
    const std::vector<Vector3>& vertices() const { return m_vertices; }
    void SetVertices(std::vector<Vector3> vertices);

    // Per-vertex colours (empty: white). Colours with a count other than the
    // vertex count are an error (logged, ignored), as are such UVs.
    const std::vector<Color32>& colors32() const { return m_colors; }
    std::vector<Color> colors() const;
    void SetColors(std::span<const Color> colors);
    void SetColors32(std::vector<Color32> colors);

    const std::vector<Vector2>& uv() const { return m_uv; }
    void SetUVs(std::vector<Vector2> uv);

    MeshTopology topology() const { return m_topology; }
    const std::vector<uint32_t>& indices() const { return m_indices; }
    // False (error logged, nothing changed) when an index is out of range or
    // the count does not suit the topology (triangles: a multiple of 3, lines:
    // of 2).
    bool SetIndices(std::vector<uint32_t> indices, MeshTopology topology);
    // Triangles (SetIndices with MeshTopology::Triangles).
    std::vector<int> triangles() const;
    bool SetTriangles(std::span<const int> triangles);

    const Bounds& bounds() const { return m_bounds; }
    void SetBounds(const Bounds& bounds);
    void RecalculateBounds();

    // Grows whenever the geometry changes.
    uint64_t version() const { return m_version; }

    // The surface the triangles make (Open for other topologies); worked out
    // once per version.
    MeshSurface surface() const;

private:
    std::string m_name;
    std::vector<Vector3> m_vertices;
    std::vector<Color32> m_colors;
    std::vector<Vector2> m_uv;
    std::vector<uint32_t> m_indices;
    MeshTopology m_topology = MeshTopology::Triangles;
    Bounds m_bounds;
    bool m_explicitBounds = false;
    uint64_t m_version = 0;
    mutable uint64_t m_surfaceVersion = ~uint64_t{0};
    mutable MeshSurface m_surface = MeshSurface::Open;
};

}  // namespace engine
