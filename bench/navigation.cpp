// One navigation frame on a generated waypoint graph — the check that the
// kept search graph still matches the waypoints, the start and the target
// attached to their closest edges, the shortest-path search, the curve,
// resampling and the ribbon mesh — against a breadth-first search over the
// same adjacency lists, in the same run.
//
//   BM_BreadthFirst/N     baseline: breadth-first search from the waypoint
//                         nearest the start to the one nearest the target
//                         over the waypoints' neighbour lists (as indices)
//   BM_NavigationFrame/N  FindPath + GeneratePath of the navigation panel
//   BM_FrameAfterMove/N   the same with one waypoint moved before every
//                         frame, so that the search graph is rebuilt
//
// The graph: N waypoints on a square grid 1.5 m apart (real scene objects
// with sphere colliders, registered with the manager), each linked to its
// right and upper neighbours on both ends, and every seventh cell also to
// its diagonal; the start sits beside one corner, the target beside the
// opposite one, so both searches cross the whole graph.
//
// The phone moves between frames as a walking user's does: 4 cm a frame
// round a circle of 0.5 m about the start (about 80 frames a lap). On its
// way it crosses from one edge of the graph to another, so that some frames
// search afresh and the others may keep the route beyond the phone's edge;
// every frame attaches the phone anew and rebuilds the whole ribbon.
//
// Counters: ns_per_frame (ns_per_search for the baseline), path_points, and
// on the frame ratio_to_bfs (to the baseline of the same N measured just
// before in this process).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "veyla/navigation/navigation_graph_manager.h"
#include "veyla/navigation/navigation_path.h"
#include "veyla/navigation/waypoint.h"

namespace {

using engine::Vector3;
using veyla::navigation::Waypoint;

constexpr float kSpacing = 1.5f;

struct Scene {
    veyla::navigation::NavigationGraphManager* manager = nullptr;
    veyla::navigation::NavigationPath* path = nullptr;
    std::vector<Waypoint*> waypoints;
    Vector3 start, target;
    int side = 0;
};

std::map<int, double> g_bfsNs;

Scene MakeScene(int count) {
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
    Scene s;
    s.side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    s.manager = engine::GameObject::Create("NavigationGraphView")->AddComponent<veyla::navigation::NavigationGraphManager>();
    s.path = engine::GameObject::Create("NavigationPath")->AddComponent<veyla::navigation::NavigationPath>();
    for (int i = 0; i < count; ++i) {
        auto* go = engine::GameObject::Create("Waypoint" + std::to_string(i));
        go->transform()->SetPosition({kSpacing * static_cast<float>(i % s.side), 0, kSpacing * static_cast<float>(i / s.side)});
        go->AddComponent<engine::SphereCollider>()->SetRadius(0.25f);
        s.waypoints.push_back(go->AddComponent<Waypoint>());
    }
    for (int i = 0; i < count; ++i) {
        const int x = i % s.side, y = i / s.side;
        if (x + 1 < s.side && i + 1 < count) Waypoint::Connect(*s.waypoints[i], *s.waypoints[i + 1]);
        if (i + s.side < count) Waypoint::Connect(*s.waypoints[i], *s.waypoints[i + s.side]);
        if (i % 7 == 0 && x + 1 < s.side && i + s.side + 1 < count) {
            Waypoint::Connect(*s.waypoints[i], *s.waypoints[i + s.side + 1]);
        }
        (void)y;
    }
    engine::Engine::Get().Frame();  // the waypoints register as they start
    const Vector3 last = s.waypoints.back()->position();
    s.start = Vector3(-0.6f, 1.5f, 0.4f);
    s.target = last + Vector3(0.5f, 0, 0.7f);
    return s;
}

// The phone's position in frame `frame`.
Vector3 PhoneAt(const Scene& s, int frame) {
    constexpr float kRadius = 0.5f, kStep = 0.04f;
    const float angle = static_cast<float>(frame) * (kStep / kRadius);
    return s.start + Vector3(kRadius * std::cos(angle), 0, kRadius * std::sin(angle));
}

template <typename F>
double TimePerIteration(benchmark::State& state, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / static_cast<double>(iterations);
}

void BM_BreadthFirst(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Scene s = MakeScene(count);
    // The same adjacency lists, as indices.
    std::map<const Waypoint*, int> index;
    for (int i = 0; i < count; ++i) index[s.waypoints[i]] = i;
    std::vector<std::vector<int>> adjacency(count);
    for (int i = 0; i < count; ++i) {
        for (const auto& n : s.waypoints[i]->neighbours) adjacency[i].push_back(index.at(n.get()));
    }
    const int from = 0, to = count - 1;
    std::size_t pathNodes = 0;
    const double ns = TimePerIteration(state, [&] {
        std::vector<int> parent(adjacency.size(), -1);
        std::deque<int> queue{from};
        parent[from] = from;
        while (!queue.empty()) {
            const int n = queue.front();
            queue.pop_front();
            if (n == to) break;
            for (int m : adjacency[n]) {
                if (parent[m] >= 0) continue;
                parent[m] = n;
                queue.push_back(m);
            }
        }
        pathNodes = 0;
        for (int n = to; n != from; n = parent[n]) ++pathNodes;
        benchmark::DoNotOptimize(pathNodes);
    });
    g_bfsNs[count] = ns;
    state.counters["ns_per_search"] = ns;
    state.counters["path_points"] = static_cast<double>(pathNodes + 1);
    engine::Engine::Get().Reset();
}

void BM_NavigationFrame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Scene s = MakeScene(count);
    std::size_t points = 0;
    int frame = 0;
    const double ns = TimePerIteration(state, [&] {
        const std::vector<Vector3> route = s.manager->FindPath(PhoneAt(s, frame++), s.target);
        s.path->GeneratePath(route, Vector3::up);
        points = route.size();
        benchmark::DoNotOptimize(s.path->mesh()->vertexCount());
    });
    if (points < 2) state.SkipWithError("no path through the generated graph");
    state.counters["ns_per_frame"] = ns;
    state.counters["path_points"] = static_cast<double>(points);
    state.counters["ribbon_vertices"] = static_cast<double>(s.path->mesh()->vertexCount());
    if (auto it = g_bfsNs.find(count); it != g_bfsNs.end() && it->second > 0) {
        state.counters["ratio_to_bfs"] = ns / it->second;
    }
    engine::Engine::Get().Reset();
}

