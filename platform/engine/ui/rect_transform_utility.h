#pragma once
// RectTransformUtility: conversions between screen points and UI rectangles.
//
// Screen points are pixels with the origin at the bottom-left. `camera` is
// the camera through which the rectangle is seen: null for elements of an
// overlay canvas (whose world x, y are screen pixels), the canvas's camera
// for camera-rendered and world-space canvases. A screen point becomes a ray
// (from the camera, or straight along +Z for null) that meets the
// rectangle's plane; the conversions fail when the ray runs parallel to the
// plane or meets it behind its start. So rotated, scaled and tilted
// rectangles convert exactly.
//
// Thread rule: main thread only.

#include "platform/engine/math/ray.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

class Camera;
class RectTransform;

class RectTransformUtility {
public:
    // The point of `rect`'s local space (relative to its pivot) under
    // `screenPoint`. False (and `local` unchanged) when the ray misses the
    // rectangle's plane.
    static bool ScreenPointToLocalPointInRectangle(RectTransform* rect, const Vector2& screenPoint,
                                                   const Camera* camera, Vector2* local);
    // The world point of `rect`'s plane under `screenPoint`.
    static bool ScreenPointToWorldPointInRectangle(RectTransform* rect, const Vector2& screenPoint,
                                                   const Camera* camera, Vector3* world);
    // Whether `screenPoint` lies inside `rect` (min edges in, max edges out).
    static bool RectangleContainsScreenPoint(RectTransform* rect, const Vector2& screenPoint,
                                             const Camera* camera = nullptr);

    static Ray ScreenPointToRay(const Camera* camera, const Vector2& screenPoint);
    // The screen point of a world point (x, y of the world point for null).
    static Vector2 WorldToScreenPoint(const Camera* camera, const Vector3& world);
};

}  // namespace engine
