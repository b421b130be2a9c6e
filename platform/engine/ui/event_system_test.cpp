/*
 * Checks picking order, canvas and mask rules, the over-UI queries and the way gestures and clicks
 * share one touch. SetUp builds a small screen whose elements the tests extend, hide or reorder.
 * Order is checked as a list of names, topmost first, and input goes through InputSimulator
 * followed by Step or RunFor, since pointer events are delivered once per frame. Points refer to a
 * screen 1080 wide and 1920 high with y growing upwards.
 */
#include "platform/engine/ui/event_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/input/gesture_recognizer.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_mask_2d.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_test_util.h"
#include "testing/engine_fixture.h"

using engine::EventSystem;
using engine::GameObject;
using engine::Image;
using engine::InputSimulator;
using engine::RawImage;
using engine::Vector2;
using engine::ui_test::Element;
using engine::ui_test::MakeOverlay;
using engine::ui_test::NamesAt;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The collaboration screen in miniature: a full-screen main image, a menu bar
// at the bottom with a labelled button.
class EventSystemTest : public testing_support::EngineFixture {
protected:
    // The menu fills y 0 to 200 across the full width, and the button is centred in it, covering x
    // 390 to 690 and y 50 to 150. The label fills the button, so a point on the button lies over
    // all four elements.
    void SetUp() override {
        EngineFixture::SetUp();
        canvas = MakeOverlay();
        auto* root = canvas->transform();
        mainImage = Element<RawImage>(root, "mainImage", {0, 0}, {1, 1});
        menu = Element<Image>(root, "Menu", {0, 0}, {1, 0}, {0, 200}, {0, 100});
        button = Element<Image>(menu->transform(), "MenuButton", {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 100})
                     ->gameObject()
                     ->AddComponent<engine::Button>();
        label = Element<engine::Text>(button->transform(), "Label", {0, 0}, {1, 1});
    }

    engine::Canvas* canvas = nullptr;
    RawImage* mainImage = nullptr;
    Image* menu = nullptr;
    engine::Button* button = nullptr;
    engine::Text* label = nullptr;
};

TEST_F(EventSystemTest, TopmostNamedElementComesFirst) {
    EXPECT_THAT(NamesAt({540, 1000}), ElementsAre("mainImage"));
    EXPECT_THAT(NamesAt({540, 100}), ElementsAre("Label", "MenuButton", "Menu", "mainImage"));
    // At x 100 the point is in the menu but left of the button, which starts at 390.
    EXPECT_THAT(NamesAt({100, 100}), ElementsAre("Menu", "mainImage"));
    EXPECT_THAT(NamesAt({-1, 100}), IsEmpty());
    EXPECT_THAT(NamesAt({1080, 100}), IsEmpty());  // max edge is outside

    const auto hits = EventSystem::RaycastAll({540, 100});
    EXPECT_EQ(hits[1].gameObject, button->gameObject());
    EXPECT_EQ(hits[0].canvas, canvas);
    // Depth grows with drawing order: the label is a child of the button, so it is drawn later and
    // has the larger value.
    EXPECT_GT(hits[0].depth, hits[1].depth);

    // What does not take events falls through.
    label->SetRaycastTarget(false);
    EXPECT_THAT(NamesAt({540, 100}), ElementsAre("MenuButton", "Menu", "mainImage"));
    // The group sits on the menu, so it takes out the menu and the button below it alike.
    menu->gameObject()->AddComponent<engine::CanvasGroup>()->SetBlocksRaycasts(false);
    EXPECT_THAT(NamesAt({540, 100}), ElementsAre("mainImage"));
    // ... unless a group lower down ignores its parents.
    auto* own = button->gameObject()->AddComponent<engine::CanvasGroup>();
    // Only the button comes back: the menu is still under its own group, and the label is still no
    // raycast target.
    own->SetIgnoreParentGroups(true);
    EXPECT_THAT(NamesAt({540, 100}), ElementsAre("MenuButton", "mainImage"));
    // Covers both ways of leaving the picture, an inactive object and a disabled component; the
    // menu is still held back by its group.
    button->gameObject()->SetActive(false);
    mainImage->SetEnabled(false);
    EXPECT_THAT(NamesAt({540, 100}), IsEmpty());
}

