#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;

namespace {

class TransformTest : public testing_support::EngineFixture {};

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
    child->transform()->SetLocalPosition({0, 0, 1});
    // Yaw 90° turns +Z into +X; scale 2 doubles it.
    ExpectNear(child->transform()->position(), {3, 0, 0});
    ExpectNear(child->transform()->forward(), {1, 0, 0});
    child->transform()->SetPosition({1, 0, 0});
    ExpectNear(child->transform()->localPosition(), {0, 0, 0});
    ExpectNear(parent->transform()->InverseTransformPoint({3, 0, 0}), {0, 0, 1});
}

TEST_F(TransformTest, SetParentKeepsWorldPoseOrLocalPose) {
    GameObject* parent = GameObject::Create("parent");
    parent->transform()->SetPosition({0, 5, 0});
    GameObject* a = GameObject::Create("a");
    a->transform()->SetPosition({1, 1, 1});
    a->transform()->SetParent(parent->transform());
    ExpectNear(a->transform()->position(), {1, 1, 1});
    ExpectNear(a->transform()->localPosition(), {1, -4, 1});
    GameObject* b = GameObject::Create("b");
    b->transform()->SetPosition({1, 1, 1});
    b->transform()->SetParent(parent->transform(), false);
    ExpectNear(b->transform()->position(), {1, 6, 1});
    EXPECT_EQ(parent->transform()->childCount(), 2);
    EXPECT_EQ(parent->transform()->GetChild(0), a->transform());
}

TEST_F(TransformTest, SiblingOrderAndCycleRefusal) {
    GameObject* root = GameObject::Create("root");
    GameObject* x = GameObject::Create("x", root->transform());
    GameObject* y = GameObject::Create("y", root->transform());
    y->transform()->SetAsFirstSibling();
    EXPECT_EQ(root->transform()->GetChild(0), y->transform());
    x->transform()->SetSiblingIndex(0);
    EXPECT_EQ(root->transform()->GetChild(0), x->transform());
    root->transform()->SetParent(x->transform());  // would make a cycle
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
    EXPECT_TRUE(a->activeSelf());
    EXPECT_FALSE(c->isActiveAndEnabled());
}

}  // namespace
