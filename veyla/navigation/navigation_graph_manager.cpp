/*
 * Keeps the registered waypoints and targets, draws the links between waypoints as strips, and
 * finds the shortest way along those links between two free positions. FindPath() flattens the
 * waypoints into index arrays that are reused until something changes, joins start and end to
 * their closest edges through a temporary overlay, and searches both together with A*. While the
 * start stays on one edge, the end's attachment and the rest of the last route may be reused.
 * Scratch arrays and caches are members, so one search must finish before the next begins.
 */
#include "veyla/navigation/navigation_graph_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/physics/collider.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/transform.h"
#include "veyla/navigation/mesh_drawing.h"
#include "veyla/navigation/navigation_target.h"
#include "veyla/navigation/waypoint.h"

namespace veyla::navigation {
namespace {

using engine::Vector3;

// A function-local static is built on first use, so it does not depend on the order in which other
// files' statics are initialised.
engine::Ref<NavigationGraphManager>& Slot() {
    static engine::Ref<NavigationGraphManager> slot;
    return slot;
}

template <typename T>
void AddUnique(std::vector<engine::Ref<T>>& list, T* item) {
    if (item == nullptr) return;
    for (const auto& r : list) {
        // Adding an item again leaves its first entry and position unchanged.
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

// Unlike Instance(), stays silent when there is no manager.
NavigationGraphManager* NavigationGraphManager::Peek() { return Slot().get(); }

void NavigationGraphManager::Awake() {
    NavigationGraphManager* current = Slot().get();
    // A manager already waiting to be destroyed does not count, so its successor can take the slot
    // before it is gone.
    if (current != nullptr && current != this && !current->IsDestroyPending()) {
        engine::Debug::LogError("There must be only one NavigationGraphManager in a scene.");
        engine::DestroyImmediate(this);
        // The object has just been destroyed, so no member may be touched after this point.
        return;
    }
    Slot() = engine::Ref<NavigationGraphManager>(this);
    EnsureDrawing();
}

void NavigationGraphManager::OnDestroy() {
    // Only the holder empties the slot; a rejected duplicate or a manager already replaced must
    // not clear another one's entry.
    if (Slot().get() == this) Slot().reset();
}

void NavigationGraphManager::EnsureDrawing() {
    EnsureMeshDrawing(*this, "NavigationConnections", "Unlit/Transparent", engine::Color(0.55f, 0.85f, 1.0f, 0.7f),
                      m_Mesh, m_MeshFilter, m_MeshRenderer);
}

void NavigationGraphManager::AddWaypoint(Waypoint* waypoint) {
    // The id stored on the waypoint answers "already registered here?" without a scan of the list.
    if (waypoint == nullptr || waypoint->m_registeredWith == GetInstanceID()) return;
    waypoint->m_registeredWith = GetInstanceID();
    m_Waypoints.emplace_back(waypoint);
    Waypoint::NoteChange();
}

void NavigationGraphManager::RemoveWaypoint(Waypoint* waypoint) {
    if (waypoint == nullptr) return;
    // Search from the end: the last registered go first when a graph is
    // taken down. The pointer is touched only once a live handle matched it:
    // a caller may hand in one whose object is gone.
    for (auto it = m_Waypoints.rbegin(); it != m_Waypoints.rend(); ++it) {
        if (it->get() == waypoint) {
            waypoint->m_registeredWith = -1;
            Waypoint::NoteChange();
            // The entry is emptied rather than erased, which spares shifting the entries behind
            // it. Readers of m_Waypoints therefore have to skip empty ones.
            it->reset();
            ++m_removedWaypoints;
            break;
        }
    }
    // Sweeps once more than half of the entries were emptied here: of 10 entries, the sixth
    // removal (12 > 10) triggers it. The cost is thus spread over many removals, and remove_if
    // keeps the order of the rest, which decides ties in the path search.
    if (m_removedWaypoints * 2 > m_Waypoints.size()) {
        m_Waypoints.erase(std::remove_if(m_Waypoints.begin(), m_Waypoints.end(), [](const auto& r) { return !r; }),
                          m_Waypoints.end());
        m_removedWaypoints = 0;
    }
}
void NavigationGraphManager::AddTarget(NavigationTarget* target) { AddUnique(m_NavigationTargets, target); }
void NavigationGraphManager::RemoveTarget(NavigationTarget* target) { RemoveItem(m_NavigationTargets, target); }

// A snapshot of plain pointers: it does not follow later changes to the list.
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
    // Has to come before the two dereferences below, as it makes the renderer and mesh if they are
    // unset.
    EnsureDrawing();
    m_MeshRenderer->SetEnabled(true);
    DrawConnections(kConnectionWidth, *m_Mesh);
}

// Gives one world-space segment per listed link, so two waypoints that list each other yield two
// segments over the same line.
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
        // Without this, the strips of the last frame that had links would stay visible.
        mesh.Clear();
        return;
    }
    engine::Transform* self = transform();
    const engine::Camera* camera = engine::Camera::main();
    // Vertices are in this object's local space, so the viewing direction is brought there too.
    // With no main camera, the world's forward axis stands in.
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
        // The rotated right axis is perpendicular to both the segment and the viewing direction,
        // so the strip turns its flat side to the camera. Half the width goes to either side of
        // the line.
        const Vector3 h = (frame * Vector3::right) * (width * 0.5f);
        const int k = static_cast<int>(vertices.size());
        vertices.insert(vertices.end(), {start - h, start + h, end + h, end - h});
        // The first coordinate runs from 0 at the start to 1 at the end whatever the length, so a
        // texture is stretched once over each strip.
        uv.insert(uv.end(), {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
        // Two triangles share the diagonal from the first to the third corner; the second segment,
        // with k = 4, gives 4, 5, 6 and 4, 6, 7.
        triangles.insert(triangles.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    }
    mesh.Clear();
    mesh.SetVertices(std::move(vertices));
    mesh.SetUVs(std::move(uv));
    mesh.SetTriangles(triangles);
    mesh.RecalculateBounds();
}

namespace {

// The point of segment AB closest to S, with the ends taking over outside it.
Vector3 ClosestOnSegment(const Vector3& a, const Vector3& b, const Vector3& s) {
    // Projects S on the line through A and B. For A = (0,0,0), B = (4,0,0), S = (1,2,0), t is 4 /
    // 16 = 0.25 and the point (1,0,0); for S = (6,1,0), t is 1.5 and the nearer end B is taken. If
    // A equals B, t is NaN, both range tests fail and B is returned.
    const Vector3 d = b - a;
    const float t = Vector3::Dot(s - a, d) / Vector3::Dot(d, d);
    if (t >= 0.0f && t <= 1.0f) return a + t * d;
    return (a - s).sqrMagnitude() < (b - s).sqrMagnitude() ? a : b;
}

// Compares with == and no tolerance: the smallest move counts, 0 and -0 are equal, and a NaN
// coordinate never matches.
bool SameBits(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Flags for SearchScratch::state, where 0 marks a node not reached yet. Closing a node overwrites
// the value and so drops the open flag.
constexpr std::uint8_t kInOpen = 1;
constexpr std::uint8_t kClosed = 2;

}  // namespace

bool NavigationGraphManager::GraphIsCurrent() {
    // The tests go from cheap to costly: first the waypoint counter, then the transform and
    // collider counters, and only if one of these differs the positions one by one.
    if (!m_graph.valid || m_graph.changes != Waypoint::changeCount()) return false;
    // No waypoint's transform (they are all watched) and no collider's shape
    // changed since the positions were last found as kept: none moved.
    const std::uint64_t transforms = engine::Transform::watchedChangeCount();
    const std::uint64_t shapes = engine::Collider::shapeChangeCount();
    if (m_graph.transformChanges == transforms && m_graph.shapeChanges == shapes) return true;
    const std::size_t n = m_graph.owners.size();
    std::size_t k = 0;
    for (const auto& r : m_Waypoints) {
        const Waypoint* w = r.get();
        if (w == nullptr) continue;
        // Walks the live waypoints in step with the kept ones, so an extra, swapped or moved
        // waypoint shows up here. Testing k == n first keeps the index within owners.
        if (k == n || m_graph.owners[k] != w || !SameBits(w->position(), m_graph.positions[k])) return false;
        ++k;
    }
    // Fewer live waypoints than the graph was built from.
    if (k != n) return false;
    // Something watched changed but no waypoint moved, so the counters are taken over and the next
    // call ends at the quick test. They were read before the comparison, so a later change still
    // shows.
    m_graph.transformChanges = transforms;
    m_graph.shapeChanges = shapes;
    return true;
}

// Lays out the graph as flat arrays: links of all waypoints lie in one list, and offsets tell
// where each waypoint's part begins. A first pass numbers the waypoints, because a link may point
// to one that comes later in the list.
void NavigationGraphManager::RebuildGraph() {
    FlatGraph& g = m_graph;
    g.owners.clear();
    g.positions.clear();
    g.offsets.clear();
    g.links.clear();
    // A new number per build marks the waypoints that belong to it, so marks of earlier builds
    // need no clearing.
    const std::uint64_t round = ++m_searchRound;
    for (const auto& r : m_Waypoints) {
        Waypoint* w = r.get();
        if (w == nullptr) continue;
        w->m_searchIndex = static_cast<std::int32_t>(g.owners.size());
        w->m_searchRound = round;
        // Watching the transform is what lets GraphIsCurrent() trust an unchanged
        // watchedChangeCount().
        w->transform()->Watch();
        g.owners.push_back(w);
        g.positions.push_back(w->position());
    }
    // Waypoint k owns links[offsets[k]] up to, but not including, links[offsets[k + 1]]. Link
    // counts of 2, 0 and 1 give the offsets 0, 2, 2, 3.
    g.offsets.push_back(0);
    for (const Waypoint* w : g.owners) {
        for (const auto& r : w->neighbours) {
            const Waypoint* neighbour = r.get();
            // A neighbour outside this build has an index from another numbering, or none, and
            // must not be linked.
            if (neighbour == nullptr || neighbour->m_searchRound != round) continue;
            g.links.push_back(neighbour->m_searchIndex);
        }
        g.offsets.push_back(static_cast<std::int32_t>(g.links.size()));
    }
    // The longest edge leaving each waypoint bounds how far from it a point on its edges can lie;
    // AttachFlat() skips waypoints by this radius.
    g.longest.assign(g.owners.size(), 0.0f);
    for (std::size_t k = 0; k < g.owners.size(); ++k) {
        for (std::int32_t j = g.offsets[k]; j < g.offsets[k + 1]; ++j) {
            const float length = Vector3::Distance(g.positions[k], g.positions[static_cast<std::size_t>(g.links[static_cast<std::size_t>(j)])]);
            g.longest[k] = std::max(g.longest[k], length);
        }
    }
    g.maxLongest = 0;
    for (float length : g.longest) g.maxLongest = std::max(g.maxLongest, length);
    BuildGrid();
    // Adds room behind the waypoints for the start, the end and their two insert nodes, whose
    // positions are written per call.
    g.positions.resize(g.owners.size() + 4);
    g.changes = Waypoint::changeCount();
    g.transformChanges = engine::Transform::watchedChangeCount();
    g.shapeChanges = engine::Collider::shapeChangeCount();
    g.valid = true;

    const std::size_t total = g.owners.size() + 4;
    SearchScratch& s = m_scratch;
    // A slot of -1 means that the node uses its cached links. After each FindPath() every slot has
    // to be -1 again.
    s.slot.assign(total, -1);
    s.g.resize(total);
    s.h.resize(total);
    s.parent.resize(total);
    s.order.resize(total);
    s.state.resize(total);
}

// A grid of cells as large as the longest edge over the waypoints, each cell
// listing its waypoints in order. Left unused for a graph it would not
// suit (no edge, a position that is not finite, too many cells).
void NavigationGraphManager::BuildGrid() {
    FlatGraph& g = m_graph;
    FlatGraph::Grid& grid = g.grid;
    // Cleared first, so each early return below leaves AttachFlat() looking at all waypoints
    // instead.
    grid.usable = false;
    const std::size_t n = g.owners.size();
    if (n == 0 || !(g.maxLongest > 0) || !std::isfinite(g.maxLongest)) return;
    Vector3 lo = g.positions[0], hi = g.positions[0];
    for (std::size_t k = 0; k < n; ++k) {
        const Vector3& p = g.positions[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        lo = Vector3::Min(lo, p);
        hi = Vector3::Max(hi, p);
    }
    grid.cell = g.maxLongest;
    grid.origin = lo;
    const float extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    double cells = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // An extent of 10 with cells of 4 gives floor(2.5) + 1 = 3 cells. The cap keeps the
        // conversion to int in range, and the product is held as a double because three capped
        // axes would overflow an int.
        grid.size[axis] = static_cast<int>(std::min(std::floor(extent[axis] / grid.cell), 1e6f)) + 1;
        cells *= grid.size[axis];
    }
    // Far-flung graphs would need mostly empty cells: 100 waypoints allow at most 464.
    if (cells > 4.0 * static_cast<double>(n) + 64) return;
    auto cellOf = [&](const Vector3& p) {
        // The min keeps a waypoint within the last cell when the cell count was capped. Cells are
        // numbered along x first, then y, then z: with sizes 3, 2, 2 the cell (1,1,1) is (1 * 2 +
        // 1) * 3 + 1 = 10.
        const int ix = std::min(static_cast<int>(std::floor((p.x - lo.x) / grid.cell)), grid.size[0] - 1);
        const int iy = std::min(static_cast<int>(std::floor((p.y - lo.y) / grid.cell)), grid.size[1] - 1);
        const int iz = std::min(static_cast<int>(std::floor((p.z - lo.z) / grid.cell)), grid.size[2] - 1);
        return (static_cast<std::size_t>(iz) * static_cast<std::size_t>(grid.size[1]) + static_cast<std::size_t>(iy)) *
                   static_cast<std::size_t>(grid.size[0]) +
               static_cast<std::size_t>(ix);
    };
    const std::size_t total = static_cast<std::size_t>(cells);
    grid.starts.assign(total + 1, 0);
    // A counting sort: counts go one place to the right, so the running sum turns them into start
    // positions. Cells with 2, 0 and 1 waypoints give starts 0, 2, 2, 3.
    for (std::size_t k = 0; k < n; ++k) ++grid.starts[cellOf(g.positions[k]) + 1];
    for (std::size_t c = 0; c < total; ++c) grid.starts[c + 1] += grid.starts[c];
    grid.items.resize(n);
    // A copy serves as write cursors, since starts itself must stay intact for lookups. Filling by
    // rising k leaves each cell's list in ascending order.
    std::vector<std::int32_t> fill(grid.starts.begin(), grid.starts.end() - 1);
    for (std::size_t k = 0; k < n; ++k) grid.items[static_cast<std::size_t>(fill[cellOf(g.positions[k])]++)] = static_cast<std::int32_t>(k);
    grid.usable = true;
}

// Puts insert node `i` on the point of the graph's edges closest to node `s`
// (the first edge among equally close ones), splits that edge through `i` and
// connects `s` to `i`. Lists a call changes live in the overlay; the cached
// graph stays as built.
bool NavigationGraphManager::AttachFlat(std::int32_t s, std::int32_t i, Attachment* found, const Attachment* hint) {
    FlatGraph& g = m_graph;
    SearchScratch& x = m_scratch;
    const std::int32_t n = static_cast<std::int32_t>(g.owners.size());
    const Vector3 at = g.positions[static_cast<std::size_t>(s)];
    float best = std::numeric_limits<float>::infinity();
    std::int32_t a = -1, b = -1;
    Vector3 point;
    auto scan = [&](std::int32_t from, const std::int32_t* begin, const std::int32_t* end) {
        const Vector3 p0 = g.positions[static_cast<std::size_t>(from)];
        for (const std::int32_t* m = begin; m != end; ++m) {
            const Vector3 p = ClosestOnSegment(p0, g.positions[static_cast<std::size_t>(*m)], at);
            const float d = (p - at).sqrMagnitude();
            // Strictly less keeps the first of equally close edges, and a NaN distance never wins.
            if (d < best) {
                best = d;
                a = from;
                b = *m;
                point = p;
            }
        }
    };
    // An upper bound of the closest distance: the edges of the waypoint
    // nearest to S. A waypoint all of whose edges lie surely farther than
    // that cannot hold the closest edge (nor tie with it), and is skipped.
    float bound = std::numeric_limits<float>::infinity();
    // A node with an overlay list may have lost the hinted edge, so the hint then gives no bound.
    // Its indices belong to the current graph, which is why FindPath() resets it after a rebuild.
    if (hint != nullptr && hint->a >= 0 && x.slot[static_cast<std::size_t>(hint->a)] < 0) {
        // Or the edge a node attached to last time, when it is still one of
        // the graph's edges: the phone moves little from frame to frame.
        const std::int32_t* begin = g.links.data() + g.offsets[static_cast<std::size_t>(hint->a)];
        const std::int32_t* end = g.links.data() + g.offsets[static_cast<std::size_t>(hint->a) + 1];
        if (std::find(begin, end, hint->b) != end) {
            const Vector3 p = ClosestOnSegment(g.positions[static_cast<std::size_t>(hint->a)],
                                               g.positions[static_cast<std::size_t>(hint->b)], at);
            // Any existing edge gives a valid upper bound, so a poor hint costs only speed and
            // never changes the result.
            bound = (p - at).sqrMagnitude();
        }
    }
    if (!std::isfinite(bound)) {
        std::int32_t nearest = -1;
        float nearestD = std::numeric_limits<float>::infinity();
        for (std::int32_t k = 0; k < n; ++k) {
            const float d = (g.positions[static_cast<std::size_t>(k)] - at).sqrMagnitude();
            // A waypoint without links is passed over, as it has no edge to measure.
            if (d < nearestD && g.offsets[static_cast<std::size_t>(k) + 1] > g.offsets[static_cast<std::size_t>(k)]) {
                nearestD = d;
                nearest = k;
            }
        }
        // If the nearest waypoint's links were changed by the overlay, its cached edges may no
        // longer exist; the bound then stays infinite and nothing is skipped.
        if (nearest >= 0 && x.slot[static_cast<std::size_t>(nearest)] < 0) {
            const Vector3 p0 = g.positions[static_cast<std::size_t>(nearest)];
            for (std::int32_t j = g.offsets[static_cast<std::size_t>(nearest)];
                 j < g.offsets[static_cast<std::size_t>(nearest) + 1]; ++j) {
                const Vector3 p = ClosestOnSegment(p0, g.positions[static_cast<std::size_t>(g.links[static_cast<std::size_t>(j)])], at);
                bound = std::min(bound, (p - at).sqrMagnitude());
            }
        }
    }
    // Changes from squared to plain distance and widens it a little, so rounding cannot exclude
    // the true edge: a bound of 4 becomes 2 * 1.001 + 0.0001 = 2.0021.
    const float reach = std::isfinite(bound) ? std::sqrt(bound) * 1.001f + 1e-4f : bound;
    // The waypoints to look at: all, or those of the grid cells within the
    // reach of any of their edges (plus the ones the overlay changed), in
    // their order, so that ties still go to the first edge listed.
    const std::int32_t* visit = nullptr;
    std::size_t visits = static_cast<std::size_t>(n);
    if (std::isfinite(reach) && g.grid.usable) {
        const FlatGraph::Grid& grid = g.grid;
        // An edge within reach has its waypoint at most one longest edge farther off, so the box
        // must cover both. A longest edge of 4 and a reach of 1 give about 5.009.
        const float r = (g.maxLongest * 1.001f + reach) * 1.001f + 1e-4f;
        int lo[3], hi[3];
        const float c[3] = {at.x, at.y, at.z};
        const float o[3] = {grid.origin.x, grid.origin.y, grid.origin.z};
        for (int axis = 0; axis < 3; ++axis) {
            const float l = std::floor((c[axis] - r - o[axis]) / grid.cell);
            const float h = std::floor((c[axis] + r - o[axis]) / grid.cell);
            const float top = static_cast<float>(grid.size[axis] - 1);
            // Clamped before the conversion to int, yet one step past the grid is allowed, so a
            // box wholly outside ends up with lo above hi. With 3 cells, a box beyond the top
            // gives lo = 3 and hi = 2, one below the bottom lo = 0 and hi = -1.
            lo[axis] = static_cast<int>(std::min(std::max(l, 0.0f), top + 1));
            hi[axis] = static_cast<int>(std::max(std::min(h, top), -1.0f));
        }
        auto& list = x.candidates;
        list.clear();
        if (lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]) {
            for (int iz = lo[2]; iz <= hi[2]; ++iz) {
                for (int iy = lo[1]; iy <= hi[1]; ++iy) {
                    const std::size_t row = (static_cast<std::size_t>(iz) * static_cast<std::size_t>(grid.size[1]) +
                                             static_cast<std::size_t>(iy)) * static_cast<std::size_t>(grid.size[0]);
                    // Cells next to each other in x are adjacent in items, so one copy takes the
                    // whole row from lo[0] to hi[0].
                    const std::int32_t first = grid.starts[row + static_cast<std::size_t>(lo[0])];
                    const std::int32_t last = grid.starts[row + static_cast<std::size_t>(hi[0]) + 1];
                    list.insert(list.end(), grid.items.begin() + first, grid.items.begin() + last);
                }
            }
        }
        for (std::int32_t k : x.touched) {
            // Changed waypoints are added wherever they lie, because the grid knows only their
            // cached links. Indices from n on are no waypoints and are reached through
            // extraEntries below.
            if (k < n) list.push_back(k);
        }
        // Restores the waypoints' own order across cells; the unique step then drops changed
        // waypoints that the grid had already supplied.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        visit = list.data();
        visits = list.size();
    }
    for (std::size_t v = 0; v < visits; ++v) {
        const std::int32_t k = visit != nullptr ? visit[v] : static_cast<std::int32_t>(v);
        const std::int8_t slot = x.slot[static_cast<std::size_t>(k)];
        if (slot < 0 && std::isfinite(reach)) {
            // Any point of an edge from k lies within its longest edge of k.
            const float r = g.longest[static_cast<std::size_t>(k)] * 1.001f + reach;
            // Compares squares to spare a root. Only nodes without an overlay list come here,
            // since longest describes the cached links.
            if ((g.positions[static_cast<std::size_t>(k)] - at).sqrMagnitude() > r * r) continue;
        }
        if (slot >= 0) {
            const auto& list = x.lists[static_cast<std::size_t>(slot)];
            scan(k, list.data(), list.data() + list.size());
        } else {
            scan(k, g.links.data() + g.offsets[static_cast<std::size_t>(k)],
                 g.links.data() + g.offsets[static_cast<std::size_t>(k) + 1]);
        }
    }
    // Lets the end attach to the pieces made by the start's split, including the stretch between
    // the start and its insert node. Coming last, they lose ties against the waypoints' edges.
    for (std::int32_t k : x.extraEntries) {
        const auto& list = x.lists[static_cast<std::size_t>(x.slot[static_cast<std::size_t>(k)])];
        scan(k, list.data(), list.data() + list.size());
    }
    // No edge was found, and neither the overlay nor `found` has been touched.
    if (a < 0) return false;
    const Attachment attachment{a, b, point, best};
    if (found != nullptr) *found = attachment;
    Split(s, i, attachment);
    return true;
}

// Places `i` on the edge of `at`, splits that edge through `i` and connects
// `s` to `i`.
void NavigationGraphManager::Split(std::int32_t s, std::int32_t i, const Attachment& at) {
    FlatGraph& g = m_graph;
    SearchScratch& x = m_scratch;
    const std::int32_t n = static_cast<std::int32_t>(g.owners.size());
    const std::int32_t a = at.a, b = at.b;

    // The overlay list of a node, made from its current list on first use.
    auto own = [&](std::int32_t node) -> std::vector<std::int32_t>& {
        std::int8_t& slot = x.slot[static_cast<std::size_t>(node)];
        if (slot < 0) {
            // The slot number indexes both touched and lists. One FindPath() splits at most twice
            // with four nodes each, so at most 8 slots are used and the 8-bit type suffices.
            slot = static_cast<std::int8_t>(x.touched.size());
            x.touched.push_back(node);
            // Lists of earlier calls are reused with their memory. Growing the outer vector may
            // move the inner ones, so a reference from own() holds only until the next own() call.
            if (x.lists.size() <= static_cast<std::size_t>(slot)) x.lists.emplace_back();
            auto& list = x.lists[static_cast<std::size_t>(slot)];
            list.clear();
            if (node < n) {
                // A waypoint starts from its cached links; an extra node has none and starts
                // empty.
                list.assign(g.links.begin() + g.offsets[static_cast<std::size_t>(node)],
                            g.links.begin() + g.offsets[static_cast<std::size_t>(node) + 1]);
            }
        }
        return x.lists[static_cast<std::size_t>(slot)];
    };
    auto removeFirst = [](std::vector<std::int32_t>& list, std::int32_t node) {
        auto it = std::find(list.begin(), list.end(), node);
        if (it != list.end()) list.erase(it);
    };
    g.positions[static_cast<std::size_t>(i)] = at.point;
    own(i).push_back(a);
    own(i).push_back(b);
    own(a).push_back(i);
    own(b).push_back(i);
    // Splitting edge 2-5 leaves 2 and 5 each listing i in place of the other, and i listing 2, 5
    // and s. Only one entry is removed, so a link listed twice keeps its second copy; a one-way
    // link has nothing to remove at the far end.
    removeFirst(own(a), b);
    removeFirst(own(b), a);
    own(i).push_back(s);
    own(s).push_back(i);
    x.extraEntries.push_back(i);
    x.extraEntries.push_back(s);
}

// A* over cached and overlay links. Links cost their straight length and the estimate is the
// straight distance to the end, so the estimate does not exceed the remaining way and closed nodes
// are not reopened. Returns the positions from start to end, with the matching indices in `nodes`,
// or nothing if the end cannot be reached.
std::vector<Vector3> NavigationGraphManager::SearchFlat(std::int32_t start, std::int32_t end,
                                                       std::vector<std::int32_t>* nodes) {
    const FlatGraph& g = m_graph;
    SearchScratch& x = m_scratch;
    const std::int32_t n = static_cast<std::int32_t>(g.owners.size());
    if (nodes != nullptr) nodes->clear();
    std::fill(x.g.begin(), x.g.end(), 0.0f);
    std::fill(x.h.begin(), x.h.end(), 0.0f);
    std::fill(x.parent.begin(), x.parent.end(), -1);
    std::fill(x.order.begin(), x.order.end(), -1);
    std::fill(x.state.begin(), x.state.end(), std::uint8_t{0});
    x.heap.clear();
    const Vector3* pos = g.positions.data();
    using Candidate = SearchScratch::Candidate;
    // Among equally good candidates (f, then h) the one that entered the open
    // list first is expanded first. A four-way heap on that order.
    const auto before = [](const Candidate& a, const Candidate& b) {
        return a.fh < b.fh || (a.fh == b.fh && a.order < b.order);
    };
    const auto key = [](float f, float h) {
        // For floats that are not negative, the bit patterns sort like the values, so one 64-bit
        // comparison orders by f and then by h. Distances and their sums meet this condition.
        return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f)) << 32) | std::bit_cast<std::uint32_t>(h);
    };
    auto& heap = x.heap;
    auto push = [&](Candidate c) {
        std::size_t at = heap.size();
        heap.push_back(c);
        // Moves parents down into the gap until the new entry fits, instead of swapping. The
        // children of entry p are 4p + 1 to 4p + 4, so entry 6 has the parent (6 - 1) / 4 = 1.
        while (at > 0) {
            const std::size_t up = (at - 1) / 4;
            if (!before(c, heap[up])) break;
            heap[at] = heap[up];
            at = up;
        }
        heap[at] = c;
    };
    auto pop = [&]() {
        const Candidate top = heap.front();
        const Candidate last = heap.back();
        heap.pop_back();
        const std::size_t size = heap.size();
        // The last entry is taken out and sinks from the root: the best of up to four children
        // moves up while it goes before that entry. If the heap held a single entry, nothing is
        // left to arrange.
        if (size > 0) {
            std::size_t at = 0;
            for (;;) {
                const std::size_t first = at * 4 + 1;
                if (first >= size) break;
                std::size_t best = first;
                const std::size_t stop = std::min(first + 4, size);
                for (std::size_t k = first + 1; k < stop; ++k) {
                    if (before(heap[k], heap[best])) best = k;
                }
                if (!before(heap[best], last)) break;
                heap[at] = heap[best];
                at = best;
            }
            heap[at] = last;
        }
        return top;
    };
    std::vector<Vector3> path;
    x.h[static_cast<std::size_t>(start)] = Vector3::Distance(pos[start], pos[end]);
    std::uint32_t nextOrder = 0;
    x.order[static_cast<std::size_t>(start)] = static_cast<std::int32_t>(nextOrder++);
    x.state[static_cast<std::size_t>(start)] = kInOpen;
    push({key(x.g[static_cast<std::size_t>(start)] + x.h[static_cast<std::size_t>(start)], x.h[static_cast<std::size_t>(start)]), 0, start});
    while (!heap.empty()) {
        const Candidate top = pop();
        const std::int32_t current = top.node;
        const std::size_t c = static_cast<std::size_t>(current);
        // A node whose cost changed after it was queued has a newer entry.
        // (An older entry with the very same key stands where the newer one
        // does, so taking either expands the node at the same point.)
        if ((x.state[c] & kClosed) != 0 || top.fh != key(x.g[c] + x.h[c], x.h[c])) continue;
        x.state[c] = kClosed;
        if (current == end) {
            if (nodes != nullptr) nodes->clear();
            // Follows the parents back from the end and stops at the start explicitly. If start
            // and end are the same node, the path has one point.
            for (std::int32_t k = end; k >= 0; k = k == start ? -1 : x.parent[static_cast<std::size_t>(k)]) {
                path.push_back(pos[k]);
                if (nodes != nullptr) nodes->push_back(k);
            }
            std::reverse(path.begin(), path.end());
            if (nodes != nullptr) std::reverse(nodes->begin(), nodes->end());
            return path;
        }
        const std::int32_t* begin;
        const std::int32_t* stop;
        // The overlay list replaces the cached links rather than adding to them; otherwise a split
        // edge could still be walked in its old form. Extra nodes without a list have no links.
        if (const std::int8_t slot = x.slot[c]; slot >= 0) {
            const auto& list = x.lists[static_cast<std::size_t>(slot)];
            begin = list.data();
            stop = list.data() + list.size();
        } else if (current < n) {
            begin = g.links.data() + g.offsets[c];
            stop = g.links.data() + g.offsets[c + 1];
        } else {
            begin = stop = nullptr;
        }
        for (const std::int32_t* it = begin; it != stop; ++it) {
            const std::size_t m = static_cast<std::size_t>(*it);
            if ((x.state[m] & kClosed) != 0) continue;
            const float cost = x.g[c] + Vector3::Distance(pos[c], pos[m]);
            const bool inOpen = (x.state[m] & kInOpen) != 0;
            // The open flag is needed besides the cost, because an unreached node still has the
            // cost 0. On equal costs the first parent stays.
            if (cost < x.g[m] || !inOpen) {
                x.g[m] = cost;
                x.parent[m] = current;
                if (!inOpen) {
                    x.state[m] |= kInOpen;
                    // The entry number is given once, so a node queued again at a lower cost keeps
                    // its place among ties. The estimate depends only on the node and is worked
                    // out once as well.
                    if (x.order[m] < 0) {
                        x.order[m] = static_cast<std::int32_t>(nextOrder++);
                        x.h[m] = Vector3::Distance(pos[m], pos[end]);
                    }
                }
                // A cheaper way adds a second heap entry instead of moving the first; the outdated
                // one no longer matches the node's key when popped and is skipped.
                push({key(x.g[m] + x.h[m], x.h[m]), static_cast<std::uint32_t>(x.order[m]), *it});
            }
        }
    }
    return path;
}

