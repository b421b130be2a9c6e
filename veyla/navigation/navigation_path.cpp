#include "veyla/navigation/navigation_path.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/render/material.h"
#include "veyla/navigation/mesh_drawing.h"

namespace veyla::navigation {
namespace {

using engine::Vector3;

// ((tb − t)·a + (t − ta)·b) / (tb − ta); a span of zero length stays at its
// start (coincident control points would otherwise divide by zero).
Vector3 Blend(const Vector3& a, const Vector3& b, float ta, float tb, float t) {
    const float span = tb - ta;
    if (span == 0.0f) return a;
    return ((tb - t) * a + (t - ta) * b) / span;
}

}  // namespace

void NavigationPath::Awake() { EnsureDrawing(); }

void NavigationPath::EnsureDrawing() {
    EnsureMeshDrawing(*this, "NavigationPath", "Unlit/Color", engine::Color(0.1f, 0.75f, 0.35f, 1.0f), m_Mesh, m_MeshFilter, m_MeshRenderer);
}

void NavigationPath::GeneratePath(const std::vector<Vector3>& points) { GeneratePath(points, Vector3::up); }

void NavigationPath::GeneratePath(const std::vector<Vector3>& input, const Vector3& up) {
    if (input.size() < 2) return;
    if (input.size() == 2) {
        m_prepared = PreparePoints(input);
    } else {
        m_prepared.assign(input.begin(), input.end());
    }
    BuildCurve(m_prepared);
    const std::vector<Vector3>* curve = &m_curve;
    if (m_Resample) {
        ResampleInto(m_curve, m_resampled);
        curve = &m_resampled;
    }
    if (curve->size() >= 2 && m_GenerateMesh) GenerateMesh(*curve, up);
}

std::vector<Vector3> NavigationPath::PreparePoints(std::vector<Vector3> points) {
    if (points.size() == 2) {
        const Vector3 p0 = points[0];
        const Vector3 m = p0 + 0.333f * (points[1] - p0);
        points.insert(points.begin() + 1, m);
        points.insert(points.begin() + 1, p0 + 0.666f * (m - p0));
    }
    return points;
}

namespace {

// The control points of segment i of the curve through P (n >= 2).
std::array<Vector3, 4> Controls(const std::vector<Vector3>& P, std::size_t i) {
    const std::size_t n = P.size();
    return {i == 0 ? 2.0f * P[0] - P[1] : P[i - 1], P[i], P[i + 1], i + 2 < n ? P[i + 2] : 2.0f * P[n - 1] - P[n - 2]};
}

bool SameBits(const std::array<Vector3, 4>& a, const std::array<Vector3, 4>& b) {
    for (std::size_t k = 0; k < 4; ++k) {
        if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].z != b[k].z) return false;
    }
    return true;
}

}  // namespace

// The samples of one segment of the curve, appended to `out`.
void NavigationPath::EmitSegment(const std::array<Vector3, 4>& c, std::vector<Vector3>& out) const {
    const float step = std::max(m_minStepSize, m_StepSize);
    const float a = m_tension;
    const Vector3 &p0 = c[0], &p1 = c[1], &p2 = c[2], &p3 = c[3];
    const int divisions = static_cast<int>(std::ceil((p2 - p1).magnitude() / step));
    if (divisions <= 0) return;
    const float t0 = 1.0f;
    const float t1 = t0 + std::pow((p1 - p0).magnitude(), a);
    const float t2 = t1 + std::pow((p2 - p1).magnitude(), a);
    const float t3 = t2 + std::pow((p3 - p2).magnitude(), a);
    const float dt = (t2 - t1) / static_cast<float>(divisions);
    for (int k = 0; k < divisions; ++k) {
        const float t = t1 + dt * static_cast<float>(k);
        if (!(t < t2)) break;
        const Vector3 a1 = Blend(p0, p1, t0, t1, t);
        const Vector3 a2 = Blend(p1, p2, t1, t2, t);
        const Vector3 a3 = Blend(p2, p3, t2, t3, t);
        const Vector3 b1 = Blend(a1, a2, t0, t2, t);
        const Vector3 b2 = Blend(a2, a3, t1, t3, t);
        out.push_back(Blend(b1, b2, t1, t2, t));
    }
}

std::vector<Vector3> NavigationPath::CatmullRom(const std::vector<Vector3>& P) const {
    std::vector<Vector3> out;
    const std::size_t n = P.size();
    if (n < 2) return std::vector<Vector3>(P);
    for (std::size_t i = 0; i + 1 < n; ++i) EmitSegment(Controls(P, i), out);
    out.push_back(P[n - 1]);
    return out;
}

// CatmullRom(P) into m_curve. A segment whose control points and step
// settings are those of the same segment last time copies its samples from
// then: while the phone walks, only the segments near it change.
void NavigationPath::BuildCurve(const std::vector<Vector3>& P) {
    const std::size_t n = P.size();
    const bool sameSettings = m_curveStep == m_StepSize && m_curveMinStep == m_minStepSize && m_curveTension == m_tension;
    m_curveStep = m_StepSize;
    m_curveMinStep = m_minStepSize;
    m_curveTension = m_tension;
    std::swap(m_curve, m_lastCurve);
    std::swap(m_segments, m_lastSegments);
    m_curve.clear();
    m_segments.clear();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Segment segment{Controls(P, i), 0, 0};
        segment.begin = m_curve.size();
        if (sameSettings && i < m_lastSegments.size() && SameBits(m_lastSegments[i].controls, segment.controls)) {
            const Segment& last = m_lastSegments[i];
            m_curve.insert(m_curve.end(), m_lastCurve.begin() + static_cast<std::ptrdiff_t>(last.begin),
                           m_lastCurve.begin() + static_cast<std::ptrdiff_t>(last.end));
        } else {
            EmitSegment(segment.controls, m_curve);
        }
        segment.end = m_curve.size();
        m_segments.push_back(segment);
    }
    m_curve.push_back(P[n - 1]);
}

