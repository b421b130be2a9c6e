#pragma once
// Node: a vertex of one SearchGraph. Nodes are made for one search (the
// waypoints plus the search's own start, end and insert nodes) and live
// only as long as that search.
//
// `neighbours` is the node's adjacency list in the search graph (the graph
// keeps no other list). `Cost` is the cost of stepping onto the node from the
// node being expanded, `GCost` the cost of the best route found so far from
// the start, `HCost` the estimate from the node to the end.
//
// Thread rule: plain data of one search.

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "platform/engine/math/vector3.h"

namespace veyla::navigation {

struct Node {
    explicit Node(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : neighbours(memory) {}
    Node(engine::Vector3 position_, std::string name, std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : position(position_), neighbours(memory), nodeName(std::move(name)) {}

    engine::Vector3 position;
    std::pmr::vector<Node*> neighbours;
    std::string nodeName;
    float HCost = 0;
    float GCost = 0;
    float Cost = 0;
    Node* Parent = nullptr;

    float FCost() const { return GCost + HCost; }

    // The search's own bookkeeping: when the node first entered the open
    // list (-1: never), whether it is there now, whether it is closed.
    std::int64_t openOrder = -1;
    bool inOpen = false;
    bool closed = false;
};

}  // namespace veyla::navigation
