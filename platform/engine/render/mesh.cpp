#include "platform/engine/render/mesh.h"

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
    if (m_colors.size() != m_vertices.size()) m_colors.clear();
    if (m_uv.size() != m_vertices.size()) m_uv.clear();
    for (uint32_t i : m_indices) {
        if (i >= m_vertices.size()) {
            Debug::LogError(fmt::format(
                "Mesh.vertices: the mesh's indices refer to vertex {} but only {} vertices were "
                "set; the indices were cleared",
                i, m_vertices.size()));
            m_indices.clear();
            break;
        }
    }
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
    const size_t group = topology == MeshTopology::Triangles ? 3 : topology == MeshTopology::Lines ? 2 : 1;
    if (indices.size() % group != 0) {
        Debug::LogError(fmt::format("Mesh.SetIndices: {} indices is not a multiple of {}",
                                    indices.size(), group));
        return false;
    }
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
    m_explicitBounds = false;
    if (m_vertices.empty()) {
        m_bounds = Bounds();
    } else {
        Vector3 lo = m_vertices[0], hi = m_vertices[0];
        for (const auto& v : m_vertices) {
            lo = Vector3::Min(lo, v);
            hi = Vector3::Max(hi, v);
        }
        m_bounds.SetMinMax(lo, hi);
    }
    ++m_version;
}

}  // namespace engine