std::vector<Vector3> NavigationPath::Resample(const std::vector<Vector3>& Q) {
    std::vector<Vector3> out;
    ResampleInto(Q, out);
    return out;
}

void NavigationPath::ResampleInto(const std::vector<Vector3>& Q, std::vector<Vector3>& out) {
    out.clear();
    const std::size_t m = Q.size();
    if (m == 0) {
        m_PathLength = 0;
        return;
    }
    std::vector<float>& u = m_lengths;
    u.assign(m, 0.0f);
    float length = 0;
    for (std::size_t j = 1; j < m; ++j) {
        length += (Q[j] - Q[j - 1]).magnitude();
        u[j] = length;
    }
    m_PathLength = u[m - 1];
    if (m_PathLength > 0) {
        for (std::size_t j = 1; j < m; ++j) u[j] /= m_PathLength;
    }
    const int K = static_cast<int>(std::ceil(m_PathLength / std::max(m_minStepSize, m_ResampledStepSize)));
    if (K <= 0) return;
    out.reserve(static_cast<std::size_t>(K));
    // f grows with k, so the first index with u[j] > f only moves on: a walk
    // finds it as the binary search would.
    std::size_t next = 0;
    for (int k = 0; k < K; ++k) {
        // A single sample has no spacing: it is the start.
        const float f = K == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(K - 1);
        std::size_t j = 0;
        if (f > u[0]) {
            while (next < m && !(u[next] > f)) ++next;
            j = next;
        }
        j = std::min(j, m - 1);
        const std::size_t ia = j == 0 ? 0 : j - 1;
        const std::size_t ib = j;
        const float span = u[ib] - u[ia];
        float s = span > 0 ? (f - u[ia]) / span : 0.0f;
        s = std::clamp(s, 0.0f, 1.0f);
        out.push_back(Q[ia] + s * (Q[ib] - Q[ia]));
    }
}

void NavigationPath::GenerateMesh(const std::vector<Vector3>& P, const Vector3& up) {
    EnsureDrawing();
    const std::size_t n = P.size();
    std::vector<Vector3> vertices(2 * n);
    std::vector<engine::Vector2> uv(2 * n);
    const Vector3 down = -up;
    const float half = 0.5f * pathWidth;
    const float count = static_cast<float>(n);
    // In passes, each of independent steps (they overlap far better than
    // one long chain a point): the direction of every step, the right axis
    // it gives, then the cross-sections.
    // The right axis of the frame looking along the path with `down` as its
    // up: Cross(down, forward). A step straight along `up` keeps the
    // previous cross-section.
    std::vector<Vector3>& axes = m_axes;
    std::vector<std::uint8_t>& axisSet = m_axisSet;
    axes.resize(n);
    axisSet.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) axes[i] = (P[i + 1] - P[i]).normalized();
    if (n >= 2) axes[n - 1] = axes[n - 2];  // the last point looks along the last step
    if (n == 1) axes[0] = Vector3::zero;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3 r = Vector3::Cross(down, axes[i]);
        axisSet[i] = r.sqrMagnitude() > 1e-12f;
        axes[i] = axisSet[i] ? r.normalized() : Vector3::zero;
    }
    Vector3 right = Vector3::right;
    for (std::size_t i = 0; i < n; ++i) {
        if (axisSet[i]) right = axes[i];
        const Vector3 h = right * half;
        vertices[2 * i] = P[i] - h;
        vertices[2 * i + 1] = P[i] + h;
        const float along = static_cast<float>(i) / count * m_PathLength;
        uv[2 * i] = engine::Vector2(along, 0.0f);
        uv[2 * i + 1] = engine::Vector2(along, 1.0f);
    }
    // The triangles depend only on the count: a mesh left as the last ribbon
    // made it, with as many points, keeps them.
    if (m_Mesh->version() == m_meshVersion && m_meshPoints == n && m_Mesh->vertexCount() == static_cast<int>(2 * n)) {
        m_Mesh->SetVertices(std::move(vertices));
        m_Mesh->SetUVs(std::move(uv));
    } else {
        std::vector<int> triangles;
        triangles.reserve(n > 1 ? 6 * (n - 1) : 0);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const int b = static_cast<int>(2 * k);
            triangles.insert(triangles.end(), {b + 2, b, b + 1, b + 1, b + 3, b + 2});
        }
        m_Mesh->Clear();
        m_Mesh->SetVertices(std::move(vertices));
        m_Mesh->SetTriangles(triangles);
        m_Mesh->SetUVs(std::move(uv));
        m_Mesh->RecalculateBounds();
    }
    m_meshVersion = m_Mesh->version();
    m_meshPoints = n;
    m_points.assign(P.begin(), P.end());
}

void NavigationPath::ClearMesh() {
    if (m_Mesh) m_Mesh->Clear();
    m_points.clear();
}

}  // namespace veyla::navigation
