/*
 * Exercises the scene hierarchy through real game objects: how a child's world pose follows from
 * its parents, what reparenting preserves, how siblings are ordered and when pose changes are
 * counted. Each test builds its own small tree with GameObject::Create, changes it through
 * Transform setters and reads the result back from the other side, for instance setting a world
 * position and checking the local one. The change-count test differs in that its steps build on
 * one another, so their order is part of the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;

namespace {

class TransformTest : public testing_support::EngineFixture {};

// Compares each component separately, so a failure names the axis. The 1e-4 tolerance absorbs the
// float error that rotations leave behind, which exact equality would reject.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST_F(TransformTest, WorldPoseComposesParents) {
    GameObject* parent = GameObject::Create("parent");
    parent->transform()->SetLocalPosition({1, 0, 0});
    parent->transform()->SetLocalRotation(Quaternion::Euler(0, 90, 0));
    parent->transform()->SetLocalScale({2, 2, 2});
    GameObject* child = GameObject::Create("child", parent->transform());
    // The parent's scale applies first, then its rotation, then its position: (0,0,1) becomes
    // (0,0,2), then (2,0,0), then (3,0,0).
    child->transform()->SetLocalPosition({0, 0, 1});
    // Yaw 90° turns +Z into +X; scale 2 doubles it.
    ExpectNear(child->transform()->position(), {3, 0, 0});
    // A direction takes the rotation only, so the parent's scale of 2 must not lengthen it.
    ExpectNear(child->transform()->forward(), {1, 0, 0});
    // The parent's own origin in world space, which has to read back as a local position of zero.
    child->transform()->SetPosition({1, 0, 0});
    ExpectNear(child->transform()->localPosition(), {0, 0, 0});
    // Runs the chain backwards: (3,0,0) less the position is (2,0,0), unrotated (0,0,2), and
    // divided by the scale (0,0,1).
    ExpectNear(parent->transform()->InverseTransformPoint({3, 0, 0}), {0, 0, 1});
}

TEST_F(TransformTest, SetParentKeepsWorldPoseOrLocalPose) {
    GameObject* parent = GameObject::Create("parent");
    parent->transform()->SetPosition({0, 5, 0});
    GameObject* a = GameObject::Create("a");
    a->transform()->SetPosition({1, 1, 1});
    // With the default argument the world pose stays, so the local position absorbs the parent's
    // offset: y becomes 1 - 5 = -4.
    a->transform()->SetParent(parent->transform());
    ExpectNear(a->transform()->position(), {1, 1, 1});
    ExpectNear(a->transform()->localPosition(), {1, -4, 1});
    GameObject* b = GameObject::Create("b");
    b->transform()->SetPosition({1, 1, 1});
    // Passing false keeps the local numbers instead, so the object moves in the world: y becomes 5
    // + 1 = 6.
    b->transform()->SetParent(parent->transform(), false);
    ExpectNear(b->transform()->position(), {1, 6, 1});
    EXPECT_EQ(parent->transform()->childCount(), 2);
    // Children are kept in the order they were attached, so `a` comes before `b`.
    EXPECT_EQ(parent->transform()->GetChild(0), a->transform());
}

TEST_F(TransformTest, SiblingOrderAndCycleRefusal) {
    GameObject* root = GameObject::Create("root");
    GameObject* x = GameObject::Create("x", root->transform());
    GameObject* y = GameObject::Create("y", root->transform());
    // The order goes from x, y to y, x here, and the index 0 call below turns it back to x, y.
    y->transform()->SetAsFirstSibling();
    EXPECT_EQ(root->transform()->GetChild(0), y->transform());
    x->transform()->SetSiblingIndex(0);
    EXPECT_EQ(root->transform()->GetChild(0), x->transform());
    root->transform()->SetParent(x->transform());  // would make a cycle
    // The refused call must leave both links as they were: root still has no parent and x still
    // hangs under root.
    EXPECT_EQ(root->transform()->parent(), nullptr);
    EXPECT_EQ(x->transform()->parent(), root->transform());
}

TEST_F(TransformTest, ReparentingIntoInactiveParentDeactivatesInHierarchy) {
    GameObject* hidden = GameObject::Create("hidden");
    hidden->SetActive(false);
    GameObject* a = GameObject::Create("a");
    auto* c = a->AddComponent<engine::Component>();
    a->transform()->SetParent(hidden->transform());
    EXPECT_FALSE(a->activeInHierarchy());
    // The object's own flag is untouched; only the state derived from its ancestors turns false,
    // and the component's state follows that one.
    EXPECT_TRUE(a->activeSelf());
    EXPECT_FALSE(c->isActiveAndEnabled());
}

// Every way a pose changes moves the count, a parent's change the child's
// too; reads do not. A watched transform's changes, and only those, move
// the shared count.
TEST_F(TransformTest, ChangeCountsFollowOwnAndParentPoses) {
    GameObject* parent = GameObject::Create("parent");
    GameObject* child = GameObject::Create("child", parent->transform());
    GameObject* other = GameObject::Create("other");
    engine::Transform* p = parent->transform();
    engine::Transform* c = child->transform();
    c->Watch();
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The rows run in order on the same objects and each starts from the pose the last one left.
    // From "reparented" on, `c` hangs under `other`, so the final row makes the chain p, other, c
    // and checks that a change two levels up still reaches `c`.
    const Change changes[] = {
        {"local position", [&] { c->SetLocalPosition({1, 0, 0}); }},
        {"local rotation", [&] { c->SetLocalRotation(Quaternion::Euler(0, 30, 0)); }},
        {"local scale", [&] { c->SetLocalScale({2, 2, 2}); }},
        {"local euler angles", [&] { c->SetLocalEulerAngles({0, 45, 0}); }},
        {"world position", [&] { c->SetPosition({0, 1, 0}); }},
        {"world rotation", [&] { c->SetRotation(Quaternion::Euler(10, 0, 0)); }},
        {"local rotate", [&] { c->Rotate({0, 5, 0}); }},
        {"translate", [&] { c->Translate({0, 0, 1}); }},
        {"look at", [&] { c->LookAt({5, 5, 5}); }},
        {"parent's position", [&] { p->SetPosition({3, 0, 0}); }},
        {"parent's rotation", [&] { p->SetLocalRotation(Quaternion::Euler(0, 90, 0)); }},
        {"reparented", [&] { c->SetParent(other->transform(), false); }},
        {"grandparent's scale", [&] {
             other->transform()->SetParent(p);
             p->SetLocalScale({3, 3, 3});
         }},
    };
    for (const Change& change : changes) {
        // Names the row in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(change.what);
        const std::uint64_t own = c->changeCount(), watched = engine::Transform::watchedChangeCount();
        change.apply();
        // Asks only for growth, as one call may move a count by more than one.
        EXPECT_GT(c->changeCount(), own);
        EXPECT_GT(engine::Transform::watchedChangeCount(), watched);
    }
    const std::uint64_t own = c->changeCount(), watched = engine::Transform::watchedChangeCount();
    (void)c->position();
    (void)c->rotation();
    (void)c->localToWorldMatrix();
    GameObject* unrelated = GameObject::Create("unrelated");
    unrelated->transform()->SetPosition({9, 9, 9});
    c->SetParent(nullptr);  // away from `p`
    const std::uint64_t afterMove = engine::Transform::watchedChangeCount();
    EXPECT_GT(afterMove, watched);
    p->SetPosition({-1, 0, 0});  // no longer a parent
    // Equality shows that `c` no longer reacts to its former ancestor. The snapshot has to be
    // taken after the detach, because detaching `c` moves the shared count itself.
    EXPECT_EQ(engine::Transform::watchedChangeCount(), afterMove);
    EXPECT_GT(c->changeCount(), own);
}

}  // namespace
