/*
 * Checks ray queries against real box and sphere colliders on live game objects. Each test places
 * its shapes through the fixture's helpers, casts rays and compares distance, point, normal or
 * object with values worked out by hand. The last test changes one condition at a time, so that
 * each miss has a single cause.
 */
#include "platform/engine/physics/physics.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/physics/box_collider.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"

namespace engine {
namespace {

class PhysicsTest : public testing_support::EngineFixture {
protected:
    // The size is the full edge length, so the default box reaches 0.5 to each side of its
    // position.
    BoxCollider* Box(const char* name, const Vector3& position, const Vector3& size = Vector3::one) {
        auto* go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        auto* box = go->AddComponent<BoxCollider>();
        box->SetSize(size);
        return box;
    }
    SphereCollider* Sphere(const char* name, const Vector3& position, float radius) {
        auto* go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        auto* s = go->AddComponent<SphereCollider>();
        s->SetRadius(radius);
        return s;
    }
};

// Compares by the distance between the two points, so one tolerance covers all three axes
// together. A failure is reported without ending the test.
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
    EXPECT_LT(Vector3::Distance(a, b), tol) << a.ToString(5) << " vs " << b.ToString(5);
}

TEST_F(PhysicsTest, RaycastReportsTheNearestHitWithPointNormalAndObject) {
    // The farther shape is created first, so a query that simply took the first collider in the
    // list would fail here.
    Sphere("far sphere", Vector3(0, 0, 10), 1.0f);
    BoxCollider* box = Box("near box", Vector3(0, 0, 5), Vector3(2, 2, 2));

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), hit));
    EXPECT_EQ(hit.collider(), box);
    EXPECT_EQ(hit.transform(), box->transform());
    EXPECT_EQ(hit.gameObject()->name(), "near box");
    // The box is 2 deep around z = 5, so its front face lies at 5 - 1 = 4.
    EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
    ExpectNear(hit.point, Vector3(0, 0, 4));
    ExpectNear(hit.normal, Vector3(0, 0, -1));

    // From the other side the sphere is nearer; its normal points back at us.
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 20), Vector3(0, 0, -3), hit));
    EXPECT_EQ(hit.gameObject()->name(), "far sphere");
    // The sphere's near side is at z = 11, and 20 - 11 = 9. The direction passed in has length 3,
    // which shows that the distance is in world units and not in multiples of that vector.
    EXPECT_NEAR(hit.distance, 9.0f, 1e-5f);
    ExpectNear(hit.normal, Vector3(0, 0, 1));

    // A ray off the sphere's centre: it enters where x² + z² = r².
    ASSERT_TRUE(Physics::Raycast(Vector3(0.6f, 0, 20), Vector3(0, 0, -1), hit));
    // With x = 0.6 and r = 1, z is sqrt(1 - 0.36) = 0.8 in front of the centre; the same two
    // numbers form the unit normal.
    EXPECT_NEAR(hit.point.z, 10.0f + 0.8f, 1e-4f);
    ExpectNear(hit.normal, Vector3(0.6f, 0, 0.8f));
}

TEST_F(PhysicsTest, BoxesFollowTheirObjectsRotationAndScale) {
    // A unit box turned 45° about Y and scaled 2: its front is z = |x| − √2.
    BoxCollider* box = Box("diamond", Vector3(0, 0, 0));
    box->transform()->SetRotation(Quaternion::Euler(0, 45, 0));
    box->transform()->SetLocalScale(Vector3(2, 2, 2));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3(0.2f, 0, -5), Vector3::forward), hit));
    // At x = 0.2 the front lies at z = 0.2 - 1.4142 = -1.2142, so the ray from z = -5 travels
    // about 3.7858.
    EXPECT_NEAR(hit.distance, 5.0f - (std::sqrt(2.0f) - 0.2f), 1e-4f);
    // For positive x the face is x - z = √2, whose outward normal points to +X and -Z.
    ExpectNear(hit.normal, Vector3(1, 0, -1).normalized());
    // Half the diagonal of the 2 by 2 footprint. The turned corners reach this far along X and Z,
    // while the height stays 2.
    const float h = std::sqrt(2.0f);
    EXPECT_TRUE(box->bounds() == Bounds(Vector3::zero, Vector3(2 * h, 2, 2 * h)))
        << box->bounds().ToString(4);

    // Non-uniform scale and an offset centre.
    BoxCollider* slab = Box("slab", Vector3(0, 10, 0));
    slab->transform()->SetLocalScale(Vector3(4, 1, 1));
    slab->SetCenter(Vector3(0.5f, 0, 0));  // world centre x = 2, half width 2
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3(10, 10, 0), Vector3::left), hit));
    // The right face is at x = 2 + 2 = 4, six units from the origin at x = 10.
    EXPECT_NEAR(hit.distance, 6.0f, 1e-4f);
    ExpectNear(hit.normal, Vector3::right);
}

