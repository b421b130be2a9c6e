/*
 * Checks the ShareController itself: its render target, placing and removing marks, local touches,
 * the freeze and the mapping of viewers' points. Marks are placed by direct calls, by simulated
 * fingers or after a viewer's freeze request, on a screen that starts at 1080 × 1920. Set-up
 * leaves enableControl off, so a test that places 3D marks has to switch it on or freeze the
 * screen first. The checks compare markLinkedList, ordered from oldest to newest, with the objects
 * really present under the mark root, while 2D points live under a root of their own.
 */
#include "kavrin/share/share_controller.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/share/share_controller_message.h"
#include "kavrin/share/share_test_fixture.h"
#include "platform/ar/ar_session.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/resources.h"

namespace kavrin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class ShareControllerTest : public testing_share::ShareFixture {
protected:
    // The mode and the window come first so that the prefab wakes into a running share; the Step
    // lets its start-up work finish before a test looks at it.
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kMe);
        OpenWindow(kMe);
        m_model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
        controller = m_model->GetComponentInChildren<ShareController>();
        Step();
    }

    // Counts scene objects rather than list entries, so a mark dropped from markLinkedList but
    // left in the scene is noticed.
    int MarkCount() const { return controller->markRoot->childCount(); }
    engine::Transform* PointsRoot() const { return m_model->transform()->FindDeep("PointsRoot"); }
    // Placed arrows all share the object name "Arrow"; only the mesh of the first child tells
    // which numbered template was used.
    std::string ModelMesh(engine::GameObject* mark) const {
        return mark->transform()->GetChild(0)->GetComponent<engine::MeshFilter>()->mesh()->name();
    }
    engine::Vector2 Centre() const { return engine::Vector2(540, 960); }

    engine::GameObject* m_model = nullptr;
    ShareController* controller = nullptr;
};

TEST_F(ShareControllerTest, TheMainCameraRendersIntoAScreenSizedTargetRenewedOnRotation) {
    ASSERT_TRUE(controller->backTexture);
    EXPECT_EQ(controller->backTexture->width(), 1080);
    EXPECT_EQ(controller->backTexture->height(), 1920);
    EXPECT_EQ(controller->backTexture->depth(), 16);
    ASSERT_NE(engine::Camera::main(), nullptr);
    EXPECT_EQ(engine::Camera::main()->targetTexture(), controller->backTexture);
    EXPECT_FALSE(controller->frozenQuad->activeSelf());
    // The sharer's main image shows the camera's target.
    EXPECT_EQ(MainImage::instance()->rawImage()->texture(), controller->backTexture);

    // Keeps hold of the old target so that the comparisons below can tell a renewed texture from a
    // kept one.
    auto before = controller->backTexture;
    engine::Screen::SetResolution(1920, 1080);
    EXPECT_EQ(controller->backTexture, before);  // not before the next fixed step
    // Long enough to include a fixed step, where the target's size is compared with the screen's.
    Step(0.05);
    EXPECT_EQ(controller->backTexture->width(), 1920);
    EXPECT_EQ(controller->backTexture->height(), 1080);
    // The camera has to be pointed at the new target as well, or it would go on rendering into the
    // old one.
    EXPECT_EQ(engine::Camera::main()->targetTexture(), controller->backTexture);

    auto same = controller->backTexture;
    Step(0.05);
    EXPECT_EQ(controller->backTexture, same);  // unchanged size: kept
}

TEST_F(ShareControllerTest, TheEleventhPlacedObjectDestroysTheOldestAndPointsNeverCount) {
    int placed = 0;
    // Registered on the class, not on this controller, and the callback writes to a local
    // variable; it must therefore be removed before the test returns.
    auto token = ShareController::AddOnPlacedObject([&] { ++placed; });

    controller->DrawModel(MarkType::Cha, Centre(), engine::Color::red);
    EXPECT_EQ(MarkCount(), 0);  // 3D marks need enableControl
    controller->DrawModel(MarkType::Point, Centre(), engine::Color::red);
    EXPECT_EQ(PointsRoot()->childCount(), 1);  // 2D points do not

    controller->enableControl = true;
    controller->StartDrawLine(engine::Color::green, "stroke");
    // This reference turns false once the object is destroyed, which is how the removal of the
    // oldest mark is seen below.
    engine::Ref<engine::GameObject> oldest = controller->markLinkedList.front();
    EXPECT_EQ(oldest->name(), "Line");
    // One line and nine crosses make exactly ten, the limit. The point placed after them does not
    // count, so the line survives.
    for (int i = 0; i < 9; ++i) controller->DrawModel(MarkType::Cha, Centre(), engine::Color::red);
    controller->DrawModel(MarkType::Point, Centre(), engine::Color::red);
    EXPECT_EQ(controller->markLinkedList.size(), 10u);
    EXPECT_TRUE(oldest);

    // The eleventh counted object, which pushes out the line as the oldest entry.
    controller->DrawModel(MarkType::LuoSiDao, Centre(), engine::Color::red);
    EXPECT_EQ(controller->markLinkedList.size(), 10u);
    EXPECT_FALSE(oldest);  // destroyed at once
    EXPECT_EQ(MarkCount(), 10);
    EXPECT_EQ(PointsRoot()->childCount(), 2);
    // Two points, one line, nine crosses and this last mark make 13. The cross refused at the
    // start was not reported.
    EXPECT_EQ(placed, 13);

    // A placed mark: named after its kind, coloured through its first child,
    // 1.4 m beyond the near plane in front of the camera.
    engine::GameObject* newest = controller->markLinkedList.back().get();
    EXPECT_EQ(newest->name(), "LuoSiDao");
    auto* renderer = newest->transform()->GetChild(0)->GetComponent<engine::Renderer>();
    EXPECT_EQ(renderer->material()->GetColor("_EmissionColor"), engine::Color::red);
    engine::Camera* camera = engine::Camera::main();
    EXPECT_NEAR(camera->WorldToViewportPoint(newest->transform()->position()).z, camera->nearClipPlane() + 1.4f,
                1e-3f);
    // An ASSERT that ended the test earlier would skip this and leave a callback writing to a dead
    // variable, so the checks above are all EXPECTs.
    ShareController::RemoveOnPlacedObject(token);
}

