/*
 * Checks the sharer's side of the operate channel end to end: JSON requests are delivered on the
 * request topic, and the results are read from the controller's marks and lines, the captured log
 * and the status messages sent back. Set-up lets the bind routine finish, so each test starts with
 * one full status already sent, and later counts build on that one. Strokes, marks, undo, clean
 * and freeze act on the same ShareController that the tests inspect directly. Other tests change
 * the view state or drop the connection and watch which statuses follow.
 */
#include "kavrin/share/share_controller_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/share/share_test_fixture.h"
#include "platform/engine/application.h"
#include "platform/engine/resources.h"
#include "testing/log_capture.h"

namespace kavrin {
namespace {

using nlohmann::json;
using testing_support::HasLogContaining;
using testing_support::HasLogOfType;

class ShareControllerMessageTest : public testing_share::ShareFixture {
protected:
    // The window is opened before the prefab exists because the bind routine waits for it; the
    // Step afterwards gives that routine its turn and sends the first full status.
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kMe);
        OpenWindow(kMe);
        engine::GameObject* model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
        controller = model->GetComponentInChildren<ShareController>();
        message = model->GetComponentInChildren<ShareControllerMessage>();
        Step();
        // 3D marks are refused while this is false, so the taps below would place nothing without
        // it.
        controller->enableControl = true;
    }

    // Builds one message of a stroke: touch type 13 while drawing, 14 together with IsDrawEnd to
    // finish. Every message carries DrawId "7", the key under which the controller keeps the open
    // line. A null position is left out of the JSON altogether.
    static json Stroke(json position, bool end = false) {
        json control = {{"DrawId", "7"}, {"MarkType", 10}, {"LineColor", 2}, {"ImgWidth", 1080}, {"ImgHeight", 1920}};
        if (end) control["IsDrawEnd"] = true;
        json touch = {{"type", end ? 14 : 13}};
        if (!position.is_null()) touch["position"] = position;
        return {{"method", 2}, {"data", {{"requestId", 7}, {"touchData", touch}, {"controlData", control}}}};
    }

    ShareController* controller = nullptr;
    ShareControllerMessage* message = nullptr;
};

TEST_F(ShareControllerMessageTest, AViewersStrokeOpensOnTheFirstMessageAndDrawsFromIt) {
    DeliverRequest(Stroke("0.5,0.5"));
    ASSERT_EQ(controller->drawingLines.count("7"), 1u);
    // Taken out of the map now, because the end message removes the entry while the line itself
    // must still be inspected.
    auto line = controller->drawingLines.at("7").Line;
    EXPECT_EQ(line->positionCount(), 1);
    EXPECT_EQ(line->material()->GetColor("_Color"), Config::LineColors().at(LineColor::Color3));

    DeliverRequest(Stroke("0.25,0.5"));
    // Has to be an ASSERT, since point 1 is read below and would not exist if the second message
    // had opened a new line.
    ASSERT_EQ(line->positionCount(), 2);
    // Mapped back onto this screen: (540, 960), then (270, 960).
    engine::Vector3 first = engine::Camera::main()->WorldToScreenPoint(line->GetPosition(0));
    // The point went from screen to world and comes back through float projection, so half a pixel
    // of tolerance is allowed.
    EXPECT_NEAR(first.x, 540.0f, 0.5f);
    engine::Vector3 screen = engine::Camera::main()->WorldToScreenPoint(line->GetPosition(1));
    EXPECT_NEAR(screen.x, 270.0f, 0.5f);
    EXPECT_NEAR(screen.y, 960.0f, 0.5f);

    // The end message has no position, so it closes the stroke without adding a third point.
    DeliverRequest(Stroke(nullptr, true));
    EXPECT_EQ(controller->drawingLines.count("7"), 0u);
    EXPECT_EQ(line->positionCount(), 2);  // the line stays
}

TEST_F(ShareControllerMessageTest, MarksCleanUndoAndDroppedRequests) {
    // A working tap that the variants below alter in one field each, so that a refusal can only
    // come from that field. UserNum 2 selects the user colour checked on the mark.
    json tap = {{"method", 2},
                {"data",
                 {{"requestId", 7},
                  {"touchData", {{"type", 4}, {"position", "0.5,0.5"}}},
                  {"controlData", {{"MarkType", 3}, {"ImgWidth", 1080}, {"ImgHeight", 1920}, {"UserNum", 2}}}}}};
    DeliverRequest(tap);
    ASSERT_EQ(controller->markLinkedList.size(), 1u);
    auto* renderer = controller->markLinkedList.back()->transform()->GetChild(0)->GetComponent<engine::Renderer>();
    EXPECT_EQ(renderer->material()->GetColor("_EmissionColor"), Config::UserColors().at(2));

    json noType = tap;
    noType["data"]["touchData"]["type"] = 0;
    DeliverRequest(noType);
    json noControl = tap;
    noControl["data"]["controlData"] = nullptr;  // a picture request: no picture layer
    DeliverRequest(noControl);
    DeliverOn(Config::operate_request_topic(), "not json");
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "操作请求读取错误：not JSON"));
    // Valid JSON, but without "method". The count after it covers all four refused requests at
    // once: it is still 1 from the first tap.
    DeliverRequest({{"data", 7}});
    EXPECT_EQ(controller->markLinkedList.size(), 1u);

    // A second mark goes down first, so undo (method 5) can be seen to take one of two, and clean
    // (method 3) to take the rest.
    DeliverRequest(tap);
    DeliverRequest({{"method", 5}, {"data", 7}});
    EXPECT_EQ(controller->markLinkedList.size(), 1u);
    DeliverRequest({{"method", 3}, {"data", 7}});
    EXPECT_TRUE(controller->markLinkedList.empty());
}

