/*
 * Runs the viewer's controller against a fake transport and checks the JSON it publishes and the
 * view state it mirrors. The main fixture opens the camera-mode window with alice as sharer, while
 * a second one leaves the window closed to test early status messages. Requests are counted from
 * the last ForgetRequests() call, so each test must call it before counting a new step. Status
 * messages are delivered as if the sharer had sent them.
 */
#include "kavrin/share/viewer_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/share/main_image.h"
#include "kavrin/share/share_test_fixture.h"
#include "platform/engine/application.h"
#include "platform/engine/render/texture2d.h"

namespace kavrin {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::IsEmpty;

// A viewer in a running share: alice shares, the window is open and a video frame is shown. The
// order matters, since the controller is looked up after camera mode has started, and the image
// needs its texture before positions and sizes are sent.
class ViewerControllerTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kAlice);
        OpenWindow(kAlice);
        viewer = engine::FindObjectOfType<ViewerController>();
        ASSERT_NE(viewer, nullptr);
        // The sharer's video: a portrait frame of the screen's aspect.
        MainImage::instance()->rawImage()->SetTexture(engine::Texture2D::Create(540, 960));
        Step();
        Step();
        // Drops what was published during set-up, such as the status request made on subscribing,
        // so the tests count only their own requests.
        ForgetRequests();
    }

    ViewerController* viewer = nullptr;
};

TEST_F(ViewerControllerTest, TapsSendPointsNormalizedToTheDisplayedVideo) {
    Mode()->SetMarkType(MarkType::Cha);
    TapAt({540, 960});
    TapAt({0, 0});
    auto sent = OperateRequests();
    ASSERT_EQ(sent.size(), 2u);
    // The screen is 1080 by 1920, so the tap at (540, 960) is its middle and gives 0.5 on both
    // axes, while the image size is that of the 540 by 960 texture. The user id appears as a
    // number in "requestId" but as a string in "DrawId".
    EXPECT_EQ(sent[0], json::parse(R"({"method":2,"data":{"requestId":42,
        "touchData":{"type":4,"position":"0.5,0.5"},
        "controlData":{"MarkType":3,"ImgWidth":540,"ImgHeight":960,"UserNum":0,"DrawId":"42"}}})"));
    EXPECT_EQ(sent[1]["data"]["touchData"]["position"], "0,0");
}

TEST_F(ViewerControllerTest, AStrokeIsOneRequestPerDragUpdateAndAnEndWithoutPosition) {
    DragThrough({{100, 100}, {200, 100}, {300, 100}, {400, 100}});
    auto sent = OperateRequests();
    // Where the finger went down, the move that started the drag, two drag
    // updates; one end.
    ASSERT_EQ(sent.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i]["method"], 2);
        EXPECT_EQ(sent[i]["data"]["touchData"]["type"], 13);
        EXPECT_EQ(sent[i]["data"]["controlData"]["MarkType"], 10);
        EXPECT_EQ(sent[i]["data"]["controlData"]["DrawId"], "42");
        EXPECT_EQ(sent[i]["data"]["controlData"]["LineColor"], 0);
        EXPECT_TRUE(sent[i]["data"]["touchData"].contains("position"));
    }
    // 100 / 1080 gives 0.09259259 and 100 / 1920 gives 0.052083332, the digits being those of a
    // float. The next point, 200 / 1080, gives 0.18518518.
    EXPECT_EQ(sent[0]["data"]["touchData"]["position"], "0.09259259,0.052083332");
    EXPECT_EQ(sent[1]["data"]["touchData"]["position"], "0.18518518,0.052083332");
    // Comparing the whole object also proves that the end carries no position, image size or line
    // colour.
    EXPECT_EQ(sent[4], json::parse(R"({"method":2,"data":{"requestId":42,"touchData":{"type":14},
        "controlData":{"MarkType":10,"DrawId":"42","IsDrawEnd":true}}})"));
}

TEST_F(ViewerControllerTest, CommandsAreRequestsAndAFreezeHeldByAnotherIsRefusedHere) {
    viewer->ClearScreen();
    viewer->Undo();
    viewer->RotateShareImage();
    viewer->CloseShareImage();
    viewer->FrozenScreen(true, kMe);
    auto sent = OperateRequests();
    ASSERT_EQ(sent.size(), 5u);
    // Plain commands carry the bare user id as "data", not an object.
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["data"], kMe);
    EXPECT_EQ(sent[0]["method"], 3);
    EXPECT_EQ(sent[1]["method"], 5);
    EXPECT_EQ(sent[2]["method"], 6);
    EXPECT_EQ(sent[3]["method"], 7);
    EXPECT_EQ(sent[4]["method"], 4);

    // Bob is a member of the meeting, so his name can be found for the banner; with an unknown id
    // the request would have been sent.
    DeliverStatus({{"method", 10}, {"data", {{"screenFrozen", true}, {"screenFrozenId", kBob}}}});
    ForgetRequests();
    viewer->FrozenScreen(false, kMe);
    EXPECT_THAT(OperateRequests(), IsEmpty());
    EXPECT_THAT(Banners(), Contains("已被bob冻屏"));

    // Held by this user: the request goes out (the sharer releases it).
    DeliverStatus({{"method", 10}, {"data", {{"screenFrozenId", kMe}}}});
    viewer->FrozenScreen(false, kMe);
    EXPECT_EQ(OperateRequests().size(), 1u);
}

