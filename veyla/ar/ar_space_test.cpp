/*
 * Checks the space registries and the single-instance rule without loading any map. Most tests
 * register bare transforms with null maps, since the tables need only a transform and a handle,
 * and then read the tables directly. Others create the component itself to check which instance
 * wins and how a camera pose is converted into the space's frame. The fixture is expected to start
 * each test with empty tables, so exact sizes can be compared.
 */
#include "veyla/ar/ar_space.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace veyla {
namespace {

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;
using testing_support::HasLog;

class ARSpaceTest : public testing_support::EngineFixture {};

TEST_F(ARSpaceTest, OneInstancePerScene) {
    EXPECT_EQ(ARSpace::Instance(), nullptr);
    EXPECT_THAT(logs(), HasLog("No ARSpace instance found. Ensure one exists in the scene."));

    GameObject* a = GameObject::Create("A");
    // The pose is set before the component is added, because adding it to a live object wakes it
    // at once and records the initial offset.
    a->transform()->SetPosition({1, 2, 3});
    a->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    ARSpace* first = a->AddComponent<ARSpace>();
    GameObject* b = GameObject::Create("B");
    b->AddComponent<ARSpace>();

    EXPECT_THAT(logs(), HasLog("There must be only one ARSpace object in a scene."));
    // The refused component is gone as soon as AddComponent returns, while its object B stays.
    EXPECT_EQ(b->GetComponent<ARSpace>(), nullptr);
    EXPECT_EQ(ARSpace::Instance(), first);
    const engine::Matrix4x4 expected =
        engine::Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), Vector3::one);
    EXPECT_EQ(first->initialOffset(), expected);

    // Once the first is gone, a new one may take its place.
    engine::DestroyImmediate(a);
    GameObject* c = GameObject::Create("C");
    EXPECT_NE(c->AddComponent<ARSpace>(), nullptr);
    EXPECT_EQ(ARSpace::Instance(), c->GetComponent<ARSpace>());
}

TEST_F(ARSpaceTest, SpaceLivesWhileMapsAreRegisteredOnIt) {
    engine::Transform* tr = GameObject::Create("Space")->transform();
    ARSpace::RegisterSpace(tr, 3, nullptr, {1, 0, 0}, Quaternion::Euler(0, 45, 0), {2, 2, 2});
    // The short overload files an identity offset, so its scale is one, not zero.
    ARSpace::RegisterSpace(tr, 7, nullptr);

    ASSERT_EQ(ARSpace::spaceToTransform().size(), 1u);
    const SpacePtr space = ARSpace::transformToSpace().at(tr->GetInstanceID());
    EXPECT_EQ(space->mapCount, 2);
    EXPECT_EQ(ARSpace::TransformOf(space.get()), tr);
    const MapOffset& offset = ARSpace::mapHandleToOffset().at(3);
    EXPECT_EQ(offset.position, Vector3(1, 0, 0));
    EXPECT_EQ(offset.scale, Vector3(2, 2, 2));
    EXPECT_EQ(offset.space, space);
    EXPECT_EQ(ARSpace::mapHandleToOffset().at(7).scale, Vector3::one);

    // One of two registrations leaves: the count drops to 1, handle 3 is forgotten and the space
    // stays listed.
    ARSpace::UnregisterSpace(tr, 3);
    EXPECT_EQ(space->mapCount, 1);
    EXPECT_EQ(ARSpace::spaceToTransform().size(), 1u);
    EXPECT_EQ(ARSpace::mapHandleToOffset().count(3), 0u);

    // The last registration takes the container out of the transform table and the list, and its
    // handle out of the other two.
    ARSpace::UnregisterSpace(tr, 7);
    EXPECT_TRUE(ARSpace::spaceToTransform().empty());
    EXPECT_TRUE(ARSpace::transformToSpace().empty());
    EXPECT_TRUE(ARSpace::mapHandleToOffset().empty());
    EXPECT_TRUE(ARSpace::mapHandleToMap().empty());

    // A dropped container no longer moves anything.
    tr->SetPosition({0, 0, 0});
    // The local pointer keeps the container itself alive, but it is no longer listed, so no
    // transform is found and the position stays at zero.
    ARSpace::UpdateSpace(space, {5, 5, 5}, Quaternion::identity);
    EXPECT_EQ(tr->position(), Vector3(0, 0, 0));
}