TEST_F(ShareControllerMessageTest, HostileRequestsAreRefusedUnreadAndTheSharerGoesOn) {
    // A tap whose control data carries "Data" nested `depth` deep.
    auto tapWithData = [](int depth) {
        // The text is put together by hand, so the test never has to build or serialise a JSON
        // value that deep itself.
        return std::string(R"({"method":2,"data":{"requestId":7,"touchData":{"type":4,"position":"0.5,0.5"},)") +
               R"("controlData":{"MarkType":3,"ImgWidth":1080,"ImgHeight":1920,"Data":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}}}";
    };
    // 200 KB, 100,000 deep: over the size bound.
    const std::string huge = tapWithData(100000);
    // This text breaks both limits, and the log names the size: the length is checked before the
    // nesting.
    DeliverOn(Config::operate_request_topic(), huge);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "操作请求读取错误：JSON text of " +
                                                                 std::to_string(huge.size()) +
                                                                 " bytes is over the limit of 65536"));
    // 20 KB, 10,000 deep: within the size, over the depth.
    DeliverOn(Config::operate_request_topic(), tapWithData(10000));
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "操作请求读取错误：JSON nested deeper than 32 levels"));
    EXPECT_TRUE(controller->markLinkedList.empty());

    // The sharer goes on: a tap whose "Data" is a few levels deep is placed.
    DeliverOn(Config::operate_request_topic(), tapWithData(20));
    // Twenty levels inside the three enclosing objects make 23, below the limit of 32.
    EXPECT_EQ(controller->markLinkedList.size(), 1u);
    DeliverRequest({{"method", 10}, {"data", kAlice}});
    EXPECT_EQ(StatusMessages().back()["data"]["requsetId"], kAlice);
}

TEST_F(ShareControllerMessageTest, TheStatusGoesOutWholeOnRequestAndInPartsOnChange) {
    // Bound at start: the full status with this user's id.
    auto sent = StatusMessages();
    ASSERT_EQ(sent.size(), 1u);
    const std::string full =
        R"({"method":10,"data":{"requsetId":42,"shareId":42,"isAREnable":false,"screenFrozen":false,)"
        R"("screenFrozenId":0,"isPictureSharing":false,"sharePause":false,"isFindARPlane":false}})";
    // Compared as raw text, which also pins the order of the keys; comparing parsed values would
    // not notice a change of order.
    EXPECT_EQ(m_fake->publicationsOn(Config::operate_response_topic() + "A1")[0].text, full);
    EXPECT_THAT(logs(), HasLogContaining(std::string("发送当前摄像模式下所有数据：") + full));

    DeliverRequest({{"method", 10}, {"data", kAlice}});
    sent = StatusMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["data"]["requsetId"], kAlice);
    // Two ids and the six mirrored state values.
    EXPECT_EQ(sent[1]["data"].size(), 8u);

    Mode()->SetMarkType(MarkType::Arrow);  // not mirrored: nothing sent
    Mode()->SetIsAREnable(true);
    sent = StatusMessages();
    // Two statuses were out before, so a total of three also proves that the mark type change sent
    // nothing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], json::parse(R"({"method":10,"data":{"isAREnable":true}})"));

    // One freeze request changes two things and gives two partial statuses: the frozen flag
    // together with its holder's id first, the plane flag last.
    DeliverRequest({{"method", 4}, {"data", kBob}});
    sent = StatusMessages();
    EXPECT_EQ(sent.back(), json::parse(R"({"method":10,"data":{"isFindARPlane":true}})"));
    EXPECT_EQ(sent[sent.size() - 2], json::parse(R"({"method":10,"data":{"screenFrozen":true,"screenFrozenId":8}})"));
}

TEST_F(ShareControllerMessageTest, AReconnectRenewsTheSubscriptionAndTheFullStatusButBindsOnce) {
    m_fake->Drop();
    // The second full status is the sign that the subscription was renewed, since nothing here
    // asks for one.
    ASSERT_TRUE(RunUntil([&] { return StatusMessages().size() >= 2; }, 60.0));
    ASSERT_TRUE(m_mqtt->ConnectStatus());
    auto sent = StatusMessages();
    // The wait accepts two or more, so the exact count is checked again to rule out a repeated
    // status.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["data"]["requsetId"], kMe);

    Mode()->SetIsPictureSharing(true);
    sent = StatusMessages();
    ASSERT_EQ(sent.size(), 3u);  // one partial status, not one per renewal
    EXPECT_EQ(sent[2], json::parse(R"({"method":10,"data":{"isPictureSharing":true}})"));

    // Requests still arrive on the renewed subscription.
    DeliverRequest({{"method", 10}, {"data", kBob}});
    EXPECT_EQ(StatusMessages().size(), 4u);
}

TEST_F(ShareControllerMessageTest, GoingToTheBackgroundTellsTheViewers) {
    // The pause reaches the component as an application event; it only sets SharePause, and the
    // bound status sender turns that change into the message.
    engine::Application::SetPaused(true);
    EXPECT_TRUE(Mode()->SharePause());
    EXPECT_EQ(StatusMessages().back(), json::parse(R"({"method":10,"data":{"sharePause":true}})"));
}

}  // namespace
}  // namespace kavrin
