/*
 * Turns map bytes into a loaded native map, a point mesh and registry entries, and takes them down
 * again. Enabling builds the mesh before loading, because the fetched points are written into that
 * mesh. A load then registers the map's local pose under the space found on waking, once per key.
 * Freeing finds its registrations again through the root transform remembered at registration. The
 * steps share the native handle as their state: a negative value means that nothing is loaded.
 */
#include "veyla/ar/ar_map.h"

#include <algorithm>
#include <limits>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/poseplugin/core.h"
#include "veyla/ar/ar_space.h"

namespace veyla {

using engine::Vector3;
using platform::poseplugin::Core;

ARSpace* ARMap::arSpace() const { return m_ARSpace.get(); }

void ARMap::Awake() {
    ARSpace* space = GetComponentInParent<ARSpace>();
    if (space == nullptr) {
        engine::GameObject* holder = engine::GameObject::Create("AR Space");
        space = holder->AddComponent<ARSpace>();
        // A second space elsewhere in the scene refuses to exist; the map
        // then stays where it is and registers nothing.
        if (holder->GetComponent<ARSpace>() == nullptr) space = nullptr;
        if (space != nullptr) transform()->SetParent(holder->transform());
    }
    // May hold null when the new space was refused; RegisterUnder then returns early, while
    // loading and drawing still work.
    m_ARSpace = engine::Ref<ARSpace>(space);
}

void ARMap::OnEnable() {
    InitMesh();
    LoadMap();
}

void ARMap::OnDisable() { FreeMap(); }

void ARMap::InitMesh() {
    // Each enable starts with a new mesh, but a filter and renderer already on the object are
    // reused, so disabling and enabling again adds no second pair.
    m_Mesh = engine::Mesh::Create();
    auto* filter = GetComponent<engine::MeshFilter>();
    if (filter == nullptr) filter = gameObject()->AddComponent<engine::MeshFilter>();
    auto* renderer = GetComponent<engine::MeshRenderer>();
    if (renderer == nullptr) renderer = gameObject()->AddComponent<engine::MeshRenderer>();
    filter->SetMesh(m_Mesh);
    renderer->SetSharedMaterial(std::make_shared<engine::Material>(engine::Shader::Find("Veyla/pointcloud3d")));
    // The rasterizer has no shadows or probes to switch off.
    bool visible = false;
    switch (renderMode) {
        case RenderMode::EditorAndRuntime:
            visible = true;
            break;
        case RenderMode::EditorOnly:
            // Only while editing a scene, which never happens in a running app.
            visible = false;
            break;
        case RenderMode::DoNotRender:
            visible = false;
            break;
    }
    // Only drawing depends on the mode. The mesh is filled in every mode, so its points can be
    // read even when nothing is shown.
    renderer->SetEnabled(visible);
    m_MeshFilter = engine::Ref<engine::MeshFilter>(filter);
    m_MeshRenderer = engine::Ref<engine::MeshRenderer>(renderer);
}

std::int32_t ARMap::LoadMap(std::optional<std::span<const std::uint8_t>> mapBytes) {
    // Bytes passed in win over the stored file. An empty span still counts as passed in, because
    // the optional is set.
    if (!mapBytes && mapFile) mapBytes = std::span<const std::uint8_t>(*mapFile);
    // A map that is already loaded has a handle of 0 or more, so new bytes are skipped until
    // FreeMap resets it. A failed load leaves the handle negative, and a later call may try again.
    if (mapBytes && m_MapHandle < 0) m_MapHandle = Core::LoadMap(*mapBytes);

    if (m_MapHandle >= 0) {
        std::vector<std::array<float, 3>> points(MAX_VERTICES);
        const std::int32_t count = Core::GetPointCloud(m_MapHandle, points);
        // A negative count becomes zero points: the cloud is empty, yet the map is still
        // registered.
        CreateCloud(points, std::max<std::int32_t>(count, 0));
        RegisterUnder(m_MapHandle);
    }
    // Stands outside the handle check so that the service id is registered even when no native map
    // could be loaded.
    if (m_ServerMapId > 0 && !engine::Application::isEditor()) RegisterUnder(m_ServerMapId);
    return m_MapHandle;
}

// Copies the map's local pose as it is now. Moving the map later does not change the stored offset
// until the next registration.
void ARMap::RegisterUnder(std::int32_t key) {
    ARSpace* space = m_ARSpace.get();
    if (space == nullptr) return;
    m_Root = engine::Ref<engine::Transform>(space->transform());
    const engine::Transform* t = transform();
    ARSpace::RegisterSpace(m_Root.get(), key, this, t->localPosition(), t->localRotation(), t->localScale());
}

void ARMap::FreeMap() {
    if (m_MapHandle >= 0) {
        // Both calls need the handle, so it is set to -1 only after them.
        Core::FreeMap(m_MapHandle);
        ARSpace::UnregisterSpace(m_Root.get(), m_MapHandle);
        m_MapHandle = -1;
        if (m_Mesh) m_Mesh->Clear();
        Reset();
    }
    // A service id may be registered without a native map, so this does not depend on the handle.
    // The root is null until a first registration has succeeded.
    if (m_ServerMapId > 0 && m_Root && !engine::Application::isEditor()) {
        ARSpace::UnregisterSpace(m_Root.get(), m_ServerMapId);
    }
}

void ARMap::Reset() { m_LocalizedOnce = false; }

void ARMap::CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints) {
    CreateCloud(points, totalPoints, engine::Matrix4x4::identity);
}

void ARMap::CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints,
                        const engine::Matrix4x4& offset) {
    if (!m_Mesh) return;
    // Bounded by the count, the span and the mesh limit: 50 points in a 65535-entry buffer give
    // 50, and a negative total gives 0.
    const int n = std::clamp(std::min(totalPoints, static_cast<int>(points.size())), 0, MAX_VERTICES);
    std::vector<Vector3> vertices(static_cast<size_t>(n));
    // The colour is baked into the vertices here; changing `color` later shows only after the next
    // CreateCloud.
    std::vector<engine::Color32> colors(static_cast<size_t>(n), engine::Color32(color));
    std::vector<std::uint32_t> indices(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto& p = points[static_cast<size_t>(i)];
        vertices[static_cast<size_t>(i)] = offset.MultiplyPoint3x4(Vector3(p[0], p[1], p[2]));
        indices[static_cast<size_t>(i)] = static_cast<std::uint32_t>(i);
    }
    m_Mesh->Clear();
    m_Mesh->SetVertices(std::move(vertices));
    m_Mesh->SetColors32(std::move(colors));
    m_Mesh->SetIndices(std::move(indices), engine::MeshTopology::Points);
    // Never culled: the cloud may surround the camera.
    const float big = std::numeric_limits<float>::max();
    m_Mesh->SetBounds(engine::Bounds(transform()->position(), Vector3(big, big, big)));
}

void ARMap::NotifySuccessfulLocalization(std::int32_t mapHandle) {
    if (m_LocalizedOnce) return;
    // Set before emitting, so a listener that calls back into this method does not fire the event
    // twice.
    m_LocalizedOnce = true;
    OnFirstLocalization.Emit(mapHandle);
}

}  // namespace veyla
