/*
 * Holds a mesh's geometry, keeps its arrays consistent with one another and classifies the surface
 * its triangles form. The colour, UV and index setters check their input against the vertices
 * already stored, so vertices have to be set first. Accepted changes raise m_version, which
 * surface() compares with m_surfaceVersion to tell whether its cached answer still holds.
 */
#include "platform/engine/render/mesh.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/engine/debug.h"

namespace engine {

void Mesh::Clear() {
    m_vertices.clear();
    m_colors.clear();
    m_uv.clear();
    m_indices.clear();
    m_topology = MeshTopology::Triangles;
    m_bounds = Bounds();
    m_explicitBounds = false;
    ++m_version;
}

void Mesh::SetVertices(std::vector<Vector3> vertices) {
    m_vertices = std::move(vertices);
    // Per-vertex data survives only when the count still matches: four colours stay for four new
    // vertices and are dropped for five.
    if (m_colors.size() != m_vertices.size()) m_colors.clear();
    if (m_uv.size() != m_vertices.size()) m_uv.clear();
    for (uint32_t i : m_indices) {
        if (i >= m_vertices.size()) {
            Debug::LogError(fmt::format(
                "Mesh.vertices: the mesh's indices refer to vertex {} but only {} vertices were "
                "set; the indices were cleared",
                i, m_vertices.size()));
            // Clearing invalidates the loop's iterators, so the break must follow at once.
            m_indices.clear();
            break;
        }
    }
    // This raises m_version as well, so one call can add two; compare versions for equality, not
    // by difference.
    if (!m_explicitBounds) RecalculateBounds();
    ++m_version;
}

std::vector<Color> Mesh::colors() const {
    std::vector<Color> out(m_colors.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = Color(m_colors[i]);
    return out;
}

void Mesh::SetColors(std::span<const Color> colors) {
    std::vector<Color32> c(colors.size());
    for (size_t i = 0; i < c.size(); ++i) c[i] = Color32(colors[i]);
    SetColors32(std::move(c));
}

void Mesh::SetColors32(std::vector<Color32> colors) {
    // An empty vector passes the check and removes the colours.
    if (!colors.empty() && colors.size() != m_vertices.size()) {
        Debug::LogError(fmt::format("Mesh.colors: {} colours for {} vertices", colors.size(),
                                    m_vertices.size()));
        return;
    }
    m_colors = std::move(colors);
    ++m_version;
}

void Mesh::SetUVs(std::vector<Vector2> uv) {
    if (!uv.empty() && uv.size() != m_vertices.size()) {
        Debug::LogError(
            fmt::format("Mesh.uv: {} coordinates for {} vertices", uv.size(), m_vertices.size()));
        return;
    }
    m_uv = std::move(uv);
    ++m_version;
}

bool Mesh::SetIndices(std::vector<uint32_t> indices, MeshTopology topology) {
    // Line strips and points get group 1, so any count passes; seven indices as triangles leave
    // remainder 1 and are refused.
    const size_t group = topology == MeshTopology::Triangles ? 3 : topology == MeshTopology::Lines ? 2 : 1;
    if (indices.size() % group != 0) {
        Debug::LogError(fmt::format("Mesh.SetIndices: {} indices is not a multiple of {}",
                                    indices.size(), group));
        return false;
    }
    // surface() indexes m_vertices with these values unchecked, so it relies on this test.
    for (uint32_t i : indices) {
        if (i >= m_vertices.size()) {
            Debug::LogError(fmt::format(
                "Mesh.SetIndices: index {} is out of bounds (the mesh has {} vertices)", i,
                m_vertices.size()));
            return false;
        }
    }
    m_indices = std::move(indices);
    m_topology = topology;
    ++m_version;
    return true;
}

std::vector<int> Mesh::triangles() const {
    if (m_topology != MeshTopology::Triangles) return {};
    return std::vector<int>(m_indices.begin(), m_indices.end());
}

bool Mesh::SetTriangles(std::span<const int> triangles) {
    std::vector<uint32_t> indices;
    indices.reserve(triangles.size());
    for (int t : triangles) {
        // Must precede the cast, which would turn -1 into 4294967295.
        if (t < 0) {
            Debug::LogError("Mesh.triangles: negative index " + std::to_string(t));
            return false;
        }
        indices.push_back(static_cast<uint32_t>(t));
    }
    return SetIndices(std::move(indices), MeshTopology::Triangles);
}

void Mesh::SetBounds(const Bounds& bounds) {
    m_bounds = bounds;
    m_explicitBounds = true;
    ++m_version;
}

void Mesh::RecalculateBounds() {
    // Later SetVertices calls update the box again.
    m_explicitBounds = false;
    if (m_vertices.empty()) {
        m_bounds = Bounds();
    } else {
        // Starting from a vertex rather than zero keeps the origin out of the box unless the mesh
        // reaches it.
        Vector3 lo = m_vertices[0], hi = m_vertices[0];
        for (const auto& v : m_vertices) {
            lo = Vector3::Min(lo, v);
            hi = Vector3::Max(hi, v);
        }
        m_bounds.SetMinMax(lo, hi);
    }
    ++m_version;
}

MeshSurface Mesh::surface() const {
    if (m_surfaceVersion == m_version) return m_surface;
    // Stamped before the work, together with Open, so that every early return below is cached too.
    m_surfaceVersion = m_version;
    m_surface = MeshSurface::Open;
    if (m_topology != MeshTopology::Triangles || m_indices.empty()) return m_surface;
    // Every directed edge once, and its reverse once.
    std::vector<uint64_t> edges;
    edges.reserve(m_indices.size());
    double volume = 0.0;
    for (size_t t = 0; t + 2 < m_indices.size(); t += 3) {
        const uint32_t i[3] = {m_indices[t], m_indices[t + 1], m_indices[t + 2]};
        if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2]) return m_surface;
        // The start index fills the high 32 bits and the end index the low ones, so edge 2→5 is 2
        // << 32 | 5.
        for (int k = 0; k < 3; ++k) edges.push_back(uint64_t{i[k]} << 32 | i[(k + 1) % 3]);
        const Vector3& a = m_vertices[i[0]];
        const Vector3& b = m_vertices[i[1]];
        const Vector3& c = m_vertices[i[2]];
        // a · (b × c), six times the signed volume of the tetrahedron with
        // the origin.
        volume += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                  double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                  double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    // Sorting puts equal edges side by side and permits the binary search below. A duplicate means
    // two triangles run along an edge in the same direction.
    std::sort(edges.begin(), edges.end());
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return m_surface;
    for (uint64_t e : edges) {
        // Swapping the halves turns 2→5 into 5→2; if that is absent, the edge borders a hole.
        const uint64_t reverse = (e << 32) | (e >> 32);
        if (!std::binary_search(edges.begin(), edges.end(), reverse)) return m_surface;
    }
    // Zero volume stays Open: triangles (0, 1, 2) and (0, 2, 1) pair all their edges, but their
    // volumes cancel.
    if (volume > 0.0) m_surface = MeshSurface::ClosedOutward;
    else if (volume < 0.0) m_surface = MeshSurface::ClosedInward;
    return m_surface;
}

}  // namespace engine
