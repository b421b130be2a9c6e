// The annotation tool panel and the picture button of the camera-mode UI,
// on the demonstration's sharer with the AR sharer's controller.
#include <filesystem>
#include <fstream>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_image_controller.h"
#include "kavrin/share/share_templates.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/camera_model_window.h"
#include "kavrin/ui/icons.h"
#include "kavrin/ui/tool_panel_view.h"
#include "kavrin/ui/tool_toggle.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/find.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/sprite_library.h"
#include "platform/engine/resources.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/event_system.h"
#include "platform/gallery/sim_gallery.h"
#include "testing/engine_fixture.h"

using namespace kavrin;

namespace {

namespace fs = std::filesystem;

// Runs a demonstration with a real window, view and sharer's controller, and opens the tool panel
// before each test, so the tests begin with the panel shown and the tools in their initial state.
class ToolPanelTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::SpriteLibrary::RegisterFolder(engine::SpriteLibrary::DefaultFolder());
        // Upright screen, so the portrait layout applies; the touch positions in the tests are
        // pixels of this 1080 by 1920 area.
        engine::Screen::SetResolution(1080, 1920);
        // Static state of ChannelManager, set before the component is created and the
        // demonstration starts.
        ChannelManager::PlayModel = PlayModel::Demo;
        ChannelManager::Me.id = 5;
        RegisterShareTemplates();
        engine::EventSystem::EnsureInstalled();
        manager = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
        scene = testing_ui::BuildUiScene();
        Step();
        manager->StartDemo();
        RunFor(0.1);
        // Fatal on purpose: the lines below dereference the window and the view.
        ASSERT_TRUE(scene.shell->currentUIRoot);
        window = scene.shell->currentUIRoot->GetComponent<CameraModelWindow>();
        view = window->GetComponentInChildren<CameraModelView>();
        ASSERT_NE(view, nullptr);
        // The sharer's view (the demonstration places no camera model here).
        engine::GameObject* model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
        // The tests read the marks and the shared picture from this controller, to see that the
        // panel's choices reach the sharer and not just the UI.
        controller = model->GetComponentInChildren<ShareController>();
        RunFor(0.1);
        view->ShowTool();
        // Gives the panel time to open before it is looked up and used.
        RunFor(0.3);
        panel = view->toolPanel->GetComponent<ToolPanelView>();
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        // Removes the simulated gallery that a test may have installed, so it does not leak into
        // the next one.
        platform::gallery::Gallery::Install(nullptr);
        EngineFixture::TearDown();
    }
    engine::Toggle* ToggleAt(const std::string& name) {
        engine::Transform* t = panel->transform()->FindDeep(name);
        return t ? t->gameObject()->GetComponent<engine::Toggle>() : nullptr;
    }
    // Panel entries are either buttons or toggles, so the button is tried first. The fatal check
    // ends only this helper, not the calling test, and `name` in the message tells which entry was
    // missing.
    void Press(const std::string& name) {
        engine::Transform* t = panel->transform()->FindDeep(name);
        ASSERT_NE(t, nullptr) << name;
        if (auto* button = t->gameObject()->GetComponent<engine::Button>()) {
            button->Press();
        } else {
            t->gameObject()->GetComponent<engine::Toggle>()->Press();
        }
        Step();
    }
    CameraViewMode* State() { return window->cameraViewMode(); }
    // Press and release each get a frame of their own, so the input is seen as two separate
    // events.
    void TapAt(engine::Vector2 p) {
        engine::InputSimulator::TouchDown(0, p);
        Step();
        engine::InputSimulator::TouchUp(0);
        Step();
    }

    testing_ui::UiScene scene;
    ChannelManager* manager = nullptr;
    CameraModelWindow* window = nullptr;
    CameraModelView* view = nullptr;
    ShareController* controller = nullptr;
    ToolPanelView* panel = nullptr;
};