TEST_F(ViewerControllerTest, TheSharersStatusIsMirroredOnlyFromMethodTen) {
    // Method 3 is a clean request, so its data must not reach the state even though the key is a
    // valid one.
    DeliverStatus({{"method", 3}, {"data", {{"isAREnable", true}}}});
    EXPECT_FALSE(Mode()->IsAREnable());

    // Includes keys the viewer does not mirror: "shareId" 99 must leave the share id at alice's,
    // and "requsetId" is ignored too.
    DeliverStatus({{"method", 10},
                   {"data",
                    {{"requsetId", 42}, {"shareId", 99}, {"isAREnable", true}, {"screenFrozen", true},
                     {"screenFrozenId", kAlice}, {"isPictureSharing", true}, {"sharePause", true},
                     {"isFindARPlane", true}, {"isARSupport", true}}}});
    EXPECT_TRUE(Mode()->IsAREnable());
    EXPECT_TRUE(Mode()->IsARSupport());
    EXPECT_TRUE(Mode()->IsFindARPlane());
    EXPECT_TRUE(Mode()->ScreenFrozen());
    EXPECT_EQ(Mode()->ScreenFrozenId(), kAlice);
    EXPECT_TRUE(Mode()->IsPictureSharing());
    EXPECT_TRUE(Mode()->SharePause());
    EXPECT_EQ(Mode()->ShareId(), kAlice);  // not applied
    EXPECT_THAT(Banners(), Contains("已进入AR模式"));
    EXPECT_THAT(Banners(), Contains("远端用户已暂停画面传输，当再次打开时将自动恢复。"));

    // Absent keys leave the state; a release resets the mark when no surface.
    Mode()->SetMarkType(MarkType::Arrow);
    // This status has no "screenFrozen" key, so the freeze must survive it. It also takes the
    // surface away, which the release below depends on to reset the mark from Arrow to Point.
    DeliverStatus({{"method", 10}, {"data", {{"isFindARPlane", false}}}});
    EXPECT_TRUE(Mode()->ScreenFrozen());
    DeliverStatus({{"method", 10}, {"data", {{"screenFrozen", false}}}});
    EXPECT_EQ(Mode()->MarkType(), MarkType::Point);
}

// The answer to the status request can come before the camera-mode window
// has opened: it is kept and applied to the window's state when it opens.
class ViewerStatusBeforeTheWindowTest : public testing_share::ShareFixture {};

// Both messages arrive while no view state exists. Merged they hold picture sharing true and pause
// false, so the first key must survive the second message. The steps after opening give the
// waiting coroutine time to resume.
TEST_F(ViewerStatusBeforeTheWindowTest, IsAppliedWhenTheWindowOpensLaterKeysWinning) {
    StartCameraMode(kAlice);
    Step();
    DeliverStatus({{"method", 10}, {"data", {{"isPictureSharing", true}, {"sharePause", true}}}});
    DeliverStatus({{"method", 10}, {"data", {{"sharePause", false}}}});
    Step();
    OpenWindow(kAlice);
    Step();
    Step();
    ASSERT_NE(Mode(), nullptr);
    EXPECT_TRUE(Mode()->IsPictureSharing());
    EXPECT_FALSE(Mode()->SharePause());
}

TEST_F(ViewerControllerTest, StatusIsAskedForOnSubscribeReconnectAndReturnToTheForeground) {
    m_fake->Drop();
    ASSERT_TRUE(RunUntil([&] { return !OperateRequests().empty(); }, 60.0));
    Step();
    auto sent = OperateRequests();
    ASSERT_FALSE(sent.empty());
    // More than one request may go out around a reconnect, so the test checks that each is a
    // status request and not how many there are.
    for (const auto& r : sent) EXPECT_EQ(r, json::parse(R"({"method":10,"data":42})"));

    ForgetRequests();
    engine::Application::SetPaused(true);
    EXPECT_THAT(OperateRequests(), IsEmpty());
    engine::Application::SetPaused(false);
    // No step is needed before counting, since the request is published within the call that
    // resumes the application.
    EXPECT_EQ(OperateRequests().size(), 1u);
}

}  // namespace
}  // namespace kavrin