TEST_F(ShareControllerTest, ArrowsTakeTheNumberedTemplatesInTurnAndUndoAndClearStepTheNumber) {
    controller->enableControl = true;
    // Ten arrows would already fill the default limit; the higher one keeps the removal of old
    // marks out of this test.
    controller->maxShow = 20;
    std::vector<std::string> meshes;
    for (int i = 0; i < 10; ++i) {
        controller->DrawModel(MarkType::Arrow, Centre(), engine::Color::red);
        meshes.push_back(ModelMesh(controller->markLinkedList.back().get()));
    }
    EXPECT_THAT(meshes, ElementsAre("Arrow_1", "Arrow_2", "Arrow_3", "Arrow_4", "Arrow_5", "Arrow_6", "Arrow_7",
                                    "Arrow_8", "Arrow_9", "Arrow_1"));
    EXPECT_EQ(controller->markLinkedList.back()->name(), "Arrow");
    // Holds the number of the next template: the tenth arrow wrapped round to Arrow_1, so 2
    // follows.
    EXPECT_EQ(controller->arraw_index, 2);

    controller->Undo();
    EXPECT_EQ(controller->arraw_index, 1);
    EXPECT_EQ(MarkCount(), 9);
    controller->Undo();
    EXPECT_EQ(controller->arraw_index, 1);  // never below 1
    // Brings the number from 1 up to 3, so that the reset by ClearScreen below is visible.
    controller->DrawModel(MarkType::Arrow, Centre(), engine::Color::red);
    controller->DrawModel(MarkType::Arrow, Centre(), engine::Color::red);
    EXPECT_EQ(controller->arraw_index, 3);

    controller->DrawModel(MarkType::Point, Centre(), engine::Color::red);
    controller->ClearScreen();
    EXPECT_EQ(MarkCount(), 0);
    EXPECT_TRUE(controller->markLinkedList.empty());
    EXPECT_EQ(controller->arraw_index, 1);
    EXPECT_EQ(PointsRoot()->childCount(), 1);  // points are neither undone nor cleared
    controller->Undo();                                // nothing left: nothing happens
    EXPECT_EQ(controller->arraw_index, 1);
}

TEST_F(ShareControllerTest, ALocalTapPlacesTheChosenMarkAndADragDrawsALineAtOneDepth) {
    controller->enableControl = true;
    // A local tap takes its kind from the view mode, whereas DrawModel is told the kind by its
    // caller.
    Mode()->SetMarkType(MarkType::CeLiang);
    TapAt(Centre());
    ASSERT_EQ(controller->markLinkedList.size(), 1u);
    EXPECT_EQ(controller->markLinkedList.back()->name(), "CeLiang");
    // This user's colour (join number 0).
    auto* renderer = controller->markLinkedList.back()->transform()->GetChild(0)->GetComponent<engine::Renderer>();
    EXPECT_EQ(renderer->material()->GetColor("_EmissionColor"), Config::UserColors().at(0));

    // A tap on the placed model taps the tool instead of placing another.
    TapAt(Centre());
    EXPECT_EQ(controller->markLinkedList.size(), 1u);

    // Starts well away from the model placed at the centre, so the touch begins on empty screen.
    DragThrough({{100, 300}, {150, 320}, {200, 340}, {260, 400}});
    ASSERT_EQ(controller->markLinkedList.size(), 2u);
    engine::GameObject* line = controller->markLinkedList.back().get();
    EXPECT_EQ(line->name(), "Line");
    auto* lineRenderer = line->GetComponent<engine::LineRenderer>();
    // From where the finger went down, then each move.
    ASSERT_EQ(lineRenderer->positionCount(), 4);
    EXPECT_EQ(lineRenderer->material()->GetColor("_Color"), Config::LineColors().at(LineColor::Color1));
    engine::Camera* camera = engine::Camera::main();
    // Each point must lie 1.3 m beyond the near plane, 0.1 m nearer than a placed mark, so a line
    // shows in front of a mark at the same spot.
    for (const auto& p : lineRenderer->positions()) {
        EXPECT_NEAR(camera->WorldToViewportPoint(p).z, camera->nearClipPlane() + 1.3f, 1e-3f);
    }
    EXPECT_TRUE(controller->drawingLines.empty());  // the stroke ended with the drag
}

