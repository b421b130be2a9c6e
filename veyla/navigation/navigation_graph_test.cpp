#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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


// The route a search graph built afresh from the manager's waypoints gives:
// what the manager's cached graph must always agree with.
std::vector<Vector3> FreshRoute(NavigationGraphManager& manager, Vector3 start, Vector3 end) {
    SearchGraph graph;
    const std::vector<Waypoint*> registered = manager.waypoints();
    std::vector<Node*> nodes;
    for (Waypoint* w : registered) nodes.push_back(graph.MakeNode(w->position(), w->gameObject()->name()));
    for (std::size_t i = 0; i < registered.size(); ++i) {
        for (const auto& n : registered[i]->neighbours) {
            auto at = std::find(registered.begin(), registered.end(), n.get());
            if (at != registered.end()) nodes[i]->neighbours.push_back(nodes[static_cast<std::size_t>(at - registered.begin())]);
        }
        graph.Enter(nodes[i]);
    }
    Node* s = graph.MakeNode(start + Vector3(0, manager.startYOffset, 0), "GRAPH - START NODE");
    Node* e = graph.MakeNode(end, "GRAPH - END NODE");
    if (!graph.Attach(s, graph.MakeNode(Vector3::zero, "GRAPH - IN NODE"))) return {};
    if (!graph.Attach(e, graph.MakeNode(Vector3::zero, "GRAPH - OUT NODE"))) return {};
    return graph.Search(s, e);
}

bool SameBits(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void ExpectSameRoute(const std::vector<Vector3>& got, const std::vector<Vector3>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].z, want[i].z) << i;
    }
}

// An irregular graph (jittered grid, some links missing, some diagonals)
// where ties and splits of edges touching the start's insert node occur:
// the kept graph gives exactly the route of a fresh one, start after start.
TEST_F(NavigationGraphTest, TheKeptGraphRoutesLikeAFreshOne) {
    NavigationGraphManager* manager = MakeManager();
    constexpr int kSide = 7;
    std::vector<Waypoint*> w;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < kSide * kSide; ++i) {
        const float jitter = static_cast<float>(next() % 5) * 0.1f;
        w.push_back(MakeWaypoint(("W" + std::to_string(i)).c_str(),
                                 {static_cast<float>(i % kSide) + jitter, 0, static_cast<float>(i / kSide)}));
    }
    for (int i = 0; i < kSide * kSide; ++i) {
        const int x = i % kSide;
        if (x + 1 < kSide && next() % 4 != 0) Waypoint::Connect(*w[i], *w[i + 1]);
        if (i + kSide < kSide * kSide && next() % 4 != 0) Waypoint::Connect(*w[i], *w[i + kSide]);
        if (x + 1 < kSide && i + kSide + 1 < kSide * kSide && next() % 3 == 0) Waypoint::Connect(*w[i], *w[i + kSide + 1]);
    }
    Step();
    int found = 0;
    for (int k = 0; k < 40; ++k) {
        const Vector3 start(static_cast<float>(next() % 70) * 0.1f, 0.25f, static_cast<float>(next() % 70) * 0.1f);
        // Every fifth end lies right beside the start: it attaches to an
        // edge the start has split.
        const Vector3 end = k % 5 == 0 ? start + Vector3(0.05f, -0.25f, 0.02f)
                                       : Vector3(static_cast<float>(next() % 70) * 0.1f, 0, static_cast<float>(next() % 70) * 0.1f);
        const std::vector<Vector3> got = manager->FindPath(start, end);
        ExpectSameRoute(got, FreshRoute(*manager, start, end));
        if (got.size() > 1) ++found;
    }
    EXPECT_GT(found, 30);
}

// After a frame, moving, adding, removing or disconnecting a waypoint
// changes the next route: the kept graph is never served stale.
TEST_F(NavigationGraphTest, ChangesAfterAFrameReachTheNextRoute) {
    NavigationGraphManager* manager = MakeManager();
    // A - B - C along x; D up above B, linked to A and C, is the long way.
    Waypoint* a = MakeWaypoint("A", {0, 0, 0});
    Waypoint* b = MakeWaypoint("B", {2, 0, 0});
    Waypoint* c = MakeWaypoint("C", {4, 0, 0});
    Waypoint* d = MakeWaypoint("D", {2, 0, 3});
    Waypoint::Connect(*a, *b);
    Waypoint::Connect(*b, *c);
    Waypoint::Connect(*a, *d);
    Waypoint::Connect(*d, *c);
    Step();
    const Vector3 start(-0.5f, 0.25f, 0), end(4.5f, 0, 0);
    auto route = [&] {
        std::vector<Vector3> got = manager->FindPath(start, end);
        ExpectSameRoute(got, FreshRoute(*manager, start, end));
        Step();
        return got;
    };
    auto passes = [](const std::vector<Vector3>& path, Vector3 at) {
        return std::any_of(path.begin(), path.end(), [&](const Vector3& p) { return (p - at).magnitude() < 1e-4f; });
    };
    ASSERT_TRUE(passes(route(), {2, 0, 0}));

    // Moving B far out makes the way round by D the shorter one.
    b->transform()->SetPosition({2, 0, -9});
    std::vector<Vector3> now = route();
    EXPECT_FALSE(passes(now, {2, 0, -9}));
    EXPECT_TRUE(passes(now, {2, 0, 3}));

    // A new waypoint E between A and C, linked to both, becomes the way.
    Waypoint* e = MakeWaypoint("E", {2, 0, 0.5f});
    Waypoint::Connect(*a, *e);
    Waypoint::Connect(*e, *c);
    Step();
    EXPECT_TRUE(passes(route(), {2, 0, 0.5f}));

    // Removing E brings back the way by D.
    engine::DestroyImmediate(e->gameObject());
    now = route();
    EXPECT_FALSE(passes(now, {2, 0, 0.5f}));
    EXPECT_TRUE(passes(now, {2, 0, 3}));

    // Cutting D from C leaves only the way by B, far out.
    d->neighbours.erase(std::find(d->neighbours.begin(), d->neighbours.end(), c));
    now = route();
    EXPECT_TRUE(passes(now, {2, 0, -9}));

    // Disconnecting everything: no path, and the warning.
    for (Waypoint* w : {a, b, c, d}) w->neighbours.clear();
    EXPECT_TRUE(manager->FindPath(start, end).empty());
    EXPECT_THAT(logs(), HasLog("NAVIGATION GRAPH MANAGER: Path could not be found"));
}

