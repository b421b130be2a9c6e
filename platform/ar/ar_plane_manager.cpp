/*
 * Keeps a copy of the device's plane list and tells listeners what changed in it. Update advances
 * the device, compares version numbers and, only on a new version, sorts the planes by id into
 * added, updated and removed. The detection mode is held in m_mode, handed to the device on
 * enabling and replaced there by None on disabling.
 */
#include "platform/ar/ar_plane_manager.h"

#include <map>

#include "platform/ar/ar_device.h"
#include "platform/ar/ar_session_origin.h"

namespace platform::ar {

namespace {

bool SamePlane(const ArPlane& a, const ArPlane& b) {
    return a.pose.position == b.pose.position && a.size.x == b.size.x && a.size.y == b.size.y &&
           a.trackingState == b.trackingState;
}

}  // namespace

std::optional<ArPlane> ArPlaneManager::GetPlane(TrackableId id) const {
    for (const ArPlane& p : m_planes) {
        if (p.trackableId == id)
            return p;
    }
    return std::nullopt;
}

void ArPlaneManager::SetRequestedDetectionMode(PlaneDetectionMode mode) {
    // Stored even while disabled or without a device; OnEnable passes it on.
    m_mode = mode;
    if (const auto device = ArDevice::Current(); device && isActiveAndEnabled())
        device->SetPlaneDetectionMode(mode);
}

Pose ArPlaneManager::ToWorld(const Pose& sessionPose) const {
    const auto* origin = GetComponent<ArSessionOrigin>();
    return origin ? origin->ToWorld(sessionPose) : sessionPose;
}

void ArPlaneManager::OnEnable() {
    if (const auto device = ArDevice::Current())
        device->SetPlaneDetectionMode(m_mode);
}

void ArPlaneManager::OnDisable() {
    if (const auto device = ArDevice::Current())
        device->SetPlaneDetectionMode(PlaneDetectionMode::None);
}

void ArPlaneManager::Update() {
    const auto device = ArDevice::Current();
    if (!device)
        return;
    device->Update();
    if (device->planesVersion() == m_version)
        return;
    m_version = device->planesVersion();
    const std::vector<ArPlane>& now = device->planes();
    std::map<TrackableId, const ArPlane*> before;
    for (const ArPlane& p : m_planes)
        before[p.trackableId] = &p;
    ArPlanesChangedEventArgs args;
    for (const ArPlane& p : now) {
        const auto it = before.find(p.trackableId);
        if (it == before.end()) {
            args.added.push_back(p);
        } else {
            if (!SamePlane(*it->second, p))
                args.updated.push_back(p);
            // Matched ids are struck out, so what the map still holds after the loop is the
            // removed planes. With 1 and 2 held and 2 and 3 reported, 3 is added and 1 removed.
            before.erase(it);
        }
    }
    for (const auto& [id, p] : before)
        args.removed.push_back(*p);
    // The map points into m_planes, so args.removed must be filled before this assignment.
    // Emitting after it lets handlers see the new list in trackables().
    m_planes = now;
    if (!args.added.empty() || !args.updated.empty() || !args.removed.empty())
        planesChanged.Emit(args);
}

}  // namespace platform::ar
