#pragma once
// PointCloudRenderer: draws the point cloud of a map that the mapping tool
// has loaded, as coloured points ("Veyla/pointcloud3d") on a child object
// "meshcontainer" placed under the renderer's object.
//
// A cloud takes one of eight colours at random and at most 65535 points;
// its bounds are as large as a float allows, so it is never culled. The
// child is shown exactly while the shared flag `visible` is set (the tool's
// visualisation toggle), checked once per frame. ClearCloud() empties the
// mesh and destroys the renderer (and with it the child).
//
// Thread rule: main thread only. `visible` is process-wide, reset between
// tests.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/object.h"

namespace engine {
class GameObject;
class Material;
class Mesh;
}  // namespace engine

namespace veyla {

class PointCloudRenderer : public engine::Component {
  public:
    static constexpr int kMaxPoints = 65535;
    static constexpr const char* kShader = "Veyla/pointcloud3d";
    // Pixels per point on the rasterizer.
    static constexpr float kPointSize = 2.0f;

    std::shared_ptr<engine::Material> mat;
    std::shared_ptr<engine::Mesh> mesh;
    engine::Ref<engine::GameObject> go;
    std::int32_t mapHandle = -1;
    static bool visible;
    static const std::array<engine::Color, 8> m_PointcloudColors;

    // Makes the material, the child and its mesh; once, while `go` is unset.
    void Init();
    void CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints);
    void CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints, const engine::Matrix4x4& offset);
    void ClearCloud();

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace veyla
