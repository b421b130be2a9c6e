#pragma once
// SearchGraph: the graph of one path search — nodes made for the search,
// their adjacency lists, the attachment of the start and the end to the
// closest edge, and the search itself.
//
// Entries keep the order in which nodes entered the graph; every directed
// edge (entry, neighbour) is listed entry by entry, neighbour by neighbour,
// and the attachment and the search walk them in that order.
//
// Attach(S, I) puts the insert node I on the point of the graph's edges
// closest to S (the first edge wins among equally close ones), splits that
// edge through I — also when the point is one of its ends — and connects S
// to I. It fails when the graph has no edge.
//
// Search(start, end) weighs each step by its length and estimates the rest
// by the straight-line distance to the end, so it returns the shortest route
// through the graph, from start to end both included (empty when the end
// cannot be reached). Among equally good candidates the node that entered
// the open list first is expanded first, and a node keeps the first parent
// that reached it unless a strictly cheaper one comes.
//
// The manager runs the same attachment and search on its own flat, kept
// form of the graph (navigation_graph_manager.h) and must agree with this
// one route for route (a route it keeps from the frame before is a
// shortest route too).
//
// Memory: nodes and their lists live in the memory resource given (a frame's
// monotonic buffer, for instance) and die with the graph. Thread rule: one
// thread at a time.

#include <deque>
#include <memory_resource>
#include <string>
#include <vector>

#include "platform/engine/math/vector3.h"
#include "veyla/navigation/node.h"

namespace veyla::navigation {

class SearchGraph {
  public:
    explicit SearchGraph(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    SearchGraph(const SearchGraph&) = delete;
    SearchGraph& operator=(const SearchGraph&) = delete;

    // A node that is not yet in the graph.
    Node* MakeNode(const engine::Vector3& position, std::string name);
    // Enters `node` into the graph with its current neighbours.
    void Enter(Node* node);
    const std::pmr::vector<Node*>& entries() const { return m_entries; }

    bool Attach(Node* searchNode, Node* insertNode);
    // Runs once per graph (the nodes keep the search's costs).
    std::vector<engine::Vector3> Search(Node* start, Node* end);

    // How many nodes the last search expanded.
    int expanded() const { return m_expanded; }

  private:
    std::pmr::memory_resource* m_memory;
    std::pmr::deque<Node> m_nodes;
    std::pmr::vector<Node*> m_entries;
    int m_expanded = 0;
};

}  // namespace veyla::navigation