std::vector<Vector3> NavigationGraphManager::FindPath(const Vector3& start, const Vector3& end) {
    std::vector<Vector3> result;
    if (!GraphIsCurrent()) {
        RebuildGraph();
        // The kept route and the hint hold node indices of the old graph, so they have to go with
        // it.
        m_route = RouteCache{};
        m_startHint = Attachment{};
    }
    const std::int32_t n = static_cast<std::int32_t>(m_graph.owners.size());
    // Without live waypoints the result is empty and no warning is logged.
    if (n == 0) return result;

    SearchScratch& x = m_scratch;
    // With 10 waypoints these are the indices 10 to 13, the places RebuildGraph() reserved.
    const std::int32_t startNode = n, inNode = n + 1, endNode = n + 2, outNode = n + 3;
    std::vector<Vector3>& pos = m_graph.positions;
    // Only the start is shifted by startYOffset; the end is used as given.
    pos[static_cast<std::size_t>(startNode)] = start + Vector3(0, startYOffset, 0);
    pos[static_cast<std::size_t>(inNode)] = Vector3::zero;
    Attachment from;
    const bool startAttached = AttachFlat(startNode, inNode, &from, &m_startHint);
    if (startAttached) m_startHint = from;
    if (startAttached) {
        pos[static_cast<std::size_t>(endNode)] = end;
        pos[static_cast<std::size_t>(outNode)] = Vector3::zero;
        RouteCache& kept = m_route;
        // The end attaches where it did in the kept frame when the start lies
        // on the same edge and none of the edges the start's split made (the
        // only ones that moved) comes as close to the end.
        bool sameEnd = kept.valid && kept.startA == from.a && kept.startB == from.b && SameBits(kept.end, end);
        if (sameEnd) {
            const std::int32_t moved[][2] = {{from.a, inNode}, {from.b, inNode}, {inNode, from.a},
                                             {inNode, from.b}, {inNode, startNode}, {startNode, inNode}};
            for (const auto& edge : moved) {
                const Vector3 p = ClosestOnSegment(pos[static_cast<std::size_t>(edge[0])], pos[static_cast<std::size_t>(edge[1])], end);
                // A tie also gives up the shortcut, so that the full scan settles which edge comes
                // first.
                if ((p - end).sqrMagnitude() <= kept.endAt.distance) sameEnd = false;
            }
        }
        bool attached = true;
        if (sameEnd) {
            // The start's split is already in the overlay at this point, as it was when this
            // attachment was found, so both ways build the same lists.
            Split(endNode, outNode, kept.endAt);
        } else {
            Attachment to;
            attached = AttachFlat(endNode, outNode, &to, nullptr);
            // Emptied before the outcome is looked at, so a failed attachment leaves no stale end
            // behind.
            kept = RouteCache{};
            // Kept only when the end lies on an edge of the graph itself.
            if (attached && to.a < n && to.b < n) {
                kept.valid = true;
                kept.startA = from.a;
                kept.startB = from.b;
                kept.end = end;
                kept.endAt = to;
            }
        }
        if (attached) {
            if (sameEnd && kept.routed) result = KeptRoute(startNode, inNode, endNode);
            // KeptRoute() answers with an empty route when it cannot be sure, and the full search
            // then decides.
            if (result.empty()) {
                result = SearchFlat(startNode, endNode, &m_routeNodes);
                // Called even when the end's attachment was not kept, because it also clears the
                // routed flag.
                KeepRoute(result, from, inNode);
            }
        }
    }
    // Drop the overlay: the cached lists stay as built.
    for (std::int32_t node : x.touched) x.slot[static_cast<std::size_t>(node)] = -1;
    // The slots are reset through this list, so it may be cleared only after the loop above.
    x.touched.clear();
    x.extraEntries.clear();

    // An unattached start or end and an unreachable end all arrive here with an empty result,
    // which is still returned.
    if (result.size() <= 1) engine::Debug::LogWarning("NAVIGATION GRAPH MANAGER: Path could not be found");
    return result;
}

