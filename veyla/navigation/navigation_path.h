#pragma once
// NavigationPath: turns a route's positions into a smooth curve and draws it
// as a flat ribbon, on the path object (which lies at the world origin
// without rotation or scale, so positions are used as they are).
//
// GeneratePath(points, up):
//   * fewer than 2 points: nothing changes (the ribbon keeps its shape);
//   * 2 points P0, P1 become P0, P0 + 0.221778·(P1 − P0), P0 + 0.333·(P1 −
//     P0), P1, so that the curve has inner points to bend through;
//   * a centripetal Catmull-Rom curve (knot exponent m_tension) through the
//     points, sampled about every m_StepSize; the first and last segments
//     use mirrored outer points (2·P0 − P1, 2·Pn−1 − Pn−2);
//   * resampled to even spacing of about m_ResampledStepSize (m_Resample);
//     m_PathLength becomes the curve's length;
//   * with 2 points or more, the ribbon (m_GenerateMesh): two vertices per
//     point, half of pathWidth to either side, faces towards `up`, texture
//     u running along the path in metres.
//
// GeneratePath keeps its working buffers, and the curve's samples segment by
// segment: a segment whose four control points are those of the same
// segment in the call before (the route's far part, while the phone walks)
// copies its samples from then. The mesh keeps its triangles when it has
// the same point count and was not changed since the last ribbon.
//
// Thread rule: main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"

namespace veyla::navigation {

class NavigationPath : public engine::Component {
  public:
    float pathWidth = 0.3f;
    float m_StepSize = 0.2f;
    float m_ResampledStepSize = 0.2f;
    bool m_Resample = true;
    bool m_GenerateMesh = true;
    float m_tension = 0.5f;
    float m_minStepSize = 0.1f;
    float m_PathLength = 0.0f;

    void GeneratePath(const std::vector<engine::Vector3>& points);
    void GeneratePath(const std::vector<engine::Vector3>& points, const engine::Vector3& up);
    void ClearMesh();

    // The steps of GeneratePath, each on its own.
    static std::vector<engine::Vector3> PreparePoints(std::vector<engine::Vector3> points);
    std::vector<engine::Vector3> CatmullRom(const std::vector<engine::Vector3>& points) const;
    // Sets m_PathLength.
    std::vector<engine::Vector3> Resample(const std::vector<engine::Vector3>& curve);
    void GenerateMesh(const std::vector<engine::Vector3>& points, const engine::Vector3& up);

    // The points the ribbon was last built from.
    const std::vector<engine::Vector3>& points() const { return m_points; }
    const std::shared_ptr<engine::Mesh>& mesh() const { return m_Mesh; }

    void Awake() override;

  private:
    // One segment of the last curve: its control points and its samples'
    // range in m_curve.
    struct Segment {
        std::array<engine::Vector3, 4> controls;
        std::size_t begin, end;
    };

    void EnsureDrawing();
    void EmitSegment(const std::array<engine::Vector3, 4>& controls, std::vector<engine::Vector3>& out) const;
    void BuildCurve(const std::vector<engine::Vector3>& points);
    void ResampleInto(const std::vector<engine::Vector3>& curve, std::vector<engine::Vector3>& out);

    // Kept from call to call for their memory, and the curve's segments to
    // be reused by the next call.
    std::vector<engine::Vector3> m_prepared, m_curve, m_lastCurve, m_resampled;
    std::vector<Segment> m_segments, m_lastSegments;
    std::vector<float> m_lengths;
    std::vector<engine::Vector3> m_axes;
    std::vector<std::uint8_t> m_axisSet;
    float m_curveStep = 0, m_curveMinStep = 0, m_curveTension = 0;
    // The mesh's version after the last ribbon and its point count.
    std::uint64_t m_meshVersion = 0;
    std::size_t m_meshPoints = 0;

    std::shared_ptr<engine::Mesh> m_Mesh;
    engine::Ref<engine::MeshFilter> m_MeshFilter;
    engine::Ref<engine::MeshRenderer> m_MeshRenderer;
    std::vector<engine::Vector3> m_points;
};

}  // namespace veyla::navigation
