/*
 * Turns an array of positions into a point mesh on a child object. Init() builds material, child
 * and mesh once, and Awake() calls it; CreateCloud() then replaces the mesh contents as a whole,
 * and Update() copies the shared flag to the child's active state. The mesh must exist before a
 * cloud is given.
 */
#include "veyla/mapping/point_cloud_renderer.h"

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"

namespace veyla {

using engine::Color;
using engine::Vector3;

bool PointCloudRenderer::visible = true;

const std::array<Color, 8> PointCloudRenderer::m_PointcloudColors = {
    Color(0.22f, 1.0f, 0.46f, 1.0f),  Color(0.96f, 0.14f, 0.14f, 1.0f), Color(0.16f, 0.69f, 0.95f, 1.0f),
    Color(0.93f, 0.84f, 0.12f, 1.0f), Color(0.57f, 0.93f, 0.12f, 1.0f), Color(1.0f, 0.38f, 0.78f, 1.0f),
    Color(0.4f, 0.0f, 0.9f, 1.0f),    Color(0.89f, 0.4f, 0.0f, 1.0f),
};

namespace {
// Runs during static initialisation and registers a function that sets the shared flag back to
// true.
const bool kRegistered = engine::Statics::Register("PointCloudRenderer::visible", [] {
    PointCloudRenderer::visible = true;
});
}  // namespace

void PointCloudRenderer::Init() {
    (void)kRegistered;
    // The child reference is assigned last in this method, so a set `go` means that material and
    // mesh were made too.
    if (go) return;
    mat = engine::Material::Create(kShader);
    mat->SetFloat("_PointSize", kPointSize);
    engine::GameObject* child = engine::GameObject::Create("meshcontainer");
    child->transform()->SetParent(transform(), false);
    mesh = engine::Mesh::Create();
    child->AddComponent<engine::MeshFilter>()->SetMesh(mesh);
    child->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(mat);
    // There is no editor here, so the editor-only keyword never applies.
    go = engine::Ref<engine::GameObject>(child);
}

void PointCloudRenderer::Awake() {
    Init();
    // The child starts hidden; the next Update() shows it if the flag is set.
    if (go) go->SetActive(false);
}

void PointCloudRenderer::Update() {
    if (go && go->activeSelf() != visible) go->SetActive(visible);
}

void PointCloudRenderer::CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints) {
    CreateCloud(points, totalPoints, engine::Matrix4x4::identity);
}

void PointCloudRenderer::CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints,
                                     const engine::Matrix4x4& offset) {
    // Before Init() there is no mesh, and the cloud is dropped without a message.
    if (!mesh) return;
    // Seeded once per thread, then carried on from call to call. The colour is drawn once per
    // cloud, so its points all share it.
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, m_PointcloudColors.size() - 1);
    const engine::Color32 colour(m_PointcloudColors[pick(random)]);

    // Takes the smaller of the stated and the actual count, so the span is not read past its end.
    // A total of 100 with 40 points gives 40, -1 gives 0, and 70000 with 80000 points gives 65535.
    const int n = std::clamp(std::min(totalPoints, static_cast<int>(points.size())), 0, kMaxPoints);
    std::vector<Vector3> vertices(static_cast<std::size_t>(n));
    std::vector<engine::Color32> colours(static_cast<std::size_t>(n), colour);
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto& p = points[static_cast<std::size_t>(i)];
        vertices[static_cast<std::size_t>(i)] = offset.MultiplyPoint3x4(Vector3(p[0], p[1], p[2]));
        // Each point is its own primitive, so index i simply names vertex i.
        indices[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    }
    // Emptied first, so that indices of a longer previous cloud do not outlive its vertices.
    mesh->Clear();
    mesh->SetVertices(std::move(vertices));
    mesh->SetColors32(std::move(colours));
    mesh->SetIndices(std::move(indices), engine::MeshTopology::Points);
    const float big = std::numeric_limits<float>::max();
    mesh->SetBounds(engine::Bounds(transform()->position(), Vector3(big, big, big)));
}

void PointCloudRenderer::ClearCloud() {
    if (mesh) mesh->Clear();
    engine::Destroy(this);
}

// The child is a separate object and would stay in the scene if only this component went.
void PointCloudRenderer::OnDestroy() {
    // The child carries nothing once its renderer is gone.
    if (go) engine::Destroy(go.get());
}

}  // namespace veyla
