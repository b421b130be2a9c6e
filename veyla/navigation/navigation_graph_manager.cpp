#include "veyla/navigation/navigation_graph_manager.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/transform.h"
#include "veyla/navigation/navigation_target.h"
#include "veyla/navigation/search_graph.h"
#include "veyla/navigation/waypoint.h"

namespace veyla::navigation {
namespace {

using engine::Vector3;

engine::Ref<NavigationGraphManager>& Slot() {
    static engine::Ref<NavigationGraphManager> slot;
    return slot;
}

template <typename T>
void AddUnique(std::vector<engine::Ref<T>>& list, T* item) {
    if (item == nullptr) return;
    for (const auto& r : list) {
        if (r.get() == item) return;
    }
    list.emplace_back(item);
}

template <typename T>
void RemoveItem(std::vector<engine::Ref<T>>& list, T* item) {
    // Also drops entries whose object is gone.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [item](const engine::Ref<T>& r) { return !r || r.get() == item; }),
               list.end());
}

}  // namespace

NavigationGraphManager* NavigationGraphManager::Instance() {
    NavigationGraphManager* current = Slot().get();
    if (current == nullptr) {
        engine::Debug::LogError("No NavigationGraphManager instance found. Ensure one exists in the scene.");
    }
    return current;
}

NavigationGraphManager* NavigationGraphManager::Peek() { return Slot().get(); }

void NavigationGraphManager::Awake() {
    NavigationGraphManager* current = Slot().get();
    if (current != nullptr && current != this && !current->IsDestroyPending()) {
        engine::Debug::LogError("There must be only one NavigationGraphManager in a scene.");
        engine::DestroyImmediate(this);
        return;
    }
    Slot() = engine::Ref<NavigationGraphManager>(this);
    EnsureDrawing();
}

void NavigationGraphManager::OnDestroy() {
    if (Slot().get() == this) Slot().reset();
}

void NavigationGraphManager::EnsureDrawing() {
    if (!m_Mesh) {
        m_Mesh = engine::Mesh::Create();
        m_Mesh->SetName("NavigationConnections");
    }
    if (!m_MeshFilter) {
        auto* filter = GetComponent<engine::MeshFilter>();
        if (filter == nullptr) filter = gameObject()->AddComponent<engine::MeshFilter>();
        m_MeshFilter = engine::Ref<engine::MeshFilter>(filter);
    }
    m_MeshFilter->SetSharedMesh(m_Mesh);
    if (!m_MeshRenderer) {
        auto* renderer = GetComponent<engine::MeshRenderer>();
        if (renderer == nullptr) {
            renderer = gameObject()->AddComponent<engine::MeshRenderer>();
            auto material = engine::Material::Create("Unlit/Transparent");
            material->SetName("NavigationConnections");
            material->SetColor(engine::Color(0.55f, 0.85f, 1.0f, 0.7f));
            renderer->SetSharedMaterial(std::move(material));
        }
        m_MeshRenderer = engine::Ref<engine::MeshRenderer>(renderer);
    }
}

void NavigationGraphManager::AddWaypoint(Waypoint* waypoint) {
    if (waypoint == nullptr || waypoint->m_registeredWith == GetInstanceID()) return;
    waypoint->m_registeredWith = GetInstanceID();
    m_Waypoints.emplace_back(waypoint);
}

void NavigationGraphManager::RemoveWaypoint(Waypoint* waypoint) {
    if (waypoint == nullptr || waypoint->m_registeredWith != GetInstanceID()) return;
    waypoint->m_registeredWith = -1;
    // Search from the end: the last registered go first when a graph is
    // taken down.
    for (auto it = m_Waypoints.rbegin(); it != m_Waypoints.rend(); ++it) {
        if (it->get() == waypoint) {
            it->reset();
            ++m_removedWaypoints;
            break;
        }
    }
    if (m_removedWaypoints * 2 > m_Waypoints.size()) {
        m_Waypoints.erase(std::remove_if(m_Waypoints.begin(), m_Waypoints.end(), [](const auto& r) { return !r; }),
                          m_Waypoints.end());
        m_removedWaypoints = 0;
    }
}
void NavigationGraphManager::AddTarget(NavigationTarget* target) { AddUnique(m_NavigationTargets, target); }
void NavigationGraphManager::RemoveTarget(NavigationTarget* target) { RemoveItem(m_NavigationTargets, target); }

std::vector<Waypoint*> NavigationGraphManager::waypoints() const {
    std::vector<Waypoint*> out;
    for (const auto& w : m_Waypoints) {
        if (w) out.push_back(w.get());
    }
    return out;
}

