#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory_resource>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/navigation/navigation_graph_manager.h"
#include "veyla/navigation/navigation_target.h"
#include "veyla/navigation/search_graph.h"
#include "veyla/navigation/waypoint.h"

namespace veyla::navigation {
namespace {

using engine::GameObject;
using engine::Vector3;
using testing_support::HasLog;
using testing_support::HasLogOfType;
using testing_support::LogCount;

MATCHER_P(Near, expected, "") { return (arg - expected).magnitude() < 1e-4f; }

float Length(const std::vector<Vector3>& path) {
    float total = 0;
    for (std::size_t i = 1; i < path.size(); ++i) total += (path[i] - path[i - 1]).magnitude();
    return total;
}

void Link(Node* a, Node* b) {
    a->neighbours.push_back(b);
    b->neighbours.push_back(a);
}

// The route with the fewest edges (every step costs the same, the first
// discovered parent wins): what the search would give without weights.
std::vector<Vector3> FewestEdges(const SearchGraph& graph, Node* start, Node* end) {
    std::deque<Node*> queue{start};
    std::vector<Node*> seen{start};
    std::map<Node*, Node*> parent;
    while (!queue.empty()) {
        Node* n = queue.front();
        queue.pop_front();
        if (n == end) break;
        for (Node* m : n->neighbours) {
            if (std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
            seen.push_back(m);
            parent[m] = n;
            queue.push_back(m);
        }
    }
    std::vector<Vector3> path;
    if (!parent.count(end)) return path;
    for (Node* n = end; n != start; n = parent[n]) path.insert(path.begin(), n->position);
    path.insert(path.begin(), start->position);
    (void)graph;
    return path;
}

TEST(SearchGraphTest, AStartBeforeAAttachesAtAAndStillSplitsAB) {
    SearchGraph graph;
    Node* a = graph.MakeNode({0, 0, 0}, "A");
    Node* b = graph.MakeNode({4, 0, 0}, "B");
    Link(a, b);
    graph.Enter(a);
    graph.Enter(b);
    Node* s = graph.MakeNode({-2, 0, 0.5f}, "S");
    Node* in = graph.MakeNode({}, "I");
    ASSERT_TRUE(graph.Attach(s, in));
    EXPECT_THAT(in->position, Near(Vector3(0, 0, 0)));
    EXPECT_THAT(a->neighbours, ::testing::ElementsAre(in));
    EXPECT_THAT(b->neighbours, ::testing::ElementsAre(in));
    EXPECT_THAT(in->neighbours, ::testing::ElementsAre(a, b, s));
    EXPECT_THAT(s->neighbours, ::testing::ElementsAre(in));
    EXPECT_THAT(graph.entries(), ::testing::ElementsAre(a, b, in, s));
}

TEST(SearchGraphTest, AmongEquallyCloseEdgesTheFirstListedWins) {
    struct Case {
        const char* what;
        // Points of the graph; edges as pairs in the order they are linked.
        std::vector<Vector3> points;
        std::vector<std::pair<int, int>> edges;
        Vector3 start;
        // The edge expected to be split: its two ends.
        int splitA, splitB;
    };
    const Case cases[] = {
        {"earlier entry", {{0, 0, 1}, {4, 0, 1}, {0, 0, -1}, {4, 0, -1}}, {{2, 3}, {0, 1}}, {2, 0, 0}, 0, 1},
        {"earlier neighbour", {{0, 0, 0}, {2, 0, 2}, {2, 0, -2}}, {{0, 1}, {0, 2}}, {4, 0, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchGraph graph;
        std::vector<Node*> nodes;
        for (const Vector3& p : c.points) nodes.push_back(graph.MakeNode(p, "W"));
        for (auto [x, y] : c.edges) Link(nodes[x], nodes[y]);
        for (Node* n : nodes) graph.Enter(n);
        Node* s = graph.MakeNode(c.start, "S");
        Node* in = graph.MakeNode({}, "I");
        ASSERT_TRUE(graph.Attach(s, in));
        EXPECT_THAT(in->neighbours, ::testing::ElementsAre(nodes[c.splitA], nodes[c.splitB], s));
    }
}

TEST(SearchGraphTest, AGraphWithoutEdgesHasNothingToAttachTo) {
    SearchGraph graph;
    graph.Enter(graph.MakeNode({0, 0, 0}, "A"));
    Node* s = graph.MakeNode({1, 0, 0}, "S");
    EXPECT_FALSE(graph.Attach(s, graph.MakeNode({}, "I")));
    EXPECT_TRUE(s->neighbours.empty());
}

// The long way round has fewer edges: the search must not take it.
TEST(SearchGraphTest, TakesTheShortestRouteNotTheOneWithFewestEdges) {
    SearchGraph graph;
    Node* a = graph.MakeNode({0, 0, 0}, "A");
    Node* b = graph.MakeNode({5, 0, 10}, "B");
    Node* c1 = graph.MakeNode({10.0f / 3, 0, 0}, "C1");
    Node* c2 = graph.MakeNode({20.0f / 3, 0, 0}, "C2");
    Node* d = graph.MakeNode({10, 0, 0}, "D");
    Link(a, b);
    Link(b, d);
    Link(a, c1);
    Link(c1, c2);
    Link(c2, d);
    for (Node* n : {a, b, c1, c2, d}) graph.Enter(n);
    Node* s = graph.MakeNode({-1, 0, 0}, "GRAPH - START NODE");
    ASSERT_TRUE(graph.Attach(s, graph.MakeNode({}, "GRAPH - IN NODE")));
    Node* e = graph.MakeNode({11, 0, 0}, "GRAPH - END NODE");
    ASSERT_TRUE(graph.Attach(e, graph.MakeNode({}, "GRAPH - OUT NODE")));

    const std::vector<Vector3> fewest = FewestEdges(graph, s, e);
    const std::vector<Vector3> path = graph.Search(s, e);
    ASSERT_EQ(fewest.size(), 5u);  // S, in, B, out, E
    EXPECT_THAT(fewest[2], Near(b->position));
    ASSERT_GE(path.size(), 2u);
    EXPECT_THAT(path.front(), Near(s->position));
    EXPECT_THAT(path.back(), Near(e->position));
    for (const Vector3& p : path) EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_NEAR(Length(path), 12.0f, 1e-4f);
    EXPECT_NEAR(Length(fewest), 2.0f + 2.0f * std::sqrt(125.0f), 1e-3f);
    ::testing::Test::RecordProperty("fewest_edges_m", std::to_string(Length(fewest)));
    ::testing::Test::RecordProperty("shortest_m", std::to_string(Length(path)));
    std::printf("fewest-edges route %.3f m, shortest %.3f m, difference %.3f m\n", Length(fewest), Length(path),
                Length(fewest) - Length(path));
}

TEST(SearchGraphTest, AnEndInAnotherPartOfTheGraphIsUnreachable) {
    SearchGraph graph;
    Node* a = graph.MakeNode({0, 0, 0}, "A");
    Node* b = graph.MakeNode({1, 0, 0}, "B");
    Node* c = graph.MakeNode({10, 0, 0}, "C");
    Node* d = graph.MakeNode({11, 0, 0}, "D");
    Link(a, b);
    Link(c, d);
    for (Node* n : {a, b, c, d}) graph.Enter(n);
    Node* s = graph.MakeNode({0.5f, 0, 1}, "S");
    ASSERT_TRUE(graph.Attach(s, graph.MakeNode({}, "I")));
    Node* e = graph.MakeNode({10.5f, 0, 1}, "E");
    ASSERT_TRUE(graph.Attach(e, graph.MakeNode({}, "O")));
    EXPECT_TRUE(graph.Search(s, e).empty());
}

class NavigationGraphTest : public testing_support::EngineFixture {
  protected:
    NavigationGraphManager* MakeManager() {
        return GameObject::Create("NavigationGraphView")->AddComponent<NavigationGraphManager>();
    }
    Waypoint* MakeWaypoint(const char* name, Vector3 at) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetPosition(at);
        go->AddComponent<engine::SphereCollider>()->SetRadius(0.25f);
        return go->AddComponent<Waypoint>();
    }
    engine::Camera* MakeCamera(Vector3 at, Vector3 lookAt) {
        GameObject* go = GameObject::Create("Main Camera");
        go->SetTag("MainCamera");
        go->transform()->SetPosition(at);
        go->transform()->LookAt(lookAt);
        auto* camera = go->AddComponent<engine::Camera>();
        camera->SetAspect(1.0f);
        return camera;
    }
};

TEST_F(NavigationGraphTest, OneManagerPerScene) {
    EXPECT_EQ(NavigationGraphManager::Instance(), nullptr);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "No NavigationGraphManager instance found. Ensure one exists in the scene."));
    NavigationGraphManager* first = MakeManager();
    GameObject* second = GameObject::Create("Second");
    second->AddComponent<NavigationGraphManager>();
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "There must be only one NavigationGraphManager in a scene."));
    EXPECT_EQ(second->GetComponent<NavigationGraphManager>(), nullptr);
    EXPECT_EQ(NavigationGraphManager::Instance(), first);
}

