/*
 * Runs the content components in the engine fixture, moving time on with Step and RunFor. The
 * cases cover the staggered show and its restart, the scale animation, the active-state toggle and
 * the reaction to tracking changes. Show times are collected in the fixture's shown list, and
 * tracking states come from a local variable, so no AR session is needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/content/ar_content.h"
#include "veyla/content/ar_object.h"
#include "veyla/content/ar_object_utilities.h"
#include "veyla/content/toggle_ar_objects.h"

namespace veyla::content {
namespace {

using engine::GameObject;
using testing_support::HasLogOfType;

class ARObjectsTest : public testing_support::EngineFixture {
  protected:
    // Three registered objects that note when they were shown.
    void MakeObjects() {
        for (int i = 0; i < 3; ++i) {
            auto* object = GameObject::Create("Object" + std::to_string(i))->AddComponent<ARObject>();
            // Added before Start runs, so the note is taken ahead of the EnableObject callback
            // that Start appends.
            object->onShowObject.push_back([this, i] { shown.emplace_back(i, engine::Time::time()); });
        }
        // Lets the Start methods run; they register the objects and, with startAsActive false,
        // deactivate them.
        Step();
        ASSERT_EQ(ARObjectsManager::arObjects().size(), 3u);
    }
    std::vector<std::pair<int, double>> shown;
};

TEST_F(ARObjectsTest, ShowingGoesObjectByObjectAndRestartsWhenCalledAgain) {
    MakeObjects();
    GameObject* host = GameObject::Create("Buttons");
    auto* toggle = host->AddComponent<ToggleARObjects>();
    const double t0 = engine::Time::time();
    toggle->Toggle();  // shows, 0.1 s apart
    EXPECT_TRUE(toggle->isActive);
    RunFor(0.5, 0.01);
    ASSERT_EQ(shown.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].first, i);
        // The tolerance is one 0.01 s step and a little more, because a wait can only end on a
        // frame.
        EXPECT_NEAR(shown[i].second - t0, 0.1 * i, 0.011);
        // Shown objects are active again (they hid when they started).
        EXPECT_TRUE(ARObjectsManager::arObjects()[i]->gameObject()->activeSelf());
    }

    shown.clear();
    ARObjectsManager::ShowObjects(*toggle, 0.1f);
    RunFor(0.15, 0.01);
    ARObjectsManager::ShowObjects(*toggle, 0.1f);
    RunFor(0.5, 0.01);
    std::vector<int> order;
    for (auto [i, at] : shown) order.push_back(i);
    // The first run shows objects 0 and 1, at about 0 and 0.1 s, and is replaced at 0.15 s before
    // object 2 is due at 0.2 s. The second run then shows all three.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 1, 2}));

    // Hiding hides every object; EnableObjects does nothing while active.
    toggle->Toggle();
    EXPECT_FALSE(toggle->isActive);
    for (const auto& o : ARObjectsManager::arObjects()) EXPECT_FALSE(o->gameObject()->activeSelf());
    toggle->DisableObjects();  // already hidden: no routine
    shown.clear();
    toggle->EnableObjects();
    toggle->EnableObjects();
    RunFor(0.5, 0.01);
    // Exactly three entries mean the second EnableObjects did not restart the show, which would
    // have noted object 0 twice.
    EXPECT_EQ(shown.size(), 3u);

    // Destroying the object runs ARObject::OnDestroy, which takes it out of the registry.
    engine::DestroyImmediate(ARObjectsManager::arObjects()[0]->gameObject());
    EXPECT_EQ(ARObjectsManager::arObjects().size(), 2u);
}

TEST_F(ARObjectsTest, ScalingUpGrowsFromNothingAndScalingDownHides) {
    GameObject* go = GameObject::Create("Box");
    go->transform()->SetLocalScale({2, 2, 2});
    auto* utilities = go->AddComponent<ARObjectUtilities>();
    EXPECT_EQ(utilities->scale_1, engine::Vector3(2, 2, 2));
    utilities->ScaleUpObject(1.0f);  // active: nothing to do
    go->SetActive(false);
    utilities->ScaleUpObject(1.0f);
    EXPECT_TRUE(go->activeSelf());
    RunFor(0.5, 0.1);
    const float mid = go->transform()->localScale().x;
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 2.0f);
    // The expected value is about 1.62. One 0.1 s frame early or late gives about 1.52 or 1.72,
    // both within 0.2.
    EXPECT_NEAR(mid, 2.0f * std::pow(0.5f, 0.3f), 0.2f);
    // Brings the total to 1.2 s, past the 1 s duration, so the scale must now be exact and not
    // merely close.
    RunFor(0.7, 0.1);
    EXPECT_EQ(go->transform()->localScale(), engine::Vector3(2, 2, 2));
    utilities->ScaleDownObject(0.5f);
    RunFor(0.7, 0.1);
    EXPECT_FALSE(go->activeSelf());
    // The hidden object has its full scale back, ready for the next time it is enabled.
    EXPECT_EQ(go->transform()->localScale(), engine::Vector3(2, 2, 2));

    GameObject* copy = utilities->SpawnObject(std::make_shared<engine::Template>("t/Copy", [](GameObject&) {}));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform()->position(), go->transform()->position());
}

TEST_F(ARObjectsTest, ToggleActiveStateSetsItsObject) {
    GameObject* off = GameObject::Create("Off");
    off->AddComponent<ToggleActiveState>()->initialState = InitialState::setFalse;
    GameObject* same = GameObject::Create("Same");
    auto* toggle = same->AddComponent<ToggleActiveState>();
    // Only the first toggle was given an initial state, so Same is expected to stay active after
    // starting.
    Step();
    EXPECT_FALSE(off->activeSelf());
    EXPECT_TRUE(same->activeSelf());
    toggle->ToggleState();
    EXPECT_FALSE(same->activeSelf());
    toggle->SetTrue();
    EXPECT_TRUE(same->activeSelf());
    toggle->SetFalse();
    EXPECT_FALSE(same->activeSelf());
}

TEST_F(ARObjectsTest, ContentHidesWhileTrackingIsPaused) {
    // No manager exists yet, so the lookup must return null and log the error.
    EXPECT_EQ(ARContentManager::Instance(), nullptr);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "No ARContentManager instance found. Ensure one exists in the scene."));
    using State = platform::ar::HandsetArTrackingState;
    State state = State::Tracking;
    GameObject* notice = GameObject::Create("TrackingLost");
    auto* manager = GameObject::Create("Manager")->AddComponent<ARContentManager>();
    manager->m_TrackingLostNotification = engine::Ref<GameObject>(notice);
    // Captured by reference, so assigning to state below is what the manager sees in its next
    // Update.
    manager->trackingStateSource = [&state] { return state; };
    GameObject::Create("Second")->AddComponent<ARContentManager>();
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "There must be only one ARContentManager object in a scene."));

    GameObject* shelf = GameObject::Create("Shelf");
    shelf->AddComponent<ARContent>()->m_StartAsActive = true;
    GameObject* hidden = GameObject::Create("Hidden");
    hidden->AddComponent<ARContent>();
    Step();
    EXPECT_FALSE(notice->activeSelf());
    EXPECT_TRUE(shelf->activeSelf());
    // Tracking equals the manager's initial state, so no ShowContent runs and the object stays as
    // m_StartAsActive left it.
    EXPECT_FALSE(hidden->activeSelf());
    ASSERT_EQ(manager->m_ARContentList.size(), 2u);

    state = State::Paused;
    Step();
    EXPECT_FALSE(shelf->activeSelf());
    EXPECT_TRUE(notice->activeSelf());
    // Stopped must leave both the content and the notice as Paused set them.
    state = State::Stopped;
    Step();
    EXPECT_FALSE(shelf->activeSelf());
    EXPECT_TRUE(notice->activeSelf());
    state = State::Tracking;
    Step();
    EXPECT_TRUE(shelf->activeSelf());
    // This object began inactive, yet ShowContent activates every registered object without
    // looking at m_StartAsActive.
    EXPECT_TRUE(hidden->activeSelf());
    EXPECT_FALSE(notice->activeSelf());
}

}  // namespace
}  // namespace veyla::content
