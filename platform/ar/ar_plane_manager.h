#pragma once
// ArPlaneManager: the planes the AR tracker has found, and an event when
// they change. Put it on the ArSessionOrigin's object.
//
// Planes are in session space (ar_types.h); ToWorld turns a plane's pose
// into engine world space through the ArSessionOrigin on this object (none:
// the same). `planesChanged` is raised from Update when planes were added,
// updated or removed since the last frame, with the planes of each kind.
// `requestedDetectionMode` chooses which planes the tracker looks for.
//
// Thread rule: main thread only.

#include <optional>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"

namespace platform::ar {

struct ArPlanesChangedEventArgs {
    std::vector<ArPlane> added;
    std::vector<ArPlane> updated;
    std::vector<ArPlane> removed;
};

class ArPlaneManager : public engine::Component {
  public:
    const std::vector<ArPlane>& trackables() const { return m_planes; }
    int trackablesCount() const { return static_cast<int>(m_planes.size()); }
    std::optional<ArPlane> GetPlane(TrackableId id) const;

    PlaneDetectionMode requestedDetectionMode() const { return m_mode; }
    void SetRequestedDetectionMode(PlaneDetectionMode mode);

    Pose ToWorld(const Pose& sessionPose) const;

    engine::Signal<const ArPlanesChangedEventArgs&> planesChanged;

    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

  private:
    std::vector<ArPlane> m_planes;
    std::uint64_t m_version = ~0ull;
    PlaneDetectionMode m_mode = PlaneDetectionMode::Both;
};

}  // namespace platform::ar