void BM_FrameAfterMove(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Scene s = MakeScene(count);
    engine::Transform* moved = s.waypoints[static_cast<std::size_t>(count / 2)]->transform();
    const Vector3 home = moved->position();
    int frame = 0;
    state.counters["ns_per_frame"] = TimePerIteration(state, [&] {
        moved->SetPosition(home + Vector3(0, 0, (++frame & 1) != 0 ? 0.1f : 0.0f));
        const std::vector<Vector3> route = s.manager->FindPath(PhoneAt(s, frame), s.target);
        s.path->GeneratePath(route, Vector3::up);
        benchmark::DoNotOptimize(s.path->mesh()->vertexCount());
    });
    engine::Engine::Get().Reset();
}

// The frame's two halves on their own: the search, and the ribbon of its
// result.
void BM_FindPathOnly(benchmark::State& state) {
    Scene s = MakeScene(static_cast<int>(state.range(0)));
    int frame = 0;
    state.counters["ns_per_search"] = TimePerIteration(state, [&] {
        benchmark::DoNotOptimize(s.manager->FindPath(PhoneAt(s, frame++), s.target).size());
    });
    engine::Engine::Get().Reset();
}

void BM_RibbonOnly(benchmark::State& state) {
    Scene s = MakeScene(static_cast<int>(state.range(0)));
    const std::vector<Vector3> route = s.manager->FindPath(s.start, s.target);
    state.counters["ns_per_ribbon"] = TimePerIteration(state, [&] {
        s.path->GeneratePath(route, Vector3::up);
        benchmark::DoNotOptimize(s.path->mesh()->vertexCount());
    });
    engine::Engine::Get().Reset();
}

}  // namespace

BENCHMARK(BM_BreadthFirst)->Arg(100);
BENCHMARK(BM_NavigationFrame)->Arg(100);
BENCHMARK(BM_BreadthFirst)->Arg(1000);
BENCHMARK(BM_NavigationFrame)->Arg(1000);
BENCHMARK(BM_BreadthFirst)->Arg(10000);
BENCHMARK(BM_NavigationFrame)->Arg(10000);
BENCHMARK(BM_FrameAfterMove)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FindPathOnly)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RibbonOnly)->Arg(100)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
