#pragma once
// Pose: a rigid placement (position and rotation) in the engine frame
// (metres, left-handed, Y up). A camera pose places the camera, which looks
// along its +Z with +Y up.
//
// `a * b` applies b first, then a: (worldFromA * aFromB) = worldFromB.
// A plain value type.

#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"

namespace platform::sim {

struct Pose {
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation{0, 0, 0, 1};

    engine::Vector3 TransformPoint(const engine::Vector3& p) const {
        return rotation * p + position;
    }
    engine::Vector3 TransformDirection(const engine::Vector3& d) const { return rotation * d; }
    engine::Vector3 InverseTransformPoint(const engine::Vector3& p) const {
        return engine::Quaternion::Inverse(rotation) * (p - position);
    }
    Pose Inverse() const {
        const engine::Quaternion inv = engine::Quaternion::Inverse(rotation);
        return {inv * -position, inv};
    }
    engine::Matrix4x4 Matrix() const {
        return engine::Matrix4x4::TRS(position, rotation, engine::Vector3::one);
    }
    engine::Vector3 forward() const { return rotation * engine::Vector3::forward; }
    engine::Vector3 up() const { return rotation * engine::Vector3::up; }
    engine::Vector3 right() const { return rotation * engine::Vector3::right; }

    static Pose LookAt(const engine::Vector3& from, const engine::Vector3& to,
                       const engine::Vector3& up = engine::Vector3::up) {
        return {from, engine::Quaternion::LookRotation(to - from, up)};
    }
};

inline Pose operator*(const Pose& a, const Pose& b) {
    return {a.rotation * b.position + a.position, (a.rotation * b.rotation).normalized()};
}

}  // namespace platform::sim
