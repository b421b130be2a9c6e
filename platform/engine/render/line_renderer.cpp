/*
 * Stores a polyline's points and works out where they lie in the world. Points are kept as given;
 * the transform is applied on each read, so moving the object needs no update here.
 */
#include "platform/engine/render/line_renderer.h"

#include <algorithm>

#include "platform/engine/transform.h"

namespace engine {

// A negative count empties the line.
void LineRenderer::SetPositionCount(int count) {
    m_positions.resize(static_cast<size_t>(std::max(count, 0)), Vector3::zero);
}

void LineRenderer::SetPosition(int index, const Vector3& position) {
    if (index < 0 || index >= positionCount()) return;
    m_positions[static_cast<size_t>(index)] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
    if (index < 0 || index >= positionCount()) return Vector3::zero;
    return m_positions[static_cast<size_t>(index)];
}

void LineRenderer::SetPositions(std::span<const Vector3> positions) {
    m_positions.assign(positions.begin(), positions.end());
}

std::vector<Vector3> LineRenderer::WorldPositions() const {
    if (m_useWorldSpace) return m_positions;
    const Matrix4x4 m = transform()->localToWorldMatrix();
    std::vector<Vector3> out(m_positions.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = m.MultiplyPoint3x4(m_positions[i]);
    return out;
}

Bounds LineRenderer::bounds() const {
    auto points = WorldPositions();
    Bounds b;
    // Without points there is no points[0] to start from, so the box is centred on the object.
    if (points.empty()) {
        b.center = transform()->position();
        return b;
    }
    Vector3 lo = points[0], hi = points[0];
    for (const auto& p : points) {
        lo = Vector3::Min(lo, p);
        hi = Vector3::Max(hi, p);
    }
    // Half the wider end, padded on every axis: widths 1 and 3 with multiplier 2 add 3. The
    // absolute value keeps a negative multiplier from shrinking the box.
    const float w = std::max(m_startWidth, m_endWidth) * std::abs(m_widthMultiplier) * 0.5f;
    b.SetMinMax(lo - Vector3(w, w, w), hi + Vector3(w, w, w));
    return b;
}

}  // namespace engine