std::vector<NavigationTarget*> NavigationGraphManager::targets() const {
    std::vector<NavigationTarget*> out;
    for (const auto& t : m_NavigationTargets) {
        if (t) out.push_back(t.get());
    }
    return out;
}

void NavigationGraphManager::Update() {
    EnsureDrawing();
    m_MeshRenderer->SetEnabled(true);
    DrawConnections(kConnectionWidth, *m_Mesh);
}

std::vector<NavigationGraphManager::LineSegment> NavigationGraphManager::ConnectionSegments() const {
    std::vector<LineSegment> segments;
    for (const auto& w : m_Waypoints) {
        if (!w) continue;
        const Vector3 from = w->position();
        for (const auto& n : w->neighbours) {
            if (n) segments.push_back({from, n->position()});
        }
    }
    return segments;
}

void NavigationGraphManager::DrawConnections(float width, engine::Mesh& mesh) {
    const std::vector<LineSegment> segments = ConnectionSegments();
    if (segments.empty()) {
        mesh.Clear();
        return;
    }
    engine::Transform* self = transform();
    const engine::Camera* camera = engine::Camera::main();
    const Vector3 view = self->InverseTransformDirection(camera != nullptr ? camera->transform()->forward() : Vector3::forward);
    std::vector<Vector3> vertices;
    std::vector<engine::Vector2> uv;
    std::vector<int> triangles;
    vertices.reserve(segments.size() * 4);
    uv.reserve(segments.size() * 4);
    triangles.reserve(segments.size() * 6);
    for (const LineSegment& segment : segments) {
        const Vector3 start = self->InverseTransformPoint(segment.startPosition);
        const Vector3 end = self->InverseTransformPoint(segment.endPosition);
        const engine::Quaternion frame = engine::Quaternion::LookRotation(end - start, view);
        const Vector3 h = (frame * Vector3::right) * (width * 0.5f);
        const int k = static_cast<int>(vertices.size());
        vertices.insert(vertices.end(), {start - h, start + h, end + h, end - h});
        uv.insert(uv.end(), {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
        triangles.insert(triangles.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    }
    mesh.Clear();
    mesh.SetVertices(std::move(vertices));
    mesh.SetUVs(std::move(uv));
    mesh.SetTriangles(triangles);
    mesh.RecalculateBounds();
}

std::vector<Vector3> NavigationGraphManager::FindPath(const Vector3& start, const Vector3& end) {
    std::vector<Vector3> result;
    const std::vector<Waypoint*> registered = waypoints();
    if (registered.empty()) return result;

    // The arena grows to the largest graph seen and is reused; the graph and
    // its nodes are dropped before the arena is touched again.
    if (m_arena.size() < 4096) m_arena.resize(4096);
    std::pmr::monotonic_buffer_resource memory(m_arena.data(), m_arena.size());
    {
        SearchGraph graph(&memory);
        const std::uint64_t round = ++m_searchRound;
        std::vector<Node*> nodes;
        nodes.reserve(registered.size());
        for (Waypoint* w : registered) {
            w->m_searchIndex = static_cast<std::int32_t>(nodes.size());
            w->m_searchRound = round;
            nodes.push_back(graph.MakeNode(w->position(), w->gameObject()->name()));
        }
        for (std::size_t i = 0; i < registered.size(); ++i) {
            Node* node = nodes[i];
            node->neighbours.reserve(registered[i]->neighbours.size() + 1);
            for (const auto& n : registered[i]->neighbours) {
                Waypoint* neighbour = n.get();
                if (neighbour == nullptr || neighbour->m_searchRound != round) continue;
                node->neighbours.push_back(nodes[static_cast<std::size_t>(neighbour->m_searchIndex)]);
            }
            graph.Enter(node);
        }
        Node* startNode = graph.MakeNode(start + Vector3(0, startYOffset, 0), "GRAPH - START NODE");
        Node* inNode = graph.MakeNode(Vector3::zero, "GRAPH - IN NODE");
        if (graph.Attach(startNode, inNode)) {
            Node* endNode = graph.MakeNode(end, "GRAPH - END NODE");
            Node* outNode = graph.MakeNode(Vector3::zero, "GRAPH - OUT NODE");
            if (graph.Attach(endNode, outNode)) result = graph.Search(startNode, endNode);
        }
    }
    // Keep room for a graph of this size next frame.
    const std::size_t want = registered.size() * (sizeof(Node) + 4 * sizeof(Node*)) * 2 + 4096;
    if (m_arena.size() < want) m_arena.resize(want);

    if (result.size() <= 1) engine::Debug::LogWarning("NAVIGATION GRAPH MANAGER: Path could not be found");
    return result;
}

}  // namespace veyla::navigation