TEST_F(ToolPanelTest, ThePanelShowsTheStateWithAnIconForEveryMarkAndItsTogglesChooseWhatTheSharerPlaces) {
    ASSERT_TRUE(panel->gameObject()->activeInHierarchy());
    for (int32_t mark : {0, 1, 2, 3, 4, 7, 8, 9, 10}) EXPECT_TRUE(panel->toolsSprite.count(mark)) << mark;
    EXPECT_EQ(panel->markTogImg->sprite(), LoadIcon("UI/marks/Point"));
    EXPECT_EQ(panel->forzenImg->sprite(), LoadIcon("UI/tools/unforzen"));
    EXPECT_EQ(panel->colorTogImg->color(), Config::LineColors().at(LineColor::Color1));

    // Colours: the list opens from its toggle; a choice recolours the icon and
    // the sharer's next stroke.
    Press("ColorTog");
    EXPECT_TRUE(panel->colorList->activeSelf());
    Press("Color_3");
    // Checks the shared state as well as the icon, since the sharer draws from the state and the
    // icon is only its display.
    EXPECT_EQ(State()->LineColor(), LineColor::Color3);
    EXPECT_EQ(panel->colorTogImg->color(), Config::LineColors().at(LineColor::Color3));
    panel->CloseToolBar();
    EXPECT_FALSE(panel->colorList->activeSelf());
    // Closing the bar must also switch off the toggle that opened the list, otherwise its next
    // press would turn it off instead of opening the list.
    EXPECT_FALSE(panel->colorTog->isOn());

    // Before a surface is found only the point may be chosen: the arrow does
    // not stick.
    Press("MarkTog");
    EXPECT_TRUE(panel->toolList->activeSelf());
    // Sets the value directly because the toggle is not interactable at this point, as checked
    // below. The panel has to put the choice back to the point by itself.
    ToggleAt("Mark_Arrow")->SetIsOn(true);
    Step();
    EXPECT_EQ(State()->MarkType(), MarkType::Point);
    EXPECT_TRUE(ToggleAt("Mark_Point")->isOn());
    EXPECT_FALSE(ToggleAt("Mark_Arrow")->isOn());
    EXPECT_FALSE(ToggleAt("Mark_Arrow")->interactable());

    // Frozen, every choice is open; the freeze icon follows.
    Press("FrozenBtn");
    RunFor(0.1);
    EXPECT_TRUE(State()->ScreenFrozen());
    EXPECT_EQ(panel->forzenImg->sprite(), LoadIcon("UI/tools/forzen"));
    // The same kind of restriction that held the arrow back is lifted by freezing, without a
    // surface having been found.
    EXPECT_TRUE(ToggleAt("Mark_Cha")->interactable());
    Press("Mark_Cha");
    EXPECT_EQ(State()->MarkType(), MarkType::Cha);
    EXPECT_EQ(panel->markTogImg->sprite(), LoadIcon("UI/marks/Cha"));
    EXPECT_TRUE(ToggleAt("Mark_Cha")->isOn());
    EXPECT_FALSE(ToggleAt("Mark_Point")->isOn());

    // The sharer's tap on its view places the chosen mark; its drag draws in
    // the chosen colour; undo and clean reach the controller.
    panel->CloseToolBar();
    Step();
    TapAt({540, 1100});
    // Exactly one child: the tap places a single mark, named after the chosen type.
    ASSERT_EQ(controller->markRoot->childCount(), 1);
    EXPECT_EQ(controller->markRoot->GetChild(0)->gameObject()->name(), "Cha");
    // Four positions 100 pixels apart, one per frame. The first is the touch down and the others
    // are moves of the same finger, so together they form one stroke.
    for (engine::Vector2 p : {engine::Vector2(300, 1000), engine::Vector2(400, 1000), engine::Vector2(500, 1000),
                              engine::Vector2(600, 1000)}) {
        if (p.x == 300) {
            engine::InputSimulator::TouchDown(0, p);
        } else {
            engine::InputSimulator::TouchMove(0, p);
        }
        Step();
    }
    engine::InputSimulator::TouchUp(0);
    Step();
    // The stroke adds a single child after the mark, whatever its number of points, which is why
    // the line is read at index 1.
    ASSERT_EQ(controller->markRoot->childCount(), 2);
    auto* line = controller->markRoot->GetChild(1)->gameObject()->GetComponent<engine::LineRenderer>();
    ASSERT_NE(line, nullptr);
    // Color3 was picked before the mark type was changed, so this also shows that the colour
    // choice outlasts the later choices.
    EXPECT_EQ(line->material()->GetColor("_Color"), Config::LineColors().at(LineColor::Color3));
    Press("UndoBtn");
    // Undo takes back one step, from two children to one; clean then empties the root.
    EXPECT_EQ(controller->markRoot->childCount(), 1);
    Press("CleanBtn");
    EXPECT_EQ(controller->markRoot->childCount(), 0);

    // Exit: the panel slides away and the menu comes back.
    Press("ExitBtn");
    RunFor(0.4);
    EXPECT_FALSE(panel->gameObject()->activeSelf());
    EXPECT_TRUE(view->menuPanel->gameObject()->activeSelf());
    // In portrait the menu rests at y = 0 when fully visible, so this checks that it has slid all
    // the way back and is not merely active.
    EXPECT_NEAR(view->menuPanel->anchoredPosition().y, 0.0f, 1.0f);
}

