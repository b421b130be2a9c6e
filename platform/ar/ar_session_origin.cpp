/*
 * Expresses the origin's transform, or that of a camera's parent, as a pose of position and
 * rotation, leaving scale out. A camera set explicitly wins over the search among the children.
 */
#include "platform/ar/ar_session_origin.h"

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace platform::ar {

engine::Camera* ArSessionOrigin::camera() const {
    if (m_camera)
        return m_camera.get();
    return GetComponentInChildren<engine::Camera>();
}

Pose ArSessionOrigin::sessionToWorld() const {
    return {transform()->position(), transform()->rotation()};
}

Pose ArSessionOrigin::SessionToWorldOf(const engine::Camera* camera) {
    if (!camera || !camera->transform()->parent())
        return {};
    // The camera's own local pose is left out, as that is its place within session space.
    const engine::Transform* parent = camera->transform()->parent();
    return {parent->position(), parent->rotation()};
}

}  // namespace platform::ar
