/*
 * Keeps the process-wide tables that lead from a map handle to the space to move, and moves that
 * space. Registering creates or reuses one container per transform, counts it up and files the
 * map's offset and pointer under the handle. Unregistering reverses this and drops the container
 * with its last count. A pose update goes the other way, from container to transform, and does
 * nothing once the container has left the list. The component itself adds the single-instance
 * claim and pose conversions relative to its transform.
 */
#include "veyla/ar/ar_space.h"

#include <algorithm>

#include "platform/engine/statics.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/single_instance.h"

namespace veyla {

using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;

namespace {

// Grouped in one struct so that a single assignment empties all the tables together.
struct Registries {
    std::map<std::int64_t, SpacePtr> transformToSpace;
    std::vector<RegisteredSpace> spaceToTransform;
    std::map<std::int32_t, MapOffset> mapHandleToOffset;
    std::map<std::int32_t, engine::Ref<ARMap>> mapHandleToMap;
};

Registries& Get() {
    static Registries registries;
    // Initialised once, so the reset is registered a single time, on first use. It assigns new
    // contents to the same object, so references to the tables stay valid while their entries
    // vanish.
    static const bool registered = engine::Statics::Register("ARSpace registries", [] {
        Registries& r = Get();
        r = Registries{};
    });
    (void)registered;
    return registries;
}

constexpr const char* kTypeWord = "ARSpace";

Pose PoseOf(const Matrix4x4& m) { return Pose{m.GetPosition(), m.rotation()}; }

}  // namespace

ARSpace* ARSpace::Instance() { return SceneInstance<ARSpace>::Get(kTypeWord); }

std::map<std::int64_t, SpacePtr>& ARSpace::transformToSpace() { return Get().transformToSpace; }
std::vector<RegisteredSpace>& ARSpace::spaceToTransform() { return Get().spaceToTransform; }
std::map<std::int32_t, MapOffset>& ARSpace::mapHandleToOffset() { return Get().mapHandleToOffset; }
std::map<std::int32_t, engine::Ref<ARMap>>& ARSpace::mapHandleToMap() { return Get().mapHandleToMap; }

void ARSpace::RegisterSpace(engine::Transform* tr, std::int32_t mapHandle, ARMap* map) {
    RegisterSpace(tr, mapHandle, map, Vector3(0, 0, 0), Quaternion::identity, Vector3(1, 1, 1));
}

void ARSpace::RegisterSpace(engine::Transform* tr, std::int32_t mapHandle, ARMap* map,
                            const Vector3& offsetPosition, const Quaternion& offsetRotation,
                            const Vector3& offsetScale) {
    if (tr == nullptr) return;
    Registries& r = Get();
    // Indexing adds an empty slot for a transform seen for the first time; the next line fills it
    // through this reference.
    SpacePtr& container = r.transformToSpace[tr->GetInstanceID()];
    if (!container) container = std::make_shared<SpaceContainer>();
    // Containers are matched by pointer identity. A known one only has its transform refreshed, so
    // the list keeps one entry per container in registration order.
    auto entry = std::find_if(r.spaceToTransform.begin(), r.spaceToTransform.end(),
                              [&](const RegisteredSpace& s) { return s.space == container; });
    if (entry == r.spaceToTransform.end()) {
        r.spaceToTransform.push_back(RegisteredSpace{container, engine::Ref<engine::Transform>(tr)});
    } else {
        entry->transform = engine::Ref<engine::Transform>(tr);
    }
    container->mapCount += 1;
    r.mapHandleToOffset[mapHandle] = MapOffset{offsetPosition, offsetRotation, offsetScale, container};
    r.mapHandleToMap[mapHandle] = engine::Ref<ARMap>(map);
}

void ARSpace::UnregisterSpace(engine::Transform* tr, std::int32_t mapHandle) {
    if (tr == nullptr) return;
    Registries& r = Get();
    auto it = r.transformToSpace.find(tr->GetInstanceID());
    // Leaves before the handle tables are touched, so a transform without a space cannot remove
    // another space's entry.
    if (it == r.transformToSpace.end()) return;
    // Copied, not referenced: erasing the slot below would otherwise take away the pointer that
    // the list search and the count still use.
    SpacePtr container = it->second;
    // Tested before the decrement, so 1 means that the last registration is leaving.
    if (container->mapCount == 1) {
        r.transformToSpace.erase(it);
        std::erase_if(r.spaceToTransform,
                      [&](const RegisteredSpace& s) { return s.space == container; });
    }
    container->mapCount -= 1;
    r.mapHandleToOffset.erase(mapHandle);
    r.mapHandleToMap.erase(mapHandle);
}

// Null has two causes: the container is no longer listed, or it is listed but its transform has
// been destroyed.
engine::Transform* ARSpace::TransformOf(const SpaceContainer* space) {
    for (const RegisteredSpace& s : Get().spaceToTransform) {
        if (s.space.get() == space) return s.transform.get();
    }
    return nullptr;
}

void ARSpace::UpdateSpace(const SpacePtr& space, const Vector3& pos, const Quaternion& rot) {
    if (engine::Transform* tr = TransformOf(space.get())) tr->SetPositionAndRotation(pos, rot);
}

// Multiplies the camera pose by the inverse of the space's pose, with unit scale so that a scaled
// space does not stretch distances. With the space at (0, 0, 5) turned 90° about y, a camera at
// (0, 0, 4) comes out at (1, 0, 0).
Pose ARSpace::ToCloudSpace(const Vector3& camPos, const Quaternion& camRot) const {
    const Matrix4x4 space = Matrix4x4::TRS(transform()->position(), transform()->rotation(), Vector3::one);
    return PoseOf(space.inverse() * Matrix4x4::TRS(camPos, camRot, Vector3::one));
}

Pose ARSpace::FromCloudSpace(const Vector3& camPos, const Quaternion& camRot) const {
    const Matrix4x4 space = Matrix4x4::TRS(transform()->position(), transform()->rotation(), Vector3::one);
    return PoseOf(Matrix4x4::TRS(camPos, camRot, Vector3::one) * space.inverse());
}

void ARSpace::Awake() {
    // A refused component is destroyed at once, so nothing of it may be touched after a failed
    // claim.
    if (!SceneInstance<ARSpace>::Claim(this, kTypeWord)) return;
    // Taken once on waking; later moves of the space do not change it.
    m_InitialOffset = Matrix4x4::TRS(transform()->position(), transform()->rotation(), Vector3::one);
}

// Gives the single-instance slot back, so a later ARSpace can claim it.
void ARSpace::OnDestroy() { SceneInstance<ARSpace>::Release(this); }

}  // namespace veyla
