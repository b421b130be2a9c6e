/*
 * Runs the scene helpers in a small live scene, stepping the engine's clock by hand. Expected
 * scales and directions are worked out again from the formulas, with the camera set up in SetUp.
 * The machine test goes through the whole chain: a simulated touch, the tap subscription, the
 * animation player and its clip events. Log lines and object state show the outcome.
 */
#include "veyla/content/scene_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/scene.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace veyla::content {
namespace {

using engine::GameObject;
using engine::Vector3;
using testing_support::HasLog;

class SceneHelpersTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        GameObject* cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        camera = cam->AddComponent<engine::Camera>();
        // An aspect other than 1 gives the backdrop different x and z scales, so mixing them up
        // would fail the test.
        camera->SetAspect(2.0f);
        camera->transform()->SetPosition({0, 1, -4});
    }
    engine::Camera* camera = nullptr;
};

TEST_F(SceneHelpersTest, MarkersFaceTheCameraPulseAndGo) {
    GameObject* sign = GameObject::Create("Sign");
    sign->transform()->SetPosition({3, 1, 0});
    sign->AddComponent<LookAtMainCamera>();
    Step();
    // From (3, 1, 0) to (0, 1, −4) is (−3, 0, −4), of length 5, so the direction is (−0.6, 0,
    // −0.8).
    const Vector3 toCamera = (camera->transform()->position() - sign->transform()->position()).normalized();
    EXPECT_NEAR(Vector3::Dot(sign->transform()->forward(), toCamera), 1.0f, 1e-4f);

    GameObject* point = GameObject::Create("Point");
    point->AddComponent<ShowPoint>();
    // Half of the default one-second life, so the marker is still there, at a scale of about 0.74.
    Step(0.5);
    EXPECT_NEAR(point->transform()->localScale().x, std::abs(std::sin(0.5f) * 0.5f) + 0.5f, 1e-5f);
    // Only the Ref may be used after the run: it turns false when the object is destroyed, while
    // `point` is left dangling.
    engine::Ref<GameObject> ref(point);
    // Brings t from 0.5 to about 1.1, past `value`.
    RunFor(0.6, 0.1);
    EXPECT_FALSE(ref);
}

TEST_F(SceneHelpersTest, APlaneFillsTheViewAtTheFarPlane) {
    camera->SetFarClipPlane(50.0f);
    GameObject* plane = GameObject::Create("Backdrop");
    plane->AddComponent<PlaneFitScreen>();
    Step();
    // The far plane of 50 less the 0.1 that PlaneFitScreen keeps in front of it.
    const float d = 49.9f;
    EXPECT_NEAR((plane->transform()->position() - (camera->transform()->position() + camera->transform()->forward() * d)).magnitude(), 0.0f, 1e-3f);
    // 30 is half the camera's 60° field of view. This gives s of about 5.76, and twice that for x
    // at aspect 2.
    const float s = d * std::tan(30.0f * engine::Mathf::Deg2Rad) * 2.0f / 10.0f;
    EXPECT_NEAR(plane->transform()->localScale().x, 2.0f * s, 1e-3f);
    EXPECT_NEAR(plane->transform()->localScale().z, s, 1e-3f);
    // The plane's normal (its up axis) looks back at the camera.
    EXPECT_NEAR(Vector3::Dot(plane->transform()->up(), -camera->transform()->forward()), 1.0f, 1e-3f);
}

TEST_F(SceneHelpersTest, AMachinesAnimationDrivesItsButtonsAndATapStartsIt) {
    GameObject* tool = GameObject::Create("Tool");
    tool->AddComponent<ToolComponent>();
    GameObject* mech = GameObject::Create("Mech", tool->transform());
    auto* player = mech->AddComponent<engine::AnimationPlayer>();
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->name = "Run";
    clip->length = 0.5f;
    clip->events = {{0.0f, "OnPlayStart"}, {0.5f, "OnPlayEnd"}};
    player->AddClip(clip);
    // Off at first, so the events below can only come from the tap having enabled it.
    player->SetEnabled(false);
    auto* play = mech->AddComponent<PlayMech>();
    GameObject* button = GameObject::Create("PlayBtn");
    GameObject* text = GameObject::Create("Text");
    text->SetActive(false);
    play->playBtn = engine::Ref<GameObject>(button);
    play->text = engine::Ref<GameObject>(text);
    Step();
    EXPECT_EQ(play->m_animation.get(), player);

    // Down and up at the same point, 0.05 s apart, make a simple tap.
    engine::InputSimulator::TouchDown(0, {100, 100});
    Step(0.05);
    engine::InputSimulator::TouchUp(0, engine::Vector2(100, 100));
    Step(0.05);
    RunFor(0.2);
    // Here the clip has started but not reached its end: the event at 0 has hidden the button,
    // while the one at 0.5 is still to come.
    EXPECT_TRUE(player->enabled());
    EXPECT_THAT(logs(), HasLog("start"));
    EXPECT_FALSE(button->activeSelf());
    // Longer than the 0.5 s clip, so its end event must have fired.
    RunFor(0.6);
    EXPECT_THAT(logs(), HasLog("end"));
    EXPECT_TRUE(text->activeSelf());
}

TEST_F(SceneHelpersTest, MenuButtonsLoadScenes) {
    // The scene's builder leaves an object named "Loaded" as proof that it ran.
    engine::SceneManager::RegisterScene("NavigationScene", [](engine::Scene&) { GameObject::Create("Loaded"); });
    auto* menu = GameObject::Create("Menu")->AddComponent<LoadExamples>();
    menu->LoadExample("NavigationScene");
    Step();
    EXPECT_NE(GameObject::Find("Loaded"), nullptr);
    // Makes a new menu, so the check does not depend on the first one outliving the scene change.
    GameObject::Create("Menu")->AddComponent<LoadExamples>()->LoadExample("Nowhere");
    EXPECT_THAT(logs(), HasLog("LoadExamples: no scene named Nowhere"));
}

}  // namespace
}  // namespace veyla::content