TEST_F(PhysicsTest, SpheresUseTheLargestScale) {
    SphereCollider* s = Sphere("ball", Vector3(0, 0, 0), 0.5f);
    s->transform()->SetLocalScale(Vector3(1, 3, 2));
    // The largest scale, 3, applies to the whole sphere: 0.5 × 3 = 1.5. The smaller scales on X
    // and Z do not flatten it, so the bounds are a cube of edge 3.
    EXPECT_NEAR(s->worldRadius(), 1.5f, 1e-6f);
    EXPECT_TRUE(s->bounds() == Bounds(Vector3::zero, Vector3(3, 3, 3)));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3(0, 0, -5), Vector3::forward), hit));
    EXPECT_NEAR(hit.distance, 3.5f, 1e-5f);
}

TEST_F(PhysicsTest, RaycastAllReturnsEveryHitNearestFirst) {
    // Created out of order on purpose of the check: the entry distances are 5.5 for b, 2.5 for a
    // and 8.5 for c. The box named aside spans x from 4.5 to 5.5 and never meets the ray.
    Box("b", Vector3(0, 0, 6));
    Sphere("a", Vector3(0, 0, 3), 0.5f);
    Box("c", Vector3(0, 0, 9));
    Box("aside", Vector3(5, 0, 5));
    auto hits = Physics::RaycastAll(Ray(Vector3::zero, Vector3::forward));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].gameObject()->name(), "a");
    EXPECT_EQ(hits[1].gameObject()->name(), "b");
    EXPECT_EQ(hits[2].gameObject()->name(), "c");
    EXPECT_NEAR(hits[2].distance, 8.5f, 1e-5f);

    // The limit applies to the entry point: b counts because it is entered at 5.5, although it
    // extends to 6.5, and c at 8.5 is dropped.
    EXPECT_EQ(Physics::RaycastAll(Ray(Vector3::zero, Vector3::forward), 6.0f).size(), 2u);
}

TEST_F(PhysicsTest, WhatRaysDoNotHit) {
    BoxCollider* box = Box("box", Vector3(0, 0, 5));
    RaycastHit hit;
    const Ray ray(Vector3::zero, Vector3::forward);
    // Proves that the plain ray does hit, so the misses below come from the condition changed in
    // each line.
    ASSERT_TRUE(Physics::Raycast(ray, hit));

    // The front face is at 4.5, just past the limit.
    EXPECT_FALSE(Physics::Raycast(ray, hit, 4.0f)) << "beyond maxDistance";
    EXPECT_FALSE(Physics::Raycast(Ray(Vector3(0, 0, 10), Vector3::forward), hit)) << "behind the origin";
    EXPECT_FALSE(Physics::Raycast(Ray(Vector3(0, 0, 5), Vector3::forward), hit)) << "starts inside";
    EXPECT_FALSE(Physics::Raycast(Vector3::zero, Vector3::zero, hit)) << "zero direction";

    box->gameObject()->SetLayer(8);
    EXPECT_FALSE(Physics::Raycast(ray, hit, Mathf::Infinity, ~(1 << 8))) << "layer masked out";
    EXPECT_TRUE(Physics::Raycast(ray, hit, Mathf::Infinity, 1 << 8));
    box->gameObject()->SetLayer(2);
    EXPECT_FALSE(Physics::Raycast(ray, hit)) << "Ignore Raycast layer is not in the default mask";
    EXPECT_TRUE(Physics::Raycast(ray, hit, Mathf::Infinity, Physics::AllLayers));
    // Back to a layer in the default mask; otherwise the next misses would be caused by the layer
    // and prove nothing about the enabled and active flags.
    box->gameObject()->SetLayer(0);

    box->SetEnabled(false);
    EXPECT_FALSE(Physics::Raycast(ray, hit)) << "disabled collider";
    box->SetEnabled(true);
    box->gameObject()->SetActive(false);
    EXPECT_FALSE(Physics::Raycast(ray, hit)) << "inactive object";
    box->gameObject()->SetActive(true);
    // Fills hit from the live collider again, so the null results below can only come from the
    // destruction.
    ASSERT_TRUE(Physics::Raycast(ray, hit));

    // A hit outlives its collider without dangling.
    DestroyImmediate(box->gameObject());
    EXPECT_EQ(hit.collider(), nullptr);
    EXPECT_EQ(hit.transform(), nullptr);
    EXPECT_FALSE(Physics::Raycast(ray, hit));
}

}  // namespace
}  // namespace engine
