#pragma once
// Waypoint: one vertex of a shop's navigation graph, on a content object
// with a collider.
//
// `neighbours` are its connections; a connection is stored on both ends.
// Every change to a neighbour list, and every registration or removal with a
// manager, bumps Waypoint::changeCount(), which tells the manager's cached
// search graph that the connections changed.
// `position()` is the centre of the collider's world bounds (the object's
// position when it has no collider).
//
// When it starts it registers with the scene's NavigationGraphManager and
// leaves it when destroyed. Connecting by touch: a press on the waypoint
// logs "pointer down"; when the press is released, a ray from the main
// camera through the release point that hits another waypoint's collider
// connects the two (each is added to the other's neighbours unless there).
//
// Thread rule: main thread only.

#include <cstdint>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/physics/collider.h"
#include "veyla/navigation/scene_pointer.h"

namespace veyla::navigation {

class Waypoint;

// A waypoint's neighbours: read like a vector, changed only through the
// calls below, each of which counts as a change of the graph.
class NeighbourList {
  public:
    using value_type = engine::Ref<Waypoint>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }
    std::size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }
    const value_type& operator[](std::size_t i) const { return m_list[i]; }

    void push_back(value_type w);
    void emplace_back(Waypoint* w);
    const_iterator erase(const_iterator at);
    void clear();

  private:
    std::vector<value_type> m_list;
};

class Waypoint : public engine::Component {
  public:
    NeighbourList neighbours;

    // Bumped by every change of connections or registration, of any waypoint.
    static std::uint64_t changeCount() { return s_changes; }
    static void NoteChange() { ++s_changes; }

    engine::Vector3 position() const;

    // Adds each to the other's neighbours unless already there.
    static void Connect(Waypoint& a, Waypoint& b);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    friend class NavigationGraphManager;
    PressTracker m_press;
    // The collider whose bounds place the waypoint (looked up again when it
    // goes, so one added later is found).
    mutable engine::Ref<engine::Collider> m_collider;
    // The node index of this waypoint in the search being built, valid while
    // m_searchRound is the manager's current round.
    std::int32_t m_searchIndex = -1;
    std::uint64_t m_searchRound = 0;
    // Registered with this manager (so that registering twice costs nothing).
    std::int64_t m_registeredWith = -1;  // the manager's instance id
    static inline std::uint64_t s_changes = 0;
};

}  // namespace veyla::navigation
