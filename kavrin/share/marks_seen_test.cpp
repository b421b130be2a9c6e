// Marks as the members see them: what a tap or a drag leaves in the pixels of
// the sharer's pushed frame (the video every member watches), not only in the
// scene.

#include <cmath>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_test_fixture.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/text.h"

namespace kavrin {
namespace {

using nlohmann::json;

// With 216 × 384 the quarter positions fall on whole pixels: 0.25 * 216 = 54 and 0.75 * 384 = 288,
// so a test can name the exact pixel a tap must colour.
constexpr int kW = 216;
constexpr int kH = 384;

// The local member is the sharer here and kAlice plays the viewer, whose requests are delivered as
// JSON. Results are read from the controller's backTexture, so a mark that exists in the scene but
// is not rendered fails the pixel checks.
class MarksSeenTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        // The size is set before the model exists because the controller creates its render target
        // with the screen's size when it wakes.
        engine::Screen::SetResolution(kW, kH);
        StartCameraMode(kMe);
        OpenWindow(kMe);
        engine::GameObject* model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
        controller = model->GetComponentInChildren<ShareController>();
        Step();
        Step();
    }

    const engine::RenderTexture& Frame() const { return *controller->backTexture; }
    // Compares red, green and blue and ignores alpha. The tolerance is per channel and inclusive:
    // with 6, a difference of 6 passes and 7 fails.
    static bool Near(engine::Color32 got, engine::Color want, int tolerance = 6) {
        const engine::Color32 w(want);
        for (int i = 0; i < 3; ++i) {
            if (std::abs(int(got[i]) - int(w[i])) > tolerance) return false;
        }
        return true;
    }
    // A viewer's tap with `mark`, normalized to a video of this screen's size.
    static json RemoteTap(int mark, const std::string& position, int userNum) {
        // The image size equals the screen size, so ComputeOffset adds no bars and a position is
        // simply scaled by 216 and 384.
        return {{"method", 2},
                {"data",
                 {{"requestId", kAlice},
                  {"touchData", {{"type", 4}, {"position", position}}},
                  {"controlData",
                   {{"MarkType", mark}, {"ImgWidth", kW}, {"ImgHeight", kH}, {"UserNum", userNum}, {"DrawId", "7"}}}}}};
    }
    static json RemoteStroke(const std::string& position) {
        // The fixed DrawId ties the messages together: the first opens the stroke and later ones
        // extend it. IsDrawEnd is absent and reads as false, so the stroke stays open for the test
        // to inspect.
        return {{"method", 2},
                {"data",
                 {{"requestId", kAlice},
                  {"touchData", {{"type", 13}, {"position", position}}},
                  {"controlData",
                   {{"MarkType", 10}, {"ImgWidth", kW}, {"ImgHeight", kH}, {"LineColor", 1}, {"DrawId", "7"}}}}}};
    }

    ShareController* controller = nullptr;
};

TEST_F(MarksSeenTest, AViewersPointTapIsInThePushedFrameLiveAndFrozen) {
    const engine::Color green = Config::UserColors().at(1);
    // Rules out a background that already has the marker's colour, which would make the check
    // after the tap meaningless.
    ASSERT_FALSE(Near(Frame().GetPixel32(54, 288), green));
    DeliverRequest(RemoteTap(4, "0.25,0.75", 1));
    Step();
    EXPECT_TRUE(Near(Frame().GetPixel32(54, 288), green)) << "live view";

    DeliverRequest({{"method", 4}, {"data", kAlice}});
    // The freeze coroutine waits for the end of a frame twice before it shows the quad, so a
    // single step might not be enough.
    RunFor(0.1);
    ASSERT_TRUE(controller->frozenQuad->activeSelf());
    // This lands at 0.75 * 216 = 162 and 0.25 * 384 = 96, away from the first marker at (54, 288).
    DeliverRequest(RemoteTap(4, "0.75,0.25", 2));
    Step();
    EXPECT_TRUE(Near(Frame().GetPixel32(162, 96), Config::UserColors().at(2))) << "frozen view";
    // The earlier marker is still there, over the frozen picture.
    EXPECT_TRUE(Near(Frame().GetPixel32(54, 288), green));
}

TEST_F(MarksSeenTest, ArrowsShowTheirNumber) {
    // DrawModel places point markers without this flag but turns away arrows and other models.
    controller->enableControl = true;
    for (int n = 1; n <= 3; ++n) controller->DrawModel(MarkType::Arrow, {kW / 2.0f, kH / 2.0f}, engine::Color::red);
    engine::GameObject* third = controller->markLinkedList.back().get();
    engine::Transform* label = third->transform()->FindDeep("Number");
    ASSERT_NE(label, nullptr);
    auto* text = label->gameObject()->GetComponentInChildren<engine::Text>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "3");

    // Only the third arrow, 1 m ahead: its number is drawn in the frame as
    // light strokes on the dark badge above the arrow.
    for (int i = 0; i < 2; ++i) engine::DestroyImmediate(std::next(controller->markLinkedList.begin(), i)->get());
    engine::Camera* camera = engine::Camera::main();
    third->transform()->SetPosition(camera->transform()->position() + camera->transform()->forward() * 1.0f +
                                    engine::Vector3(0, -0.15f, 0));
    Step();
    int light = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const engine::Color32 p = Frame().GetPixel32(x, y);
            // All three channels must be bright, which keeps the pure red given to the arrows out
            // of the count.
            if (p.r > 200 && p.g > 200 && p.b > 200) ++light;
        }
    }
    EXPECT_GT(light, 15);
}

TEST_F(MarksSeenTest, ALocalDragDrawsFromWhereTheFingerWentDown) {
    controller->enableControl = true;
    DragThrough({{20, 100}, {40, 110}, {60, 120}, {80, 130}});
    ASSERT_EQ(controller->markLinkedList.size(), 1u);
    auto* line = controller->markLinkedList.back()->GetComponent<engine::LineRenderer>();
    // Four path points give four positions: On_DragStart adds the touch-down point and the one
    // that set off the drag, and On_Drag adds the rest.
    ASSERT_EQ(line->positionCount(), 4);
    const engine::Vector3 first = engine::Camera::main()->WorldToScreenPoint(line->GetPosition(0));
    EXPECT_NEAR(first.x, 20.0f, 0.5f);
    EXPECT_NEAR(first.y, 100.0f, 0.5f);
}

TEST_F(MarksSeenTest, AViewersStrokeIsDrawnFromItsFirstMessage) {
    controller->enableControl = true;
    DeliverRequest(RemoteStroke("0.1,0.5"));
    DeliverRequest(RemoteStroke("0.5,0.5"));
    ASSERT_EQ(controller->drawingLines.count("7"), 1u);
    auto line = controller->drawingLines.at("7").Line;
    // Two messages must give two points; a count of 1 would mean that the opening message only
    // created the line.
    ASSERT_EQ(line->positionCount(), 2);
    const engine::Vector3 first = engine::Camera::main()->WorldToScreenPoint(line->GetPosition(0));
    EXPECT_NEAR(first.x, 0.1f * kW, 0.5f);
    Step();
    // Drawn in the frame along the stroke, from its start.
    const engine::Color lineColor = Config::LineColors().at(LineColor::Color2);
    // The stroke starts at x = 0.1 * 216 = 21.6, so pixel 21 + 2 = 23 lies just inside it, at half
    // height, 192.
    EXPECT_TRUE(Near(Frame().GetPixel32(static_cast<int>(0.1f * kW) + 2, kH / 2), lineColor, 40));
}

}  // namespace
}  // namespace kavrin