TEST_F(NavigationGraphTest, WaypointsAndTargetsFollowTheirObjects) {
    // Without a manager nothing registers, and the waypoint says so.
    MakeWaypoint("Early", {0, 0, 0});
    Step();
    EXPECT_THAT(logs(), HasLog("No NavigationGraphManager instance found. Ensure one exists in the scene."));

    NavigationGraphManager* manager = MakeManager();
    Waypoint* a = MakeWaypoint("A", {0, 0, 0});
    Waypoint* b = MakeWaypoint("B", {1, 0, 0});
    GameObject* t = GameObject::Create("Target");
    t->transform()->SetPosition({3, 1, 0});
    t->AddComponent<engine::SphereCollider>();
    auto* target = t->AddComponent<NavigationTarget>();
    Step();
    EXPECT_THAT(manager->waypoints(), ::testing::ElementsAre(a, b));
    EXPECT_THAT(manager->targets(), ::testing::ElementsAre(target));
    manager->AddWaypoint(a);  // no duplicates
    EXPECT_EQ(manager->waypoints().size(), 2u);
    EXPECT_THAT(target->position(), Near(Vector3(3, 1, 0)));

    engine::DestroyImmediate(a->gameObject());
    engine::DestroyImmediate(t);
    EXPECT_THAT(manager->waypoints(), ::testing::ElementsAre(b));
    EXPECT_TRUE(manager->targets().empty());
    manager->RemoveWaypoint(a);  // absent: nothing happens
    EXPECT_THAT(manager->waypoints(), ::testing::ElementsAre(b));
}