TEST_F(ARSpaceTest, UnregisteringAnUnknownTransformTouchesNothing) {
    engine::Transform* tr = GameObject::Create("Space")->transform();
    engine::Transform* other = GameObject::Create("Other")->transform();
    ARSpace::RegisterSpace(tr, 5, nullptr);
    // The handle exists but belongs to a different transform. The lookup by transform fails first,
    // so neither the entry nor the count changes.
    ARSpace::UnregisterSpace(other, 5);
    EXPECT_EQ(ARSpace::mapHandleToOffset().count(5), 1u);
    EXPECT_EQ(ARSpace::transformToSpace().at(tr->GetInstanceID())->mapCount, 1);
}

TEST_F(ARSpaceTest, RegisteringAHandleAgainReplacesItsOffset) {
    engine::Transform* a = GameObject::Create("A")->transform();
    engine::Transform* b = GameObject::Create("B")->transform();
    ARSpace::RegisterSpace(a, 1, nullptr);
    // Two transforms make two containers, while handle 1 has a single entry that now names the
    // second one.
    ARSpace::RegisterSpace(b, 1, nullptr, {0, 3, 0}, Quaternion::identity, Vector3::one);
    EXPECT_EQ(ARSpace::spaceToTransform().size(), 2u);
    EXPECT_EQ(ARSpace::mapHandleToOffset().at(1).space, ARSpace::transformToSpace().at(b->GetInstanceID()));
}

TEST_F(ARSpaceTest, UpdateSpaceMovesTheRegisteredTransform) {
    GameObject* parent = GameObject::Create("Parent");
    // The offset parent tells world from local coordinates: a world position of (1, 2, 3) needs a
    // local one of (-9, 2, 3), so writing the local position by mistake would fail.
    parent->transform()->SetPosition({10, 0, 0});
    engine::Transform* tr = GameObject::Create("Space", parent->transform())->transform();
    // Handle 0 is a valid key; only negative handles stand for no map.
    ARSpace::RegisterSpace(tr, 0, nullptr);
    const Quaternion q = Quaternion::Euler(0, 30, 0);
    ARSpace::UpdateSpace(ARSpace::mapHandleToOffset().at(0).space, {1, 2, 3}, q);
    EXPECT_EQ(tr->position(), Vector3(1, 2, 3));
    // Compared by angle with a small tolerance, since rotations pass through floating-point
    // products and need not match bit for bit.
    EXPECT_LT(Quaternion::Angle(tr->rotation(), q), 0.01f);
}

TEST_F(ARSpaceTest, CloudSpaceConversions) {
    GameObject* go = GameObject::Create("Space");
    ARSpace* space = go->AddComponent<ARSpace>();
    // Moved after creation on purpose: the conversions must use the current pose, not the one
    // recorded on waking.
    go->transform()->SetPositionAndRotation({0, 0, 5}, Quaternion::Euler(0, 90, 0));

    // A camera at the space's origin, turned like it, sits at the identity of
    // the space's own frame.
    const Pose local = space->ToCloudSpace({0, 0, 5}, Quaternion::Euler(0, 90, 0));
    // The camera pose equals the space's pose, so multiplying by the inverse cancels both the 5
    // along z and the turn.
    EXPECT_EQ(local.position, Vector3(0, 0, 0));
    EXPECT_LT(Quaternion::Angle(local.rotation, Quaternion::identity), 0.01f);

    // One metre to the space's right (world −z after the 90° turn).
    const Pose right = space->ToCloudSpace({0, 0, 4}, Quaternion::identity);
    EXPECT_EQ(right.position, Vector3(1, 0, 0));

    const Pose back = space->FromCloudSpace({1, 0, 0}, Quaternion::identity);
    const engine::Matrix4x4 expected = engine::Matrix4x4::Translate({1, 0, 0}) *
                                       engine::Matrix4x4::TRS({0, 0, 5}, Quaternion::Euler(0, 90, 0), Vector3::one).inverse();
    EXPECT_EQ(back.position, expected.GetPosition());
}

}  // namespace
}  // namespace veyla
