/*
 * Builds a graph of nodes and finds the shortest route through it with A*. Nodes are made and
 * entered with their neighbour lists, Attach then joins a free point to the closest edge, and
 * Search runs over the result. The nodes themselves carry the costs, parents and the open and
 * closed marks, and nothing here resets them. The order of the entries and neighbour lists decides
 * between equal candidates, so changing it can change the route.
 */
#include "veyla/navigation/search_graph.h"

#include <algorithm>
#include <limits>
#include <queue>

namespace veyla::navigation {
namespace {

using engine::Vector3;

void RemoveFirst(std::pmr::vector<Node*>& list, const Node* node) {
    auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) list.erase(it);
}

// The point of segment AB closest to S, with the ends taking over outside it.
Vector3 ClosestOnSegment(const Vector3& a, const Vector3& b, const Vector3& s) {
    // t is the place of S along AB as a fraction: A (0,0,0), B (4,0,0) and S (1,2,0) give 4/16 =
    // 0.25 and the point (1,0,0). When A and B coincide, 0/0 makes t NaN, both range tests fail
    // and the last line returns B, which is the same point.
    const Vector3 d = b - a;
    const float t = Vector3::Dot(s - a, d) / Vector3::Dot(d, d);
    if (t >= 0.0f && t <= 1.0f) return a + t * d;
    return (a - s).sqrMagnitude() < (b - s).sqrMagnitude() ? a : b;
}

// An open-list candidate: the node's cost when it was queued, and the order
// in which the node first entered the open list (the scan order of the list).
struct Candidate {
    float f, h;
    std::uint64_t order;
    float g;
    Node* node;
};
struct Later {
    bool operator()(const Candidate& a, const Candidate& b) const {
        // std::priority_queue hands out its greatest element, so the comparison is turned round:
        // the lowest f comes out first, then the lowest h, then the lowest order.
        if (a.f != b.f) return a.f > b.f;
        if (a.h != b.h) return a.h > b.h;
        return a.order > b.order;
    }
};

}  // namespace

SearchGraph::SearchGraph(std::pmr::memory_resource* memory)
    : m_memory(memory), m_nodes(memory), m_entries(memory) {}

Node* SearchGraph::MakeNode(const Vector3& position, std::string name) {
    // A deque does not move its elements when it grows at the end, so the pointers handed out stay
    // valid.
    return &m_nodes.emplace_back(position, std::move(name), m_memory);
}

void SearchGraph::Enter(Node* node) { m_entries.push_back(node); }

bool SearchGraph::Attach(Node* s, Node* i) {
    float best = std::numeric_limits<float>::infinity();
    Node* a = nullptr;
    Node* b = nullptr;
    Vector3 at;
    for (Node* entry : m_entries) {
        for (Node* neighbour : entry->neighbours) {
            const Vector3 p = ClosestOnSegment(entry->position, neighbour->position, s->position);
            const float d = (p - s->position).sqrMagnitude();
            if (d < best) {
                best = d;
                a = entry;
                b = neighbour;
                at = p;
            }
        }
    }
    if (a == nullptr) return false;
    i->position = at;
    i->neighbours.push_back(a);
    i->neighbours.push_back(b);
    a->neighbours.push_back(i);
    b->neighbours.push_back(i);
    // The direct edge goes, so the way from a to b now leads through I. For a one-way edge, b does
    // not list a and its list stays as it is.
    RemoveFirst(a->neighbours, b);
    RemoveFirst(b->neighbours, a);
    i->neighbours.push_back(s);
    s->neighbours.push_back(i);
    Enter(i);
    Enter(s);
    return true;
}

std::vector<Vector3> SearchGraph::Search(Node* start, Node* end) {
    m_expanded = 0;
    std::vector<Vector3> path;
    if (start == nullptr || end == nullptr) return path;
    start->HCost = Vector3::Distance(start->position, end->position);
    std::pmr::vector<Candidate> heapStore(m_memory);
    heapStore.reserve(64);
    std::priority_queue<Candidate, std::pmr::vector<Candidate>, Later> open(Later{}, std::move(heapStore));
    std::uint64_t nextOrder = 0;
    start->openOrder = static_cast<std::int64_t>(nextOrder++);
    start->inOpen = true;
    open.push({start->FCost(), start->HCost, static_cast<std::uint64_t>(start->openOrder), start->GCost, start});
    while (!open.empty()) {
        const Candidate top = open.top();
        open.pop();
        Node* current = top.node;
        // A node whose cost changed after it was queued has a newer entry.
        if (current->closed || top.g != current->GCost) continue;
        current->closed = true;
        current->inOpen = false;
        ++m_expanded;
        if (current == end) {
            // The walk stops at start without reading its Parent; when start and end are the same
            // node the path is that single point.
            for (Node* n = end; n != nullptr; n = n == start ? nullptr : n->Parent) path.push_back(n->position);
            std::reverse(path.begin(), path.end());
            return path;
        }
        for (Node* neighbour : current->neighbours) {
            // The straight-line estimate falls by no more than the length of a step, so, rounding
            // aside, a closed node already has its lowest cost.
            if (neighbour->closed) continue;
            neighbour->Cost = Vector3::Distance(current->position, neighbour->position);
            const float cost = current->GCost + neighbour->Cost;
            if (cost < neighbour->GCost || !neighbour->inOpen) {
                neighbour->GCost = cost;
                neighbour->Parent = current;
                if (!neighbour->inOpen) {
                    neighbour->inOpen = true;
                    if (neighbour->openOrder < 0) {
                        neighbour->openOrder = static_cast<std::int64_t>(nextOrder++);
                        neighbour->HCost = Vector3::Distance(neighbour->position, end->position);
                    }
                }
                // A queued entry cannot be changed, so a cheaper cost is pushed beside it. A node
                // queued with g 7 and then reached with 5 has two entries: the one with 5 comes
                // out first and closes the node, the other is skipped.
                open.push({neighbour->FCost(), neighbour->HCost, static_cast<std::uint64_t>(neighbour->openOrder),
                           neighbour->GCost, neighbour});
            }
        }
    }
    return path;
}

}  // namespace veyla::navigation