TEST_F(ToolPanelTest, TheSharersPickedPictureIsShownAndASecondPickIsRefusedWhileItIs) {
    // The random suffix keeps parallel or repeated runs from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("orvel-tools-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    // Four bytes per pixel, 600 * 300 * 4 = 720000 in all, matching the RGBA32 layout passed to
    // the encoder.
    std::vector<uint8_t> rgba(600 * 300 * 4, 180);
    auto png = engine::EncodePng(rgba, 600, 300, engine::PixelLayout::RGBA32, false);
    std::ofstream(folder / "photo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Stands in for the device's picture picker and offers the files of this folder.
    auto gallery = platform::gallery::SimGallery::Install(folder);

    EXPECT_FALSE(view->shareToolPanel->activeSelf());
    view->PickImage();
    // Fatal, because choosing a file needs an open gallery.
    ASSERT_TRUE(gallery->isOpen());
    std::string error;
    ASSERT_TRUE(gallery->Choose("photo.png", error)) << error;
    RunFor(0.3);
    // The controller exposes the picture layer through a more general type; the cast gives access
    // to shown() and rectTrans.
    auto* layer = dynamic_cast<ShareImageController*>(controller->shareImage());
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->shown());
    EXPECT_TRUE(State()->IsPictureSharing());
    // The picture controls show while it is shared.
    EXPECT_TRUE(view->shareToolPanel->activeSelf());

    view->PickImage();
    Step();
    // The refusal happens before the gallery opens, and the toast tells the user to close the
    // current picture first.
    EXPECT_FALSE(gallery->isOpen());
    EXPECT_THAT(testing_ui::ToastTexts(logs()), ::testing::Contains("请先关闭当前共享图片!"));

    // The controls turn and close it.
    view->shareToolPanel->transform()->FindDeep("RotateBtn")->gameObject()->GetComponent<engine::Button>()->Press();
    Step();
    // One press turns the picture by a quarter: -90 degrees reads back as 270.
    EXPECT_NEAR(layer->rectTrans->localEulerAngles().z, 270.0f, 0.01f);
    view->shareToolPanel->transform()->FindDeep("CloseBtn")->gameObject()->GetComponent<engine::Button>()->Press();
    Step();
    EXPECT_FALSE(layer->shown());
    // The controls have to vanish together with the picture, returning to the state checked at the
    // start of the test.
    EXPECT_FALSE(view->shareToolPanel->activeSelf());
    fs::remove_all(folder);
}

}  // namespace
