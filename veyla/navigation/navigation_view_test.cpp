/*
 * Runs the navigation panel and the hub in a small scene with real waypoints, camera and target.
 * The fixture lays out the scene, a test starts navigation through the button or directly, and
 * Step advances the engine so that the panel reacts to what was moved or cut. Results are read
 * from the log, the active state of objects and the version of the ribbon's mesh, which tells a
 * rebuilt ribbon from one left alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/ar_space.h"
#include "veyla/navigation/navigation_graph_view.h"
#include "veyla/navigation/navigation_hub.h"
#include "veyla/navigation/waypoint.h"

namespace veyla::navigation {
namespace {

using engine::GameObject;
using engine::Vector3;
using testing_support::HasLog;
using testing_support::LogCount;

// One link, A to B along z, with the camera 3 m before A and the target just past B and 1 m to the
// side. A route therefore has to use the link, and removing it leaves the target unreachable.
class NavigationViewTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        GameObject* cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        cam->transform()->SetPosition({0, 1.5f, -3});
        cam->AddComponent<engine::Camera>();
        camera = cam->transform();
        space = GameObject::Create("ARSpace")->AddComponent<ARSpace>();
        a = MakeWaypoint("A", {0, 0, 0});
        b = MakeWaypoint("B", {0, 0, 6});
        Waypoint::Connect(*a, *b);
        // Target and waypoints are children of the AR space, so deactivating the space takes them
        // out of the scene as well.
        GameObject* t = GameObject::Create("Counter", space->transform());
        t->transform()->SetPosition({1, 0, 7});
        t->AddComponent<engine::SphereCollider>();
        target = t->AddComponent<NavigationTarget>();
    }
    Waypoint* MakeWaypoint(const char* name, Vector3 at) {
        GameObject* go = GameObject::Create(name, space->transform());
        go->transform()->SetPosition(at);
        go->AddComponent<engine::SphereCollider>()->SetRadius(0.25f);
        return go->AddComponent<Waypoint>();
    }
    // The template has to be registered before it is loaded, and the target set before the step in
    // which the panel starts. No hub exists in these tests to assign the target, so it is done by
    // hand here.
    NavigationGraphView* MakeView() {
        NavigationGraphView::RegisterTemplate();
        GameObject* panel = engine::Instantiate(engine::Resources::Load(NavigationGraphView::kTemplate));
        auto* view = panel->GetComponent<NavigationGraphView>();
        view->m_target = engine::Ref<NavigationTarget>(target);
        Step();
        return view;
    }
    engine::Transform* camera = nullptr;
    ARSpace* space = nullptr;
    Waypoint* a = nullptr;
    Waypoint* b = nullptr;
    NavigationTarget* target = nullptr;
};

TEST_F(NavigationViewTest, StartingFindsAPathAndDrawsTheRibbonEveryFrame) {
    NavigationGraphView* view = MakeView();
    ASSERT_TRUE(view->m_navigationPathObject);
    // Before navigation starts the path object exists but stays hidden, and only the start button
    // is offered.
    EXPECT_FALSE(view->m_navigationPathObject->activeSelf());
    EXPECT_EQ(view->m_arSpace.get(), space);
    EXPECT_FALSE(view->m_StopNavBtn->gameObject()->activeSelf());

    view->m_StartNavBtn->onClick().Invoke();
    EXPECT_TRUE(view->m_navigationPathObject->activeSelf());
    EXPECT_FALSE(view->m_StartNavBtn->gameObject()->activeSelf());
    EXPECT_TRUE(view->m_StopNavBtn->gameObject()->activeSelf());
    EXPECT_THAT(logs(), HasLog("Path to target founded!!"));
    ASSERT_EQ(view->lastPath().size(), 4u);  // start, on AB, at B, the target
    EXPECT_GT(view->m_navigationPath->mesh()->vertexCount(), 0);
    // Taken after the first ribbon, so that a higher version later can only come from another
    // change to the mesh.
    const std::uint64_t before = view->m_navigationPath->mesh()->version();

    // The ribbon follows the camera.
    camera->SetPosition({0, 1.5f, 1});
    Step();
    EXPECT_GT(view->m_navigationPath->mesh()->version(), before);
    EXPECT_EQ(view->m_navigationPath->pathWidth, view->m_pathWidth);

    view->m_StopNavBtn->onClick().Invoke();
    EXPECT_THAT(logs(), HasLog("Navigation stopped"));
    EXPECT_FALSE(view->m_navigationPathObject->activeSelf());
    EXPECT_TRUE(view->m_StartNavBtn->gameObject()->activeSelf());
    // Counted after stopping: an equal count one step later shows that the search no longer runs
    // each frame.
    const std::size_t found = LogCount(logs(), "Path to target founded!!");
    Step();
    EXPECT_EQ(LogCount(logs(), "Path to target founded!!"), found);
}

TEST_F(NavigationViewTest, CloserThanOneMetreToTheTargetHasArrived) {
    NavigationGraphView* view = MakeView();
    view->StartNavigation();
    const std::uint64_t version = view->m_navigationPath->mesh()->version();
    // The camera is 0.5 m above and 0.8 m short of the target object, so the distance is sqrt(0.25
    // + 0.64), about 0.94 m and under the limit.
    camera->SetPosition({1, 0.5f, 6.2f});  // 0.99 m from the target's centre
    Step();
    EXPECT_THAT(logs(), HasLog("You have arrived!"));
    EXPECT_EQ(view->lastStep(), NavigationGraphView::StepResult::Arrived);
    // Arrival neither rebuilds nor clears the ribbon: the version stays the same and the vertices
    // are still there.
    EXPECT_EQ(view->m_navigationPath->mesh()->version(), version);
    EXPECT_GT(view->m_navigationPath->mesh()->vertexCount(), 0);
}

TEST_F(NavigationViewTest, AnUnreachableTargetKeepsTheLastRibbon) {
    NavigationGraphView* view = MakeView();
    view->StartNavigation();
    const std::uint64_t version = view->m_navigationPath->mesh()->version();
    // Both lists are emptied so that the link is gone from whichever end the search reads it.
    a->neighbours.clear();
    b->neighbours.clear();
    Step();
    EXPECT_THAT(logs(), HasLog("NAVIGATION GRAPH MANAGER: Path could not be found"));
    EXPECT_THAT(logs(), HasLog("Path to target not found"));
    EXPECT_EQ(view->m_navigationPath->mesh()->version(), version);
}

TEST_F(NavigationViewTest, TheHubBuildsTheSceneAndPointsThePanelAtTheTarget) {
    // The two rigs have different names, so the single object expected below also tells which list
    // the hub used. isSupportAREngine keeps its default of true, which selects the engine list.
    engine::Resources::Register("test/EngineRig", [](GameObject& root) { GameObject::Create("EngineCamera", root.transform()); });
    engine::Resources::Register("test/FrameworkRig", [](GameObject&) {});
    GameObject* indicator = GameObject::Create("PoseColorSolver");
    // The indicator and the AR space begin inactive, so finding them active later proves that the
    // hub switched them on.
    indicator->SetActive(false);
    GameObject* ui = GameObject::Create("UI");
    space->gameObject()->SetActive(false);
    auto* hub = GameObject::Create("Hub")->AddComponent<NavigationHub>();
    // The fields are filled before the first step because the hub reads them when it starts.
    hub->m_AREngineTemplates = {engine::Resources::Load("test/EngineRig")};
    hub->m_ARFrameworkTemplates = {engine::Resources::Load("test/FrameworkRig")};
    hub->PoseColorSolver = engine::Ref<GameObject>(indicator);
    hub->m_UiParent = engine::Ref<engine::Transform>(ui->transform());
    hub->m_ARSpace = engine::Ref<GameObject>(space->gameObject());
    Step();
    ASSERT_EQ(hub->arObjects().size(), 1u);
    EXPECT_EQ(hub->arObjects()[0]->name(), "EngineRig(Clone)");
    EXPECT_TRUE(indicator->activeSelf());
    EXPECT_TRUE(space->gameObject()->activeSelf());
    ASSERT_NE(hub->panel(), nullptr);
    EXPECT_EQ(hub->panel()->transform()->parent(), ui->transform());
    EXPECT_EQ(hub->panel()->m_target.get(), target);
    // The panel is created while the hub starts, so it gets a step of its own before navigation is
    // requested.
    Step();
    hub->panel()->StartNavigation();
    EXPECT_THAT(logs(), HasLog("Path to target founded!!"));
}

}  // namespace
}  // namespace veyla::navigation