namespace {

float PolylineLength(const Vector3* begin, const Vector3* end) {
    float total = 0;
    // Adds up the distances between neighbouring points; a single point gives 0.
    for (const Vector3* p = begin; p + 1 < end; ++p) total += Vector3::Distance(p[0], p[1]);
    return total;
}

}  // namespace

// After a search: the part of its route beyond the start's edge, kept for
// the next frames.
void NavigationGraphManager::KeepRoute(const std::vector<Vector3>& route, const Attachment& from, std::int32_t inNode) {
    RouteCache& kept = m_route;
    kept.routed = false;
    const auto& nodes = m_routeNodes;
    // Reuse needs a route of the form start, insert node, one end of the start's edge. If the end
    // hangs on the start's own edge, the route may never pass such an end and is not kept.
    if (!kept.valid || nodes.size() < 3 || nodes[1] != inNode || (nodes[2] != from.a && nodes[2] != from.b)) return;
    kept.routed = true;
    kept.exit = nodes[2];
    kept.other = nodes[2] == from.a ? from.b : from.a;
    // The first two points change with each move of the start, so the tail begins at the exit
    // waypoint. For the route S, I, 4, 7, E it is 4, 7, E.
    kept.tail.assign(route.begin() + 2, route.end());
    // Leaves out the stretch from the insert node to the exit, which KeptRoute() measures anew
    // each time.
    kept.exitLength = PolylineLength(kept.tail.data(), kept.tail.data() + kept.tail.size());
    kept.otherLength = -1;  // worked out when first needed
}

