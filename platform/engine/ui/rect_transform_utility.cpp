/*
 * Turns a screen point into a ray, finds where it meets a rectangle's plane and re-expresses the
 * hit in the rectangle's local space. The containment test asks for the local point, which asks
 * for the world point, and a failure there comes back up as false. Layout is brought up to date
 * once, in that innermost step, before any pose is read.
 */
#include "platform/engine/ui/rect_transform_utility.h"

#include <cmath>

#include "platform/engine/render/camera.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

namespace {
// Overlay rays start this far in front of the screen plane, so that elements
// pushed a little towards the viewer (negative z) are still met.
constexpr float kOverlayRayStart = -1000.0f;
}  // namespace

Ray RectTransformUtility::ScreenPointToRay(const Camera* camera, const Vector2& screenPoint) {
    if (camera) return camera->ScreenPointToRay(screenPoint);
    return Ray(Vector3(screenPoint.x, screenPoint.y, kOverlayRayStart), Vector3::forward);
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* camera, const Vector3& world) {
    if (camera) return Vector2(camera->WorldToScreenPoint(world));
    return Vector2(world);
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(RectTransform* rect,
                                                              const Vector2& screenPoint,
                                                              const Camera* camera,
                                                              Vector3* world) {
    if (!rect) return false;
    rect->SyncLayout();
    const Ray ray = ScreenPointToRay(camera, screenPoint);
    // Either facing would do, since the normal's sign cancels in t. For the overlay point (80,
    // 350) and an unrotated plane at z = 0, denom is -1 and the numerator -1000, so t is 1000 and
    // the hit is (80, 350, 0).
    const Vector3 normal = rect->rotation() * Vector3::back;
    const Vector3 origin = rect->position();
    const float denom = Vector3::Dot(ray.direction(), normal);
    // A ray almost parallel to the plane would divide by nearly zero.
    if (std::fabs(denom) < 1e-8f) return false;
    const float t = Vector3::Dot(origin - ray.origin(), normal) / denom;
    if (t < 0.0f) return false;
    *world = ray.GetPoint(t);
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(RectTransform* rect,
                                                              const Vector2& screenPoint,
                                                              const Camera* camera,
                                                              Vector2* local) {
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, &world)) return false;
    *local = Vector2(rect->InverseTransformPoint(world));
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(RectTransform* rect,
                                                        const Vector2& screenPoint,
                                                        const Camera* camera) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, &local)) return false;
    // Both values are relative to the pivot: a 100 × 50 rect with pivot (0, 0) holds (25, 10) but
    // not (25, -10).
    return rect->rect().Contains(local);
}

}  // namespace engine