// A phone walking across an irregular graph in steps of 3 cm: frame after
// frame on the same edge the route beyond the edge is kept, yet every route
// is the one a fresh search gives, also after the target, a waypoint or a
// collider's centre changes, and where leaving the edge by its other end
// becomes the shorter way.
TEST_F(NavigationGraphTest, AWalkingPhoneGetsTheRouteOfAFreshSearchEveryFrame) {
    NavigationGraphManager* manager = MakeManager();
    constexpr int kSide = 6;
    std::vector<Waypoint*> w;
    std::uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    auto jitter = [&] { return static_cast<float>(next() % 1000) * 0.00037f; };
    for (int i = 0; i < kSide * kSide; ++i) {
        w.push_back(MakeWaypoint(("W" + std::to_string(i)).c_str(),
                                 {2.0f * static_cast<float>(i % kSide) + jitter(), 0, 2.0f * static_cast<float>(i / kSide) + jitter()}));
    }
    for (int i = 0; i < kSide * kSide; ++i) {
        const int x = i % kSide;
        if (x + 1 < kSide && next() % 5 != 0) Waypoint::Connect(*w[i], *w[i + 1]);
        if (i + kSide < kSide * kSide && next() % 5 != 0) Waypoint::Connect(*w[i], *w[i + kSide]);
    }
    Step();
    Vector3 target(9.3f, 0, 9.1f);
    int found = 0, sideChanges = 0;
    Vector3 lastSecond;
    for (int frame = 0; frame < 400; ++frame) {
        SCOPED_TRACE(frame);
        // Along x through the middle of the first row's edges, then up.
        const float d = 0.03f * static_cast<float>(frame);
        const Vector3 phone = d < 8.0f ? Vector3(0.3f + d, 0.25f, 0.4f) : Vector3(8.3f, 0.25f, 0.4f + (d - 8.0f));
        if (frame == 150) target = Vector3(1.2f, 0, 9.6f);
        if (frame == 200) w[7]->transform()->SetPosition(w[7]->position() + Vector3(0, 0, 0.7f));
        if (frame == 250) w[8]->GetComponent<engine::SphereCollider>()->SetCenter({0, 0, -0.8f});
        const std::vector<Vector3> got = manager->FindPath(phone, target);
        ExpectSameRoute(got, FreshRoute(*manager, phone, target));
        if (got.size() > 2) {
            ++found;
            if (got.size() > 3 && frame > 0 && !SameBits(got[2], lastSecond)) ++sideChanges;
            lastSecond = got.size() > 3 ? got[2] : Vector3::zero;
        }
    }
    EXPECT_GT(found, 300);
    EXPECT_GT(sideChanges, 5);

    // A ring A - B - D - C - A and a target above the middle of C - D: a
    // phone walking along A - B leaves by A up to the middle, then by B.
    for (Waypoint* old : w) engine::DestroyImmediate(old->gameObject());
    Waypoint* a = MakeWaypoint("A", {0, 0, 0});
    Waypoint* b = MakeWaypoint("B", {4, 0, 0});
    Waypoint* c = MakeWaypoint("C", {0, 0, 4});
    Waypoint* d = MakeWaypoint("D", {4, 0, 4});
    Waypoint::Connect(*a, *b);
    Waypoint::Connect(*a, *c);
    Waypoint::Connect(*b, *d);
    Waypoint::Connect(*c, *d);
    Step();
    bool byA = false, byB = false;
    for (int frame = 0; frame < 100; ++frame) {
        SCOPED_TRACE(frame);
        const Vector3 phone(0.5f + 0.03f * static_cast<float>(frame), 0.25f, -0.3f);
        const std::vector<Vector3> got = manager->FindPath(phone, {2, 0, 4.5f});
        ExpectSameRoute(got, FreshRoute(*manager, phone, {2, 0, 4.5f}));
        ASSERT_GT(got.size(), 3u);
        if (SameBits(got[2], a->position())) byA = true;
        if (SameBits(got[2], b->position())) {
            EXPECT_GT(phone.x, 1.99f);
            byB = true;
        }
    }
    EXPECT_TRUE(byA);
    EXPECT_TRUE(byB);

    // A target beside a pair apart from the ring cannot be reached, frame
    // after frame, until the pair is linked to the ring.
    Waypoint* e = MakeWaypoint("E", {10, 0, 0});
    Waypoint* f = MakeWaypoint("F", {14, 0, 0});
    Waypoint::Connect(*e, *f);
    Step();
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const Vector3 phone(1.0f + 0.03f * static_cast<float>(frame), 0.25f, -0.3f);
        if (frame == 4) Waypoint::Connect(*b, *e);
        const std::vector<Vector3> got = manager->FindPath(phone, {12, 0, 0.5f});
        ExpectSameRoute(got, FreshRoute(*manager, phone, {12, 0, 0.5f}));
        EXPECT_EQ(got.empty(), frame < 4);
    }
}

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
