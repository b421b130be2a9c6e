#pragma once
// NavigationGraphManager: the registry of a scene's waypoints and targets,
// the drawing of the graph's connections and the path search.
//
// Single instance: the first manager created is Instance(); a second one
// logs "There must be only one NavigationGraphManager in a scene." as an
// error and removes itself at once. Instance() logs "No
// NavigationGraphManager instance found. Ensure one exists in the scene."
// as an error when there is none (Peek() asks without a log).
//
// Every frame the manager enables its renderer and rebuilds its connection
// mesh: one camera-facing strip of 0.075 per directed connection (a two-way
// connection gives two overlapping strips), in the manager's local space.
//
// FindPath(start, end) builds a search graph from the registered waypoints
// (in registration order, each with its registered neighbours in its own
// order), attaches start + (0, startYOffset, 0) and then `end` to their
// closest edges (search_graph.h), and returns the shortest route between
// them through the graph, both included. A result of at most one position
// logs the warning "NAVIGATION GRAPH MANAGER: Path could not be found".
//
// The search graph (positions and adjacency as flat arrays) is kept between
// calls and rebuilt only when it no longer matches the waypoints: when
// Waypoint::changeCount() moved (a registration, a removal or a change of
// connections) or when a waypoint's position differs from the cached one.
// The waypoints' transforms are watched (Transform::Watch): the positions
// are compared only in a call after a watched transform or a collider's
// shape changed. The start and end attach to a per-call overlay of the few
// lists they change; the closest-edge scan looks only at the waypoints of
// the grid cells within reach (bounded by the start's edge of the last
// call), in order, so that ties go to the first edge listed as ever.
//
// A call on the same kept graph, with the same end, whose start attaches to
// the same edge as in the call before, keeps what that call found: the
// end's attachment (unless one of the edges the start's split made, the only
// ones that moved, comes as close to the end), and the route beyond the
// start's edge, while leaving the edge by the same end is shorter than by
// the other by more than rounding (the other's shortest length is searched
// once, when first needed). The route's first two positions (the start and
// its point on the edge) are always this call's. A kept route is a shortest
// route, as a fresh search's; where several routes are equally long to the
// last bit a fresh search could pick another of them, the kept one does not
// flicker between them while the phone walks.
//
// Thread rule: main thread only.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "veyla/navigation/node.h"

namespace veyla::navigation {

class Waypoint;
class NavigationTarget;

class NavigationGraphManager : public engine::Component {
  public:
    struct LineSegment {
        engine::Vector3 startPosition;
        engine::Vector3 endPosition;
    };
    struct Edge {
        Node* start = nullptr;
        Node* end = nullptr;
    };

    static constexpr float kConnectionWidth = 0.075f;

    float startYOffset = -0.25f;

    static NavigationGraphManager* Instance();
    static NavigationGraphManager* Peek();

    void AddWaypoint(Waypoint* waypoint);
    void RemoveWaypoint(Waypoint* waypoint);
    void AddTarget(NavigationTarget* target);
    void RemoveTarget(NavigationTarget* target);
    // Live registered entries, in order.
    std::vector<Waypoint*> waypoints() const;
    std::vector<NavigationTarget*> targets() const;

    std::vector<engine::Vector3> FindPath(const engine::Vector3& start, const engine::Vector3& end);
    // The connection segments of the registered waypoints, in drawing order.
    std::vector<LineSegment> ConnectionSegments() const;
    void DrawConnections(float width, engine::Mesh& mesh);

    const std::shared_ptr<engine::Mesh>& connectionMesh() const { return m_Mesh; }
    engine::MeshRenderer* meshRenderer() const { return m_MeshRenderer.get(); }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void EnsureDrawing();

    std::vector<engine::Ref<Waypoint>> m_Waypoints;
    // Entries of m_Waypoints emptied by removals, compacted away in bulk so
    // that taking down a large graph does not cost a pass per waypoint.
    std::size_t m_removedWaypoints = 0;
    std::vector<engine::Ref<NavigationTarget>> m_NavigationTargets;
    std::shared_ptr<engine::Mesh> m_Mesh;
    engine::Ref<engine::MeshFilter> m_MeshFilter;
    engine::Ref<engine::MeshRenderer> m_MeshRenderer;
    std::uint64_t m_searchRound = 0;