// The kept route from this frame's start, when it is still a shortest one:
// the start's insert node moved along the same edge, and leaving the edge by
// the kept end is still shorter than by the other, by more than rounding.
// Empty otherwise.
std::vector<Vector3> NavigationGraphManager::KeptRoute(std::int32_t startNode, std::int32_t inNode, std::int32_t endNode) {
    RouteCache& kept = m_route;
    const std::vector<Vector3>& pos = m_graph.positions;
    const Vector3 in = pos[static_cast<std::size_t>(inNode)];
    if (kept.otherLength < 0) {
        // The way from the other end may cross the start's edge through the insert node. As that
        // node lies on the edge, the length is the same wherever it stands, so the value can be
        // kept while the start moves along the edge. No node list is passed, so m_routeNodes stays
        // as it was.
        const std::vector<Vector3> other = SearchFlat(kept.other, endNode, nullptr);
        // If the other end has no way to the end, infinity lets the kept exit win.
        kept.otherLength = other.empty() ? std::numeric_limits<float>::infinity()
                                         : PolylineLength(other.data(), other.data() + other.size());
    }
    const float byExit = Vector3::Distance(in, pos[static_cast<std::size_t>(kept.exit)]) + kept.exitLength;
    const float byOther = Vector3::Distance(in, pos[static_cast<std::size_t>(kept.other)]) + kept.otherLength;
    std::vector<Vector3> route;
    // A way of 10 by the exit is accepted only if the other exceeds 10.00101. The negated form
    // also rejects NaN, which sends the caller to a full search.
    if (!(byExit + 1e-4f * byExit + 1e-5f < byOther)) return route;
    route.reserve(kept.tail.size() + 2);
    route.push_back(pos[static_cast<std::size_t>(startNode)]);
    route.push_back(in);
    route.insert(route.end(), kept.tail.begin(), kept.tail.end());
    return route;
}

}  // namespace veyla::navigation
