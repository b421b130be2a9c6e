#include "platform/ar/ar_pose_driver.h"

#include "platform/ar/ar_device.h"
#include "platform/ar/display_transform.h"
#include "platform/engine/screen.h"
#include "platform/engine/transform.h"

namespace platform::ar {

void ArPoseDriver::Update() {
    Apply();
}

// Again after the Updates, so the render shows the pose of this frame's
// picture whichever component advanced the tracker.
void ArPoseDriver::LateUpdate() {
    Apply();
}

void ArPoseDriver::Apply() {
    const auto device = ArDevice::Current();
    if (!device || device->run() != ArSessionRun::Running)
        return;
    device->Update();
    // The pose and the time of one and the same camera frame (the device's
    // frame can turn over between two reads).
    Pose pose;
    for (int tries = 0; tries < 3; ++tries) {
        const std::uint64_t frame = device->frameIndex();
        pose = device->cameraPose();
        m_frameTime = device->frameTimestamp();
        if (device->frameIndex() == frame)
            break;
    }
    m_applied = true;
    m_pose = pose;
    const float roll = DisplayTransform::RollDegrees(engine::Screen::orientation());
    transform()->SetLocalPosition(pose.position);
    transform()->SetLocalRotation(
        (pose.rotation * engine::Quaternion::AngleAxis(roll, engine::Vector3::forward))
            .normalized());
}

}  // namespace platform::ar