// A and B share the same 100 by 100 square around (540, 960), so only their order among siblings
// decides which comes first.
TEST_F(EventSystemTest, LaterSiblingsAndHigherCanvasesLieOnTop) {
    auto* a = Element<Image>(canvas->transform(), "A", {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
    auto* b = Element<Image>(canvas->transform(), "B", {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
    EXPECT_THAT(NamesAt({540, 960}), ElementsAre("B", "A", "mainImage"));
    // As first sibling, B is drawn before the full-screen image and so drops beneath it as well.
    b->transform()->SetAsFirstSibling();
    EXPECT_THAT(NamesAt({540, 960}), ElementsAre("A", "mainImage", "B"));

    // Another overlay canvas above, then below.
    auto* dialogs = MakeOverlay("Dialogs", 10);
    Element<Image>(dialogs->transform(), "Toast", {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 100});
    EXPECT_EQ(NamesAt({540, 960}).front(), "Toast");
    // With order -1 the whole canvas goes below the main one, even below B at its bottom.
    dialogs->SetSortingOrder(-1);
    EXPECT_THAT(NamesAt({540, 960}), ElementsAre("A", "mainImage", "B", "Toast"));
    // One canvas's own view of the point.
    std::vector<std::string> inDialogs;
    // The main canvas has hits at this point too; they must be filtered out.
    for (const auto& r : EventSystem::RaycastInCanvas(dialogs, {540, 960})) inDialogs.push_back(r.name);
    EXPECT_THAT(inDialogs, ElementsAre("Toast"));

    // A nested canvas that sorts on its own goes above later siblings.
    auto* popup = Element<Image>(a->transform(), "Popup", {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 50});
    auto* popupCanvas = popup->gameObject()->AddComponent<engine::Canvas>();
    popupCanvas->SetOverrideSorting(true);
    popupCanvas->SetSortingOrder(5);
    EXPECT_EQ(NamesAt({540, 960}).front(), "Popup");
    // A disabled nested canvas hides its subtree from events.
    popupCanvas->SetOverrideSorting(false);
    EXPECT_EQ(NamesAt({540, 960}).front(), "Popup");
    // The Image on Popup is itself still enabled; the disabled canvas on the same object is what
    // hides it.
    popupCanvas->SetEnabled(false);
    EXPECT_EQ(NamesAt({540, 960}).front(), "A");
    (void)a;
}

TEST_F(EventSystemTest, CameraCanvasesLieBelowOverlaysAndGoThroughTheirCamera) {
    auto* camGo = GameObject::Create("Main Camera");
    auto* cam = camGo->AddComponent<engine::Camera>();
    // The target texture sets the camera's pixel area, here as large as the screen.
    cam->SetTargetTexture(engine::RenderTexture::Create(1080, 1920, 0));
    auto* pointsCanvas = MakeOverlay("PointsCanvas");
    pointsCanvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    pointsCanvas->SetWorldCamera(cam);
    pointsCanvas->SetPlaneDistance(50);
    auto* root = Element<Image>(pointsCanvas->transform(), "PointsRoot", {0, 0}, {1, 1});
    Element<Image>(root->transform(), "Point", {0, 0}, {0, 0}, {40, 40}, {100, 100});

    // Point covers 80 to 120 on both axes, so this spot hits it, while (125, 125) further down
    // only reaches PointsRoot. Both lie below every overlay element.
    EXPECT_THAT(NamesAt({100, 100}), ElementsAre("Menu", "mainImage", "Point", "PointsRoot"));
    const auto hits = EventSystem::RaycastAll({100, 100});
    // Straight ahead, the way from the near plane to the canvas is 50 less nearClipPlane; a point
    // near the corner has a longer, slanted way.
    EXPECT_GT(hits[2].distance, 50 - cam->nearClipPlane());  // along a slanted ray
    EXPECT_NEAR(hits[2].worldPosition.z, 50, 1e-3);
    EXPECT_THAT(NamesAt({125, 125}), ElementsAre("Menu", "mainImage", "PointsRoot"));
    // Outside the camera's pixels nothing of its canvas is hit.
    canvas->gameObject()->SetActive(false);
    EXPECT_THAT(NamesAt({1079, 1919}), ElementsAre("PointsRoot"));
    // With the area halved to 540 by 960, (1000, 1500) falls outside it; before that, even the
    // last pixel (1079, 1919) was a hit.
    cam->SetTargetTexture(engine::RenderTexture::Create(540, 960, 0));
    EXPECT_THAT(NamesAt({1000, 1500}), IsEmpty());
}

TEST_F(EventSystemTest, MasksClipWhatLiesOutsideThem) {
    auto* viewport = Element<Image>(canvas->transform(), "Viewport", {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 200});
    viewport->gameObject()->AddComponent<engine::RectMask2D>();
    // A row half inside the viewport (which spans y 860 … 1060).
    Element<Image>(viewport->transform(), "Row", {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 100});
    // The row is centred 100 above the viewport's middle and spans y 1010 to 1110. 1050 lies in
    // both; 1100 lies in the row but past the viewport's edge at 1060, so the hit falls through to
    // the main image.
    EXPECT_EQ(NamesAt({540, 1050}).front(), "Row");
    EXPECT_EQ(NamesAt({540, 1100}).front(), "mainImage");
}

TEST_F(EventSystemTest, PointerIsOverUIWhereAnyTouchIs) {
    // Only a small badge on the screen: most points are not over UI.
    mainImage->gameObject()->SetActive(false);
    menu->gameObject()->SetActive(false);
    // Anchored to the top left corner, the badge covers x 0 to 100 and y 1820 to 1920.
    Element<Image>(canvas->transform(), "Badge", {0, 1}, {0, 1}, {100, 100}, {50, -50});
    Step();
    EXPECT_FALSE(EventSystem::IsPointerOverGameObject());
    InputSimulator::TouchDown(0, {500, 500});
    Step();
    EXPECT_FALSE(EventSystem::IsPointerOverGameObject());
    InputSimulator::TouchDown(1, {50, 1870});
    Step();
    // One finger on the badge is enough for the general query, while the query by id looks at that
    // finger alone; id 7 never touched.
    EXPECT_TRUE(EventSystem::IsPointerOverGameObject());
    EXPECT_TRUE(EventSystem::IsPointerOverGameObject(1));
    EXPECT_FALSE(EventSystem::IsPointerOverGameObject(0));
    EXPECT_FALSE(EventSystem::IsPointerOverGameObject(7));
    InputSimulator::TouchUp(0);
    InputSimulator::TouchUp(1);
    Step();
    // An ended touch is still listed in the frame that reports its end; the second step empties
    // the list, so the query turns to the mouse.
    Step();
    InputSimulator::MouseMove({10, 1910});
    Step();
    EXPECT_TRUE(EventSystem::IsPointerOverGameObject());
    EXPECT_TRUE(EventSystem::IsPointerOverGameObject(-1));
}

TEST_F(EventSystemTest, GesturesReportTheUIElementUnderThem) {
    std::vector<std::string> picked;
    std::vector<bool> overGui;
    // A gesture without a picked element is recorded as an empty name, so the lists stay in step
    // with the gestures.
    auto record = [&](const engine::Gesture& g) {
        picked.push_back(g.pickedUIElement ? g.pickedUIElement->name() : "");
        overGui.push_back(g.isOverGui);
    };
    engine::GestureEvents::OnSimpleTap.Subscribe(record);
    engine::GestureEvents::OnDragStart.Subscribe(record);
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });

    InputSimulator::TouchDown(0, {540, 1000});
    InputSimulator::TouchUp(0);
    RunFor(0.1);
    InputSimulator::TouchDown(0, {540, 100});
    InputSimulator::TouchUp(0);
    RunFor(0.1);
    InputSimulator::TouchDown(0, {540, 1500});
    // The 60 pixels moved are well past the drag threshold of 10.
    InputSimulator::TouchMove(0, {600, 1500});
    InputSimulator::TouchUp(0);
    RunFor(0.1);
    // The pick names the topmost graphic, here the label, whereas the click climbs to the nearest
    // press handler, the button.
    EXPECT_THAT(picked, ElementsAre("mainImage", "Label", "mainImage"));
    EXPECT_THAT(overGui, ElementsAre(true, true, true));
    EXPECT_EQ(clicks, 1);  // the tap on the label clicked its button as well

    // Without UI compatibility, gestures that begin over UI are not reported.
    engine::GestureRecognizer::SetUICompatibility(false);
    // Drops the earlier names, so the last check sees only the tap made after the switch.
    picked.clear();
    InputSimulator::TouchDown(0, {540, 1000});
    InputSimulator::TouchUp(0);
    RunFor(0.1);
    EXPECT_THAT(picked, IsEmpty());
}

}  // namespace
