/*
 * Drives the content panel through its template and checks the screen state, the log and the
 * placement file against each other. The fixture sets up a tagged camera at the origin and an AR
 * space 5 units along z, so stored local positions are world positions minus (0, 0, 5). OpenPanel
 * instantiates the view and steps the engine, the tests then add, drag or remove items, and Stored
 * reads the file back through the view's own Parse. Steps between an action and its check matter,
 * because items register and save when they start.
 */
#include "veyla/content/content_plance_view.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/content/placement_hub.h"

namespace veyla::content {
namespace {

using engine::GameObject;
using engine::Vector3;
using testing_support::HasLog;
using testing_support::HasLogContaining;
using testing_support::HasLogOfType;

// Compares by the length of the difference, strictly below 0.001, not component by component.
MATCHER_P(Near, expected, "") { return (arg - expected).magnitude() < 1e-3f; }

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// which looks the same as an empty file, so existence has to be checked separately.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The camera and the AR space must exist before a panel is opened, because the view looks for the
// space in the scene when none is set.
class ContentPlanceViewTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        GameObject* cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        camera = cam->AddComponent<engine::Camera>();
        camera->SetAspect(1.0f);
        space = GameObject::Create("ARSpace")->AddComponent<ARSpace>();
        space->transform()->SetPosition({0, 0, 5});
        // Registering has to come before OpenPanel, which loads the template by its name.
        ContentPlanceView::RegisterTemplate();
    }
    // The view loads the file when it starts and the items register when they start, so the engine
    // is stepped twice before a test looks at contentList.
    ContentPlanceView* OpenPanel() {
        GameObject* panel = engine::Instantiate(engine::Resources::Load(ContentPlanceView::kTemplate));
        auto* view = panel->GetComponent<ContentPlanceView>();
        Step();
        Step();
        return view;
    }
    // A parse failure is recorded and an empty list returned, so the test goes on and reports its
    // other checks too.
    std::vector<Vector3> Stored() {
        auto save = ContentPlanceView::Parse(ReadFile(path()));
        EXPECT_TRUE(save) << save.error();
        return save ? save->positions : std::vector<Vector3>{};
    }
    // Joined here by hand instead of calling the view's FilePath, so the tests also pin where the
    // file lies.
    std::string path() const { return (std::filesystem::path(engine::Application::persistentDataPath()) / "content.json").string(); }

    engine::Camera* camera = nullptr;
    ARSpace* space = nullptr;
};

// Follows one panel from no file at all through two additions, one removal and the clearing of
// everything.
TEST_F(ContentPlanceViewTest, AMissingFileIsCreatedEmptyAndAddedObjectsAreKept) {
    ContentPlanceView* view = OpenPanel();
    EXPECT_EQ(view->m_ARSpace.get(), space);
    EXPECT_THAT(logs(), HasLog("Trying to load file: " + path()));
    EXPECT_THAT(logs(), HasLogContaining("\n.json file for content storage not found. Created a new file!"));
    ASSERT_TRUE(std::filesystem::exists(path()));
    // The new file holds no text, not even an empty positions array; the view accepts that as no
    // objects.
    EXPECT_EQ(ReadFile(path()), "");

    view->AddContent();
    // Moving the camera between the additions shows that each object takes its place from the
    // camera's pose when it is added: the first stays at x = 0, the second lands at x = 1.
    camera->transform()->SetPosition({1, 0, 0});
    view->AddContent();
    Step();
    ASSERT_EQ(view->contentList.size(), 2u);
    EXPECT_THAT(view->contentList[0]->transform()->position(), Near(Vector3(0, 0, 1)));
    // The objects stand 1 unit in front of the camera, at world z = 1; under the space at z = 5
    // that is stored as 1 - 5 = -4.
    EXPECT_THAT(Stored(), ::testing::ElementsAre(Near(Vector3(0, 0, -4)), Near(Vector3(1, 0, -4))));
    EXPECT_NE(ReadFile(path()).find("\"positions\": ["), std::string::npos);  // indented

    view->contentList[0]->RemoveContent();
    Step();
    EXPECT_THAT(Stored(), ::testing::ElementsAre(Near(Vector3(1, 0, -4))));
    view->DeleteAllContent();
    Step();
    EXPECT_TRUE(Stored().empty());
    // The file being empty is not enough: the objects themselves must be gone from under the
    // space.
    EXPECT_EQ(space->transform()->childCount(), 0);
}

TEST_F(ContentPlanceViewTest, StoredPlacementsComeBackWhenThePanelOpens) {
    {
        // The stream lives in its own block so that it is flushed and closed before the panel
        // reads the file.
        std::ofstream out(path());
        out << ContentPlanceView::Serialize({{{0.1f, 0, -2}, {1.5f, 0.25f, 3}}});
    }
    ContentPlanceView* view = OpenPanel();
    EXPECT_THAT(logs(), HasLog("Successfully loaded file!"));
    ASSERT_EQ(view->contentList.size(), 2u);
    EXPECT_EQ(view->contentList[1]->transform()->parent(), space->transform());
    EXPECT_THAT(view->contentList[1]->transform()->localPosition(), Near(Vector3(1.5f, 0.25f, 3)));
    // Loading saves nothing away: the file still has both.
    EXPECT_THAT(Stored(), ::testing::ElementsAre(Near(Vector3(0.1f, 0, -2)), Near(Vector3(1.5f, 0.25f, 3))));
    // The text must say 0.1; the same float widened to a double would print as
    // 0.10000000149011612.
    EXPECT_NE(ReadFile(path()).find("\"x\": 0.1,"), std::string::npos);  // shortest float form
}

