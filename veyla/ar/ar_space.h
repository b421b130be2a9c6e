#pragma once
// ARSpace: the scene transform whose children are laid out in map
// coordinates (point clouds, AR content, waypoints). Localization moves the
// space so that its children line up with the camera's view of the world.
//
// It also keeps the process-wide registries that tie maps to spaces:
//   transformToSpace   transform   → SpaceContainer
//   spaceToTransform   container   → transform (in registration order)
//   mapHandleToOffset  map handle  → MapOffset (the map's pose under its space)
//   mapHandleToMap     map handle  → ARMap
// A map-handle key is a native map handle (0 or more) or a service map id
// (more than 0). A space stays registered while at least one map is
// registered on it. The localizers look results up here to find which space
// to move and with which offset (localizer_base.h).
//
// Single instance: the first ARSpace created is `Instance()`; a second one
// logs "There must be only one ARSpace object in a scene." and destroys
// itself at once.
//
// Ownership: containers are shared by the registries and the offsets that
// name them; transforms and maps are held by Ref and never owned. The
// registries are emptied between tests (engine statics).
// Thread rule: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"
#include "veyla/ar/localizer_pose.h"
#include "veyla/ar/pose_filter.h"

namespace veyla {

class ARMap;

struct SpaceContainer {
    int mapCount = 0;
    // The smoothed pose that is applied to the space.
    engine::Vector3 targetPosition{0, 0, 0};
    engine::Quaternion targetRotation{0, 0, 0, 1};
    PoseFilter filter;
};

using SpacePtr = std::shared_ptr<SpaceContainer>;

// A map's local pose and scale under its space.
struct MapOffset {
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation{0, 0, 0, 1};
    engine::Vector3 scale{1, 1, 1};
    SpacePtr space;
};

struct RegisteredSpace {
    SpacePtr space;
    engine::Ref<engine::Transform> transform;
};

class ARSpace : public engine::Component {
  public:
    // The shared instance, or null after logging that there is none.
    static ARSpace* Instance();

    // Registries (see the file comment). transformToSpace is keyed by the
    // transform's instance id, so a destroyed transform's memory can never
    // alias a new one.
    static std::map<std::int64_t, SpacePtr>& transformToSpace();
    static std::vector<RegisteredSpace>& spaceToTransform();
    static std::map<std::int32_t, MapOffset>& mapHandleToOffset();
    static std::map<std::int32_t, engine::Ref<ARMap>>& mapHandleToMap();

    // Registers `map` under `mapHandle` on the space of `tr` (made on first
    // use), replacing any earlier entry of that handle. Each call counts one
    // more map on the space. A null `tr` is ignored.
    static void RegisterSpace(engine::Transform* tr, std::int32_t mapHandle, ARMap* map,
                              const engine::Vector3& offsetPosition,
                              const engine::Quaternion& offsetRotation,
                              const engine::Vector3& offsetScale);
    static void RegisterSpace(engine::Transform* tr, std::int32_t mapHandle, ARMap* map);
    // Counts one map less on the space of `tr` (dropping the space at zero)
    // and forgets `mapHandle`. Nothing when `tr` has no space.
    static void UnregisterSpace(engine::Transform* tr, std::int32_t mapHandle);
    // Moves the space's transform to (pos, rot) in world space; nothing when
    // the container is no longer registered or its transform is gone.
    static void UpdateSpace(const SpacePtr& space, const engine::Vector3& pos,
                            const engine::Quaternion& rot);
    // The registered transform of a container, or null.
    static engine::Transform* TransformOf(const SpaceContainer* space);

    // The transform recorded when the space was created.
    const engine::Matrix4x4& initialOffset() const { return m_InitialOffset; }

    // A session-space camera pose expressed in the space's own frame, and
    // the reverse composition; both use the space's current world pose.
    Pose ToCloudSpace(const engine::Vector3& camPos, const engine::Quaternion& camRot) const;
    Pose FromCloudSpace(const engine::Vector3& camPos, const engine::Quaternion& camRot) const;

    void Awake() override;
    void OnDestroy() override;

  private:
    engine::Matrix4x4 m_InitialOffset;
};

}  // namespace veyla
