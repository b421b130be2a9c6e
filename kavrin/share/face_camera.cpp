#include "kavrin/share/face_camera.h"

#include "platform/engine/math/quaternion.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/transform.h"

namespace kavrin {

void FaceCamera::LateUpdate() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    // A canvas shows its face towards -Z: point +Z away from the camera.
    engine::Vector3 away = transform()->position() - camera->transform()->position();
    if (away.sqrMagnitude() < 1e-8f) return;
    transform()->SetRotation(engine::Quaternion::LookRotation(away.normalized(), camera->transform()->up()));
}

}  // namespace kavrin