    // The cached search graph. Nodes 0..n-1 are the live registered
    // waypoints in order; the last four slots of `positions` belong to the
    // start, its insert node, the end and its insert node of one call.
    struct FlatGraph {
        bool valid = false;
        std::uint64_t changes = 0;
        // Transform::watchedChangeCount() and Collider::shapeChangeCount()
        // when the positions were last found as kept.
        std::uint64_t transformChanges = 0, shapeChanges = 0;
        std::vector<const Waypoint*> owners;
        std::vector<engine::Vector3> positions;
        std::vector<std::int32_t> offsets;  // n + 1
        std::vector<std::int32_t> links;
        std::vector<float> longest;  // the longest edge from each node
        float maxLongest = 0;
        // The waypoints by cell: cell (ix, iy, iz) of size `cell` from
        // `origin` holds items[starts[c]..starts[c + 1]), c = (iz·ny + iy)·nx + ix.
        struct Grid {
            bool usable = false;
            engine::Vector3 origin;
            float cell = 1;
            int size[3] = {1, 1, 1};
            std::vector<std::int32_t> starts, items;
        } grid;
    };
    // One call's working state, kept for its memory.
    struct SearchScratch {
        std::vector<std::int8_t> slot;  // overlay list of a node, or -1
        std::vector<std::vector<std::int32_t>> lists;
        std::vector<std::int32_t> touched;
        std::vector<std::int32_t> extraEntries;  // entered after the waypoints
        std::vector<std::int32_t> candidates;    // waypoints an attachment looks at
        std::vector<float> g, h;
        std::vector<std::int32_t> parent;
        std::vector<std::int32_t> order;
        std::vector<std::uint8_t> state;
        // An open-list entry: (f, h) as the bits of two non-negative floats
        // (which order like the values), then the order in which the node
        // first entered the open list.
        struct Candidate {
            std::uint64_t fh;
            std::uint32_t order;
            std::int32_t node;
        };
        std::vector<Candidate> heap;
    };
    // Where a node attached: the directed edge (a, b) it split, the point
    // and its squared distance.
    struct Attachment {
        std::int32_t a = -1, b = -1;
        engine::Vector3 point;
        float distance = 0;
    };
    // What the last frames found, for a next frame on the same graph: the
    // edge the start split, the end and where it attached, and the route
    // from the start's edge on (by `exit`, the other end of the edge being
    // `other`) with its length and the shortest length from `other` (-1:
    // not worked out yet).
    struct RouteCache {
        bool valid = false;
        std::int32_t startA = -1, startB = -1;
        engine::Vector3 end;
        Attachment endAt;
        bool routed = false;
        std::int32_t exit = -1, other = -1;
        std::vector<engine::Vector3> tail;
        float exitLength = 0, otherLength = -1;
    };
    bool GraphIsCurrent();
    void RebuildGraph();
    void BuildGrid();
    // `hint`: an edge of the graph (or none) whose distance bounds the
    // search for the closest one.
    bool AttachFlat(std::int32_t s, std::int32_t i, Attachment* found, const Attachment* hint);
    void Split(std::int32_t s, std::int32_t i, const Attachment& at);
    std::vector<engine::Vector3> SearchFlat(std::int32_t start, std::int32_t end, std::vector<std::int32_t>* nodes);
    void KeepRoute(const std::vector<engine::Vector3>& route, const Attachment& from, std::int32_t inNode);
    std::vector<engine::Vector3> KeptRoute(std::int32_t startNode, std::int32_t inNode, std::int32_t endNode);
    FlatGraph m_graph;
    SearchScratch m_scratch;
    RouteCache m_route;
    Attachment m_startHint;  // where the start attached last time
    std::vector<std::int32_t> m_routeNodes;
};

}  // namespace veyla::navigation