TEST_F(NavigationGraphTest, PathBesideABToATargetBeyondBHasFourPositions) {
    NavigationGraphManager* manager = MakeManager();
    Waypoint* a = MakeWaypoint("A", {0, 0, 0});
    Waypoint* b = MakeWaypoint("B", {4, 0, 0});
    Waypoint::Connect(*a, *b);
    Step();
    // The start is lowered by startYOffset (-0.25) before it is attached.
    const std::vector<Vector3> path = manager->FindPath({2, 0.25f, 1}, {6, 0, 0.5f});
    EXPECT_THAT(path, ::testing::ElementsAre(Near(Vector3(2, 0, 1)), Near(Vector3(2, 0, 0)), Near(Vector3(4, 0, 0)),
                                             Near(Vector3(6, 0, 0.5f))));
    EXPECT_EQ(LogCount(logs(), "NAVIGATION GRAPH MANAGER: Path could not be found"), 0u);
    // The waypoints' own connections are untouched by the search.
    EXPECT_EQ(a->neighbours.size(), 1u);
    EXPECT_EQ(b->neighbours.size(), 1u);
}

TEST_F(NavigationGraphTest, NoPathLogsTheWarning) {
    NavigationGraphManager* manager = MakeManager();
    EXPECT_TRUE(manager->FindPath({0, 0, 0}, {1, 0, 0}).empty());  // no waypoint at all
    MakeWaypoint("Lonely", {0, 0, 0});
    Step();
    EXPECT_TRUE(manager->FindPath({0, 0, 0}, {1, 0, 0}).empty());  // no edge
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Warning, "NAVIGATION GRAPH MANAGER: Path could not be found"));
}

