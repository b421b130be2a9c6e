#pragma once
// Waypoint: one vertex of a shop's navigation graph, on a content object
// with a collider.
//
// `neighbours` are its connections; a connection is stored on both ends.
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

class Waypoint : public engine::Component {
  public:
    std::vector<engine::Ref<Waypoint>> neighbours;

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
};

}  // namespace veyla::navigation