TEST_F(ShareControllerTest, AFreezeHeldByOneMemberRefusesOthersAndItsReleaseClearsTheMarks) {
    // Method 4 works as a toggle for the member who holds the freeze: the first request freezes, a
    // second one from the same id releases. Another id in between gets a banner and changes
    // nothing.
    DeliverRequest({{"method", 4}, {"data", kAlice}});
    EXPECT_EQ(controller->frozen_controller, kAlice);
    EXPECT_TRUE(Mode()->ScreenFrozen());
    EXPECT_EQ(Mode()->ScreenFrozenId(), kAlice);
    EXPECT_TRUE(Mode()->IsFindARPlane());
    // Set by the freeze itself, as set-up left it off; marks can therefore be placed on the frozen
    // picture.
    EXPECT_TRUE(controller->enableControl);
    EXPECT_EQ(controller->raycastManager(), nullptr);
    // The state changes with the request, but the frozen picture and the AR session follow in
    // later frames, so frames are run before they are checked.
    Step();
    Step();
    EXPECT_TRUE(controller->frozenQuad->activeSelf());
    EXPECT_TRUE(controller->markRoot->gameObject()->activeSelf());
    auto* quadRenderer = controller->frozenQuad->GetComponent<engine::Renderer>();
    ASSERT_TRUE(quadRenderer->material()->mainTexture());
    EXPECT_EQ(quadRenderer->material()->mainTexture()->width(), 1080);
    EXPECT_FALSE(engine::FindObjectOfType<platform::ar::ArSession>(true)->enabled());

    // Gives the refusal something to leave alone and the release something to clear.
    controller->DrawModel(MarkType::Cha, Centre(), engine::Color::red);
    DeliverRequest({{"method", 4}, {"data", kBob}});
    EXPECT_THAT(Banners(), Contains("已被alice冻屏"));
    EXPECT_TRUE(Mode()->ScreenFrozen());
    EXPECT_EQ(controller->frozen_controller, kAlice);
    EXPECT_EQ(MarkCount(), 1);

    DeliverRequest({{"method", 4}, {"data", kAlice}});
    EXPECT_FALSE(Mode()->ScreenFrozen());
    EXPECT_EQ(controller->frozen_controller, 0u);
    EXPECT_EQ(MarkCount(), 0);
    EXPECT_NE(controller->raycastManager(), nullptr);
    Step();
    EXPECT_FALSE(controller->frozenQuad->activeSelf());
    EXPECT_TRUE(engine::FindObjectOfType<platform::ar::ArSession>(true)->enabled());
    // The freeze banner is looked for only after the release, which works because Banners() still
    // includes the earlier ones.
    EXPECT_THAT(Banners(), Contains("屏幕已冻结"));
    EXPECT_THAT(Banners(), Contains("已解除冻屏状态"));
}

// A point as fractions of the viewer's picture, that picture's size in pixels, and the screen
// pixel it should land on.
struct OffsetCase {
    engine::Vector2 p;
    int imgWidth, imgHeight;
    engine::Vector2 expected;
};

// The picture is fitted into the screen with its aspect kept, and the point is offset by the empty
// margin. For 1920 × 1080 the fitted height is 1080 × 1080 / 1920 = 607.5 and the margin (1920 −
// 607.5) / 2 = 656.25, cut to 656. For 500 × 1920 the full height fits, leaving a side margin of
// (1080 − 500) / 2 = 290.
TEST_F(ShareControllerTest, ComputeOffsetMapsAViewersPointOntoTheFittedPicture) {
    // Screen 1080 × 1920.
    const OffsetCase cases[] = {
        {{0.5f, 0.5f}, 1080, 1920, {540, 960}},
        {{0.25f, 0.3f}, 540, 960, {270, 576}},        // same aspect: (p.x × W, trunc(p.y × H))
        {{0.1f, 0.001f}, 1080, 1920, {108, 1}},       // 1.92 truncated
        {{0.5f, 0.0f}, 1920, 1080, {540, 656}},       // wider: h' = 607.5, trunc(656.25)
        {{0.5f, 1.0f}, 1920, 1080, {540, 656 + 607}},
        {{0.0f, 0.5f}, 500, 1920, {290, 960}},        // narrower: w' = 500, trunc(290) + 0
        {{0.5f, 0.5f}, 0, 0, {540, 960}},              // no image size: this screen's own picture
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since all cases share the same two checks.
        SCOPED_TRACE(::testing::Message() << c.p.x << "," << c.p.y << " on " << c.imgWidth << "x" << c.imgHeight);
        engine::Vector2 got = ShareController::ComputeOffset(c.p, c.imgWidth, c.imgHeight);
        EXPECT_FLOAT_EQ(got.x, c.expected.x);
        EXPECT_FLOAT_EQ(got.y, c.expected.y);
    }
}

}  // namespace
}  // namespace kavrin