TEST_F(NavigationGraphTest, ATwoWayConnectionIsDrawnAsTwoStrips) {
    MakeCamera({2, 5, -3}, {2, 0, 0});
    NavigationGraphManager* manager = MakeManager();
    Waypoint* a = MakeWaypoint("A", {0, 0, 0});
    Waypoint* b = MakeWaypoint("B", {2, 0, 0});
    Waypoint::Connect(*a, *b);
    Step();
    Step();
    const engine::Mesh& mesh = *manager->connectionMesh();
    ASSERT_EQ(mesh.vertexCount(), 8);
    EXPECT_EQ(mesh.triangles(), (std::vector<int>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    const auto& v = mesh.vertices();
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR((v[4 * k + 1] - v[4 * k]).magnitude(), 0.075f, 1e-5f);
        EXPECT_NEAR((v[4 * k + 2] - v[4 * k + 3]).magnitude(), 0.075f, 1e-5f);
    }
    EXPECT_THAT((v[0] + v[1]) * 0.5f, Near(Vector3(0, 0, 0)));
    EXPECT_THAT((v[4] + v[5]) * 0.5f, Near(Vector3(2, 0, 0)));
    EXPECT_EQ(mesh.uv()[0], engine::Vector2(0, 1));
    EXPECT_TRUE(manager->meshRenderer()->enabled());

    // Without connections the mesh is cleared.
    a->neighbours.clear();
    b->neighbours.clear();
    Step();
    EXPECT_EQ(mesh.vertexCount(), 0);
}

TEST_F(NavigationGraphTest, ReleasingAPressOnAnotherWaypointConnectsThem) {
    engine::Camera* camera = MakeCamera({0, 0, -5}, {0, 0, 0});
    MakeManager();
    Waypoint* a = MakeWaypoint("A", {-1, 0, 0});
    Waypoint* b = MakeWaypoint("B", {1, 0, 0});
    Step();
    const engine::Vector2 onA(camera->WorldToScreenPoint(a->position()));
    const engine::Vector2 onB(camera->WorldToScreenPoint(b->position()));
    engine::InputSimulator::TouchDown(0, onA);
    Step();
    EXPECT_THAT(logs(), HasLog("pointer down"));
    engine::InputSimulator::TouchMove(0, onB);
    Step();
    engine::InputSimulator::TouchUp(0, onB);
    Step();
    ASSERT_EQ(a->neighbours.size(), 1u);
    EXPECT_EQ(a->neighbours[0].get(), b);
    ASSERT_EQ(b->neighbours.size(), 1u);
    EXPECT_EQ(b->neighbours[0].get(), a);

    // A second drag between the same two adds nothing; one released on empty
    // space connects nothing.
    engine::InputSimulator::TouchDown(1, onB);
    Step();
    engine::InputSimulator::TouchUp(1, onA);
    Step();
    engine::InputSimulator::TouchDown(2, onA);
    Step();
    engine::InputSimulator::TouchUp(2, engine::Vector2(onA.x, onA.y + 200));
    Step();
    EXPECT_EQ(a->neighbours.size(), 1u);
    EXPECT_EQ(b->neighbours.size(), 1u);
}

}  // namespace
}  // namespace veyla::navigation
