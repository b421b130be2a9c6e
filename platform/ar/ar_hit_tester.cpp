/*
 * Casts rays against the planes the AR device has found and returns the hits nearest first. A
 * screen point becomes a world ray through the AR camera, the world ray is carried into session
 * space through the origin's pose, and the intersection runs there, in the space the device
 * reports its planes in. The hits then get their world poses from that same origin pose. Both
 * raycasts empty the caller's list first, so a false result leaves no old hits in it.
 */
#include "platform/ar/ar_hit_tester.h"

#include <algorithm>
#include <cmath>

#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_device.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace platform::ar {

using engine::Vector2;
using engine::Vector3;

namespace {

// The point is inside when it lies on the same side of each edge, so either winding works. For the
// square (0,0), (1,0), (1,1), (0,1) and the point (2,0.5), the first edge gives +0.5 and the
// second -1, so the answer is false.
bool InsideConvex(const std::vector<Vector2>& poly, const Vector2& p) {
    if (poly.size() < 3)
        return false;
    int sign = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vector2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        // A point on the edge's line is on neither side, so that edge does not decide; points on
        // the outline count as inside.
        if (std::abs(cross) < 1e-9f)
            continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

bool InsideBounds(const std::vector<Vector2>& poly, const Vector2& p) {
    if (poly.empty())
        return false;
    Vector2 lo = poly[0], hi = poly[0];
    for (const Vector2& q : poly) {
        lo = Vector2::Min(lo, q);
        hi = Vector2::Max(hi, q);
    }
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y;
}

}  // namespace

std::vector<ArHit> ArHitTester::Intersect(const std::vector<ArPlane>& planes, const Vector3& origin,
                                          const Vector3& direction, int types) {
    std::vector<ArHit> hits;
    const float len = direction.magnitude();
    if (!(len > 0))
        return hits;
    const Vector3 d = direction / len;
    for (const ArPlane& plane : planes) {
        const Vector3 n = plane.normal();
        const float denom = Vector3::Dot(d, n);
        if (denom > -1e-6f)
            continue;  // parallel, or meeting the plane's back
        // Distance along the unit ray: straight down from 1.5 above a level plane, -1.5 / -1 gives
        // 1.5. Zero or less means the plane is at or behind the start.
        const float t = Vector3::Dot(plane.pose.position - origin, n) / denom;
        if (!(t > 0))
            continue;
        const Vector3 p = origin + d * t;
        const Vector3 local = plane.pose.Inverse().TransformPoint(p);
        const Vector2 q(local.x, local.z);
        // A plane yields at most one hit, labelled with the tightest requested test it passes:
        // polygon, then bounding rectangle, then infinite plane.
        TrackableType kind = TrackableNone;
        if ((types & PlaneWithinPolygon) && InsideConvex(plane.boundary, q))
            kind = PlaneWithinPolygon;
        else if ((types & PlaneWithinBounds) && InsideBounds(plane.boundary, q))
            kind = PlaneWithinBounds;
        else if (types & PlaneWithinInfinity)
            kind = PlaneWithinInfinity;
        if (kind == TrackableNone)
            continue;
        ArHit hit;
        hit.sessionPose = {p, plane.pose.rotation};
        hit.pose = hit.sessionPose;
        hit.distance = t;
        hit.trackableId = plane.trackableId;
        hit.hitType = kind;
        hits.push_back(hit);
    }
    std::sort(hits.begin(), hits.end(),
              [](const ArHit& a, const ArHit& b) { return a.distance < b.distance; });
    return hits;
}

bool ArHitTester::Raycast(const engine::Ray& worldRay, std::vector<ArHit>& hits, int types) const {
    hits.clear();
    const auto device = ArDevice::Current();
    if (!device || device->run() != ArSessionRun::Running)
        return false;
    const auto* origin = GetComponent<ArSessionOrigin>();
    const Pose toWorld = origin ? origin->sessionToWorld() : Pose{};
    const Pose toSession = toWorld.Inverse();
    const Vector3 o = toSession.TransformPoint(worldRay.origin());
    // Directions are rotated but not translated. The poses carry no scale, so a distance measured
    // in session space also holds in the world.
    const Vector3 d = toSession.rotation * worldRay.direction();
    hits = Intersect(device->planes(), o, d, types);
    for (ArHit& h : hits)
        h.pose = toWorld * h.sessionPose;
    return !hits.empty();
}

bool ArHitTester::Raycast(const Vector2& screenPoint, std::vector<ArHit>& hits, int types) const {
    hits.clear();
    const auto* origin = GetComponent<ArSessionOrigin>();
    engine::Camera* camera = origin ? origin->camera() : nullptr;
    ArCameraManager* manager = camera ? camera->GetComponent<ArCameraManager>() : nullptr;
    // Without an origin on this object, or a manager on its camera, one found elsewhere in the
    // scene serves.
    if (!manager)
        manager = engine::FindObjectOfType<ArCameraManager>();
    if (!manager)
        return false;
    if (!camera)
        camera = manager->GetComponent<engine::Camera>();
    const DisplayTransform display = manager->displayTransform();
    // The ray through the screen point in the device camera's frame, turned
    // into the AR camera's (rolled by the screen's angle) and then the world.
    const Vector3 dev = display.ScreenRay(screenPoint);
    const engine::Quaternion unroll =
        engine::Quaternion::AngleAxis(-display.rollDegrees(), Vector3::forward);
    const engine::Transform* t = camera ? camera->transform() : manager->transform();
    const Vector3 dir = t->rotation() * (unroll * dev);
    return Raycast(engine::Ray(t->position(), dir), hits, types);
}

}  // namespace platform::ar