// The text breaks off inside the array. The expected log takes its reason from Parse itself, so
// the parser's wording is not fixed here, and the last check shows that the broken file is left as
// it was.
TEST_F(ContentPlanceViewTest, AFileThatIsNotJsonCreatesNothing) {
    {
        std::ofstream out(path());
        out << "{\"positions\": [";
    }
    ContentPlanceView* view = OpenPanel();
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "ContentPlanceView: " + path() + ": " +
                                                                  ContentPlanceView::Parse("{\"positions\": [").error()));
    EXPECT_TRUE(view->contentList.empty());
    EXPECT_EQ(ReadFile(path()), "{\"positions\": [");
}

TEST_F(ContentPlanceViewTest, OnlyAHeldPressDragsAnItemButEveryReleaseSaves) {
    ContentPlanceView* view = OpenPanel();
    view->AddContent();
    Step();
    ContentPlanceItem* item = view->contentList.at(0).get();
    const Vector3 start = item->transform()->position();
    // The world position is projected to the screen so that the simulated touch lands on the
    // item's collider.
    const engine::Vector2 on(camera->WorldToScreenPoint(start));
    const engine::Vector2 aside(on.x + 100, on.y);

    // A quick flick (under 0.1 s) moves nothing; the release still writes.
    std::filesystem::remove(path());
    // Down, move and up take three steps of 0.03 s, 0.09 s in all, which stays under the hold time
    // of 0.1 s. The file was removed just before, so finding the position in it again proves that
    // the release wrote it.
    engine::InputSimulator::TouchDown(0, on);
    Step(0.03);
    engine::InputSimulator::TouchMove(0, aside);
    Step(0.03);
    engine::InputSimulator::TouchUp(0, aside);
    Step(0.03);
    EXPECT_THAT(item->transform()->position(), Near(start));
    EXPECT_THAT(Stored(), ::testing::ElementsAre(Near(start - Vector3(0, 0, 5))));

    // Held longer, it follows the pointer at its depth along the view.
    engine::InputSimulator::TouchDown(1, on);
    // Six steps of 0.03 s make 0.18 s, past the 0.1 s hold time, with the pointer still resting on
    // the item. Editing has to be on before the pointer moves.
    for (int i = 0; i < 6; ++i) Step(0.03);
    EXPECT_TRUE(item->m_EditingContent);
    // The item is 1 unit from the camera along its view; the drag keeps this depth, which is why z
    // is unchanged afterwards.
    EXPECT_NEAR(item->m_MovePlaneDistance, 1.0f, 1e-4f);
    engine::InputSimulator::TouchMove(1, aside);
    Step(0.03);
    engine::InputSimulator::TouchUp(1, aside);
    Step(0.03);
    EXPECT_FALSE(item->m_EditingContent);
    EXPECT_EQ(item->m_timeHold, 0.0f);
    const Vector3 moved = item->transform()->position();
    EXPECT_GT(moved.x, start.x + 0.05f);
    EXPECT_NEAR(moved.z, start.z, 1e-3f);
    // Projecting the moved item back must give the pointer's position to within one pixel.
    EXPECT_THAT(engine::Vector2(camera->WorldToScreenPoint(moved)), ::testing::Truly([&](const engine::Vector2& p) {
                    return (p - aside).magnitude() < 1.0f;
                }));
    EXPECT_THAT(Stored(), ::testing::ElementsAre(Near(moved - Vector3(0, 0, 5))));
}

// Checks the single instance from three sides: none yet, one opened by the hub, and a second that
// must not take the first one's place.
TEST_F(ContentPlanceViewTest, OnePanelPerSceneAndTheHubOpensIt) {
    EXPECT_EQ(ContentPlanceView::Instance(), nullptr);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "No ContentStorageManager instance found. Ensure one exists in the scene."));
    GameObject* indicator = GameObject::Create("PoseColorSolver");
    indicator->SetActive(false);
    GameObject* ui = GameObject::Create("UI");
    auto* hub = GameObject::Create("Hub")->AddComponent<PlacementHub>();
    hub->isSupportAREngine = false;
    hub->m_ARFrameworkTemplates = {std::make_shared<engine::Template>("t/ARSessionOrigin", [](GameObject&) {})};
    hub->PoseColorSolver = engine::Ref<GameObject>(indicator);
    hub->m_UiParent = engine::Ref<engine::Transform>(ui->transform());
    // The hub's fields are filled in before this step, since it opens the panel while the engine
    // runs.
    Step();
    ASSERT_NE(hub->panel(), nullptr);
    EXPECT_EQ(ContentPlanceView::Instance(), hub->panel());
    EXPECT_EQ(hub->panel()->transform()->parent(), ui->transform());
    EXPECT_TRUE(indicator->activeSelf());
    ASSERT_EQ(hub->arObjects().size(), 1u);
    engine::Instantiate(engine::Resources::Load(ContentPlanceView::kTemplate));
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "There must be only one ContentStorageManager object in a scene."));
    EXPECT_EQ(ContentPlanceView::Instance(), hub->panel());
}

}  // namespace
}  // namespace veyla::content
