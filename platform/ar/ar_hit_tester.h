#pragma once
// ArHitTester: hit tests against the planes the AR tracker found — from a
// screen point through the AR camera, or along a ray in engine world space.
// Put it on the ArSessionOrigin's object.
//
// A hit is where the ray meets a plane from the side the plane faces, in
// front of the ray's start; `types` says which hits count: inside the
// plane's boundary polygon (PlaneWithinPolygon), inside the box around it
// (PlaneWithinBounds) or anywhere on its infinite extension
// (PlaneWithinInfinity). Each plane gives at most one hit, of the narrowest
// kind asked for that it satisfies; hits come nearest first. A hit's pose is
// the hit point with the plane's rotation (+Y along the normal), in engine
// world space (through the ArSessionOrigin on this object, if any) and in
// session space.
//
// The screen point is in pixels of the AR camera's target (or screen),
// origin bottom-left. The AR camera is the ArSessionOrigin's camera, else
// the first ArCameraManager's in the scene.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/engine/component.h"
#include "platform/engine/math/ray.h"
#include "platform/engine/math/vector2.h"

namespace platform::ar {

struct ArHit {
    Pose pose;           // engine world space
    Pose sessionPose;    // session space
    float distance = 0;  // from the ray's start, metres
    TrackableId trackableId = 0;
    TrackableType hitType = TrackableNone;
};

class ArHitTester : public engine::Component {
  public:
    bool Raycast(const engine::Vector2& screenPoint, std::vector<ArHit>& hits,
                 int types = PlaneWithinPolygon) const;
    bool Raycast(const engine::Ray& worldRay, std::vector<ArHit>& hits,
                 int types = PlaneWithinPolygon) const;

    // Hits of a session-space ray against planes (the core of both).
    static std::vector<ArHit> Intersect(const std::vector<ArPlane>& planes,
                                        const engine::Vector3& origin,
                                        const engine::Vector3& direction, int types);
};

}  // namespace platform::ar
