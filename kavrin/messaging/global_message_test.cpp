/*
 * Drives a GlobalMessage handler over a fake broker and checks what it publishes, how answers
 * change the meeting state and what the user gets to see. Tests put JSON on the room's response
 * topic through MeetingFixture, which steps a frame so that the handler applies it, and then read
 * ChannelManager, its ChannelStatus, toasts, banners and log lines. State answers take effect once
 * the local join is confirmed, so tests about members call ConfirmJoin before PushStatus. Timed
 * cases move on with RunFor and probe just before or after a deadline.
 */
#include "kavrin/messaging/global_message.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/messaging/messaging_links.h"
#include "platform/engine/application.h"
#include "testing/log_capture.h"

namespace kavrin {
namespace {

using fakes::MeetingFixture;
using testing_support::HasLog;
using testing_support::HasLogContaining;
using testing_support::LogCount;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class GlobalMessageTest : public MeetingFixture {
protected:
    // Keeps the order of UserStatuses(), so the ElementsAre checks pin the order too: the local
    // user 42 first, then the others as the status listed them.
    std::vector<uint32_t> MemberIds() const {
        std::vector<uint32_t> ids;
        for (const auto& s : m_meeting->UserStatuses()) ids.push_back(s->User().id);
        return ids;
    }
    // Needs a confirmed join: GetChannelStatus() is null until then and is dereferenced here
    // unchecked.
    ChannelStatus& Status() const { return *m_meeting->GetChannelStatus(); }
};

// One row per request. `text` is the exact payload and `logText` the start of its log line, so the
// expected line is the two joined.
struct RequestCase {
    const char* name;
    std::function<void(GlobalMessage&)> call;
    const char* logText;
    const char* text;
};

// Compares whole texts rather than parsed JSON, which makes key order and the two-space
// indentation part of what is checked. No join is confirmed here: all seven requests go out
// without one.
TEST_F(GlobalMessageTest, RequestsAreIndentedEnvelopesOnTheRequestTopic) {
    GlobalMessage* handler = AddHandler();
    const RequestCase cases[] = {
        {"join", [](GlobalMessage& h) { h.JoinChannel(true); }, "加入频道：",
         "{\n  \"method\": 1,\n  \"data\": {\n    \"id\": 42,\n    \"nickName\": \"me\",\n"
         "    \"platform\": 0,\n    \"isMaster\": true\n  }\n}"},
        {"quit", [](GlobalMessage& h) { h.QuitChannel({42, 7}); }, "移除/退出频道：",
         "{\n  \"method\": 2,\n  \"data\": [\n    42,\n    7\n  ]\n}"},
        {"status", [](GlobalMessage& h) { h.GetChannelStatus(); }, "请求频道状态数据：",
         "{\n  \"method\": 3,\n  \"data\": 42\n}"},
        {"mode", [](GlobalMessage& h) { h.SetChannelModel(2); }, "更改频道模式：",
         "{\n  \"method\": 4,\n  \"data\": {\n    \"channelModel\": 2,\n    \"shareId\": 42\n  }\n}"},
        {"share", [](GlobalMessage& h) { h.SetShareMe(); }, "更改分享者：", "{\n  \"method\": 5,\n  \"data\": 42\n}"},
        {"host", [](GlobalMessage& h) { h.SetMaster(7); }, "设置主持人：", "{\n  \"method\": 6,\n  \"data\": 7\n}"},
        {"encoder", [](GlobalMessage& h) { h.SetVideoEncode(3); }, "设置视频编码：",
         "{\n  \"method\": 7,\n  \"data\": 3\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(*handler);
        auto sent = m_fake->publications();
        // Stops the test here, because back() on an empty list is undefined. Publications pile up
        // over the rows, so back() is the one of the current row.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().topic, Config::rpc_request_topic() + "A1");
        EXPECT_EQ(sent.back().text, c.text);
        EXPECT_THAT(logs(), HasLog(std::string(c.logText) + c.text));
    }
}

// The handler compares the answer's id with the local user's: 7 changes nothing here, 42 creates
// the ChannelStatus.
TEST_F(GlobalMessageTest, TheJoinAnswerForTheLocalUserStartsTheMeeting) {
    GlobalMessage* handler = AddHandler();
    Respond({{"method", 1}, {"data", {{"id", 7}, {"joinNum", 1}}}});
    EXPECT_EQ(m_meeting->GetChannelStatus(), nullptr);  // another member: nothing here

    // Numbers may come as decimal texts.
    RespondText(R"({"method":"1","data":{"id":"42","joinNum":"3"}})");
    // ASSERT, since the checks below go on to use the meeting state through pointers.
    ASSERT_NE(m_meeting->GetChannelStatus(), nullptr);
    EXPECT_TRUE(handler->joinConfirmed());
    ASSERT_NE(m_meeting->MyStatus(), nullptr);
    EXPECT_EQ(m_meeting->MyStatus()->JoinNum(), 3);

    // A repeated answer does not start the media side again.
    ChannelStatus* status = m_meeting->GetChannelStatus();
    // The same pointer afterwards shows that the ChannelStatus was kept and not rebuilt, while the
    // new join number still replaces the old one, 3 becoming 4.
    ConfirmJoin(4);
    EXPECT_EQ(m_meeting->GetChannelStatus(), status);
    EXPECT_EQ(m_meeting->MyStatus()->JoinNum(), 4);
}

// Covers an id that cannot be read and an answer with no data at all. Both are logged under the
// same prefix and leave the meeting unstarted.
TEST_F(GlobalMessageTest, AnUnreadableJoinAnswerIsLogged) {
    AddHandler();
    Respond({{"method", 1}, {"data", {{"id", "not a number"}}}});
    EXPECT_THAT(logs(), HasLogContaining("加入频道序列化错误："));
    Respond({{"method", 1}});
    EXPECT_THAT(logs(), HasLog("加入频道序列化错误：no data"));
    EXPECT_EQ(m_meeting->GetChannelStatus(), nullptr);
}

// Status 1 on a join answer means the room is full. The red banner comes first, and the exit with
// its toast follows when the banner closes, so the test looks at both moments.
TEST_F(GlobalMessageTest, TheMemberLimitEndsAJoinNotYetConfirmed) {
    GlobalMessage* handler = AddHandler();
    handler->JoinChannel(false);
    Respond({{"method", 1}, {"status", 1}});
    EXPECT_THAT(Banners(), ElementsAre("!会议人数已达上限"));
    EXPECT_FALSE(ChannelManager::IsExit);
    // No channel status has come yet, so the watchdog is still running beside the banner.
    EXPECT_TRUE(handler->watchdogArmed());

    // Just past the banner's 2 seconds.
    RunFor(2.1);  // when the banner closes
    EXPECT_THAT(Toasts(), ElementsAre("会议人数已达上限"));
    EXPECT_TRUE(ChannelManager::IsExit);
    // Leaving stopped the transport; the watchdog no longer speaks up.
    RunFor(31.0);
    // 33.1 s have passed by now, beyond the 30 s watchdog; a list still holding one toast shows
    // that no connection error was added.
    EXPECT_THAT(Toasts(), ElementsAre("会议人数已达上限"));
}

// The same refusal after a confirmed join is logged and otherwise ignored. The 3 s run outlasts
// the 2 s after which an unconfirmed join would have been ended.
TEST_F(GlobalMessageTest, TheMemberLimitLeavesConfirmedMembersInTheMeeting) {
    AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}});
    Respond({{"method", 1}, {"status", "1"}});
    RunFor(3.0);
    EXPECT_THAT(logs(), HasLog(GlobalMessage::kLimitIgnoredLog));
    EXPECT_THAT(Banners(), Not(::testing::Contains("!会议人数已达上限")));
    EXPECT_THAT(Toasts(), IsEmpty());
    EXPECT_FALSE(ChannelManager::IsExit);
}

// Three pushes in a row: a full one, one with a member gone and the same scene, and one without a
// member list. Each builds on the state the one before left behind.
TEST_F(GlobalMessageTest, AChannelStatusFillsTheMeeting) {
    AddHandler();
    ConfirmJoin();
    int joins = 0;
    EventBus::subscribe("UserJoin", [&](const std::any&) { ++joins; });
    std::vector<std::string> merged;
    // Stands in for the file library, recording the text that the handler passes on.
    MessagingLinks::mergeResources = [&](const std::string& text) { merged.push_back(text); };

    PushStatus({{7, "ann"}, {8, "bob"}},
               {{"channelModel", 2},
                {"shareId", 7},
                {"masterId", "7"},
                {"videoEncode", 1},
                {"whiteBoardId", "wb-1"},
                {"resources", {{{"name", "a.pdf"}}}}});
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7, 8));
    // Ann and Bob raise one event each; the local user's own entry in the push raises none.
    EXPECT_EQ(joins, 2);
    EXPECT_EQ(m_meeting->FindUser(8)->User().nickName, "bob");
    EXPECT_EQ(m_meeting->FindUser(8)->Status(), 2);
    // PushStatus numbers the others from 1 in list order, so Bob, the second, gets 2.
    EXPECT_EQ(m_meeting->FindUser(8)->JoinNum(), 2);
    EXPECT_EQ(Status().ChannelMode(), 2);
    EXPECT_EQ(Status().ShareId(), 7u);
    EXPECT_EQ(Status().MasterId(), 7u);
    EXPECT_EQ(Status().VideoEncode(), 1);
    EXPECT_EQ(ChannelManager::Channel.whiteBoradCode, "wb-1");
    // The resources arrive as compact JSON text, the form the mergeResources link takes.
    EXPECT_THAT(merged, ElementsAre(R"([{"name":"a.pdf"}])"));
    // A baseline of one switch, compared again after the next push.
    EXPECT_EQ(LogCount(logs(), "切换模式 - 2, 分享者 - 7"), 1u);

    // Bob is gone; Ann's entry stays as it was; same mode and sharer leave the
    // scene alone, while host and encoder still apply.
    PushStatus({{7, "renamed"}}, {{"channelModel", 2}, {"shareId", 7}, {"masterId", 42}, {"videoEncode", 3}});
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7));
    EXPECT_EQ(m_meeting->FindUser(7)->User().nickName, "ann");
    EXPECT_EQ(Status().MasterId(), 42u);
    EXPECT_EQ(Status().VideoEncode(), 3);
    EXPECT_EQ(LogCount(logs(), "切换模式 - 2, 分享者 - 7"), 1u);
    // Ann was already a member, so seeing her listed again raises no second UserJoin.
    EXPECT_EQ(joins, 2);

    // Without "user" no member changes.
    Respond({{"method", 3}, {"data", {{"shareId", 42}}}});
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7));
    EXPECT_EQ(Status().ShareId(), 42u);
    EXPECT_EQ(Status().ChannelMode(), 2);
    // The answer had no channelModel, so the current mode 2 is kept; the sharer changing from 7 to
    // 42 is enough for a switch.
    EXPECT_THAT(logs(), HasLog("切换模式 - 2, 分享者 - 42"));
}

// A member list without the local user is read as a removal. The second push checks that the toast
// and the exit are not repeated.
TEST_F(GlobalMessageTest, ALocalUserMissingFromTheStatusHasBeenRemoved) {
    AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}}, {}, /*withMe=*/false);
    EXPECT_THAT(Toasts(), ElementsAre("你已被移除会议"));
    EXPECT_TRUE(ChannelManager::IsExit);
    PushStatus({{7, "ann"}}, {}, /*withMe=*/false);
    EXPECT_THAT(Toasts(), ElementsAre("你已被移除会议"));
}

// The list is taken as a whole or not at all. Skipping just the bad entry would make the local
// user look absent, and an absent local user is taken out of the meeting.
TEST_F(GlobalMessageTest, AMemberEntryWithoutAReadableIdMakesTheWholeStatusUnreadable) {
    AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}, {8, "bob"}});
    ASSERT_THAT(MemberIds(), ElementsAre(42, 7, 8));
    // The spoilt answers ask for mode 2, so the mode from before is kept for comparison.
    const int32_t mode = Status().ChannelMode();
    // The local user's entry spoilt: read as member 0, it would tell the
    // local user "你已被移除会议" and take member 0 in.
    const char* spoilt[] = {
        "null", "{}", "42", "\"42\"", "[42]", "true",
        R"({"id":null})", R"({"id":-0.0})", R"({"id":-0})", R"({"id":"-0"})", R"({"id":-42})",
        R"({"id":42.5})", R"({"id":4294967296})", R"({"id":"4294967338"})", R"({"id":1e300})",
        R"({"id":"42x"})", R"({"id":" 42"})", R"({"id":true})", R"({"id":{"v":42}})", R"({"nickName":"me"})",
    };
    // Some ids would turn into a valid number if converted carelessly: 4294967338 is 2^32 + 42 and
    // cut to 32 bits gives 42, 4294967296 gives 0, and 42.5 would be truncated to 42. They have to
    // be refused, not wrapped or rounded.
    for (const char* entry : spoilt) {
        SCOPED_TRACE(entry);
        // Cleared for each row, so that the log check cannot pass on the line of an earlier row.
        logs().Clear();
        // Entries 7 and 8 stay valid, which leaves the first entry as the sole cause of the
        // refusal.
        RespondText(std::string(R"({"method":3,"data":{"channelModel":2,"user":[)") + entry +
                    R"(,{"id":7,"nickName":"ann"},{"id":8,"nickName":"bob"}]}})");
        EXPECT_THAT(logs(), HasLogContaining("RPC应答读取错误：method 3: user[0]: "));
        EXPECT_THAT(MemberIds(), ElementsAre(42, 7, 8));
        EXPECT_EQ(Status().ChannelMode(), mode);  // nothing of it applied
        EXPECT_THAT(Toasts(), IsEmpty());
        EXPECT_FALSE(ChannelManager::IsExit);
    }
    RunFor(3.0);  // no leave toast of a member falls due later
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7, 8));
    EXPECT_THAT(Toasts(), IsEmpty());

    // Ids as whole numbers or decimal texts are fine; a spoilt entry further
    // down the list spoils the list too.
    RespondText(R"({"method":3,"data":{"user":[{"id":"42"},{"id":7.0},{"id":8}]}})");
    // 7.0 passes because it has no fractional part, unlike 42.5 above.
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7, 8));
    logs().Clear();
    RespondText(R"({"method":3,"data":{"user":[{"id":42},{"id":7},null]}})");
    // The index counts from 0, so the null in third place is user[2].
    EXPECT_THAT(logs(), HasLogContaining("RPC应答读取错误：method 3: user[2]: not a member object"));
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7, 8));
}

// An answer naming the local user does not remove them: leaving runs through other paths. With 8
// and 42 in one list, 42 is passed over and 8 still goes.
TEST_F(GlobalMessageTest, AQuitAnswerRemovesOtherMembersOnly) {
    AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}, {8, "bob"}});
    // The braces around 42 build the JSON array [42], the list form a quit answer uses.
    Respond({{"method", 2}, {"data", {42}}});
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7, 8));
    Respond({{"method", 2}, {"data", {8, 42}}});
    EXPECT_THAT(MemberIds(), ElementsAre(42, 7));
    EXPECT_FALSE(ChannelManager::IsExit);
}

// Starts at mode 0 with sharer 7, then changes one value per answer, so that a handler touching
// the wrong field shows up.
TEST_F(GlobalMessageTest, ModeSharerHostAndEncoderAnswers) {
    AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}}, {{"channelModel", 0}, {"shareId", 7}});

    Respond({{"method", 4}, {"data", {{"channelModel", 1}, {"shareId", 7}}}});
    EXPECT_EQ(Status().ChannelMode(), 1);
    EXPECT_EQ(Status().ShareId(), 7u);
    Respond({{"method", 5}, {"data", 42}});  // a sharer answer keeps the mode
    EXPECT_EQ(Status().ChannelMode(), 1);
    EXPECT_EQ(Status().ShareId(), 42u);
    EXPECT_THAT(logs(), HasLog("切换模式 - 1, 分享者 - 42"));
    // The host id comes as text here and is read like a number.
    Respond({{"method", 6}, {"data", "7"}});
    EXPECT_EQ(Status().MasterId(), 7u);
    Respond({{"method", 7}, {"data", 0}});
    EXPECT_EQ(Status().VideoEncode(), 0);
    Respond({{"method", 9}, {"data", 1}});  // unknown: ignored
    RespondText("not json");
    EXPECT_THAT(logs(), HasLogContaining("RPC应答读取错误："));
}

// ConfirmJoin is left out on purpose: mode and status answers must then neither switch the scene
// nor take in members. Status() cannot be used here, as there is no ChannelStatus yet.
TEST_F(GlobalMessageTest, StateAnswersWaitForTheLocalJoin) {
    AddHandler();
    Respond({{"method", 4}, {"data", {{"channelModel", 1}, {"shareId", 7}}}});
    PushStatus({{7, "ann"}}, {{"channelModel", 1}, {"shareId", 7}});
    EXPECT_THAT(logs(), Not(HasLogContaining("切换模式")));
    EXPECT_TRUE(m_meeting->UserStatuses().empty());
    EXPECT_FALSE(ChannelManager::IsExit);
}

// The watchdog starts with the handler, even on a working connection, and waits 30 s for a channel
// status. The two runs bracket that: 29.9 s is silent, 29.9 + 0.2 = 30.1 s is past it.
TEST_F(GlobalMessageTest, TheWatchdogEndsAMeetingWithoutChannelStatus) {
    GlobalMessage* handler = AddHandler();
    EXPECT_TRUE(handler->watchdogArmed());
    RunFor(29.9);
    EXPECT_THAT(Toasts(), IsEmpty());
    RunFor(0.2);
    EXPECT_THAT(Toasts(), ElementsAre("连接错误:MQTT_CONNECT_ERROR"));
    EXPECT_TRUE(ChannelManager::IsExit);
}

// What counts is that the server answered the status request, not what the answer holds. The
// further 60 s would cover the 30 s deadline twice over.
TEST_F(GlobalMessageTest, AChannelStatusDisarmsTheWatchdog) {
    GlobalMessage* handler = AddHandler();
    RunFor(20.0);
    Respond({{"method", 3}, {"data", nullptr}});  // even one without data
    EXPECT_FALSE(handler->watchdogArmed());
    RunFor(60.0);
    EXPECT_THAT(Toasts(), IsEmpty());
    EXPECT_FALSE(ChannelManager::IsExit);
}

// The channel status has already disarmed the first watchdog, so the one seen here was started by
// the loss and its 30 s count from there.
TEST_F(GlobalMessageTest, AConnectionLossArmsTheWatchdog) {
    GlobalMessage* handler = AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}});
    ASSERT_FALSE(handler->watchdogArmed());

    // Refuse comes before Drop so that the attempts after the loss fail; a successful one would
    // disarm the watchdog, as the next test shows.
    m_fake->Refuse();
    m_fake->Drop();
    Step();
    EXPECT_TRUE(handler->watchdogArmed());
    // A loss empties both the broker's subscriptions and the handler's pending messages, so
    // nothing received before it is applied later.
    EXPECT_TRUE(m_fake->subscriptions().empty());
    EXPECT_TRUE(handler->messages().empty());
    RunFor(30.1);
    EXPECT_THAT(Toasts(), ElementsAre("连接错误:MQTT_CONNECT_ERROR"));
    EXPECT_TRUE(ChannelManager::IsExit);
}

TEST_F(GlobalMessageTest, AReconnectWithinTheDelayDisarmsTheWatchdogAndCatchesUp) {
    GlobalMessage* handler = AddHandler();
    ConfirmJoin();
    PushStatus({{7, "ann"}});
    // Counted before the loss, so that the check below sees just the requests made by the
    // reconnect.
    size_t requests = Requests().size();

    m_fake->Refuse();
    m_fake->Drop();
    Step();
    RunFor(5.0);
    m_fake->Accept();
    // Long enough for the next connection attempt, which is now accepted.
    RunFor(2.1);
    EXPECT_FALSE(handler->watchdogArmed());
    // The five room topics have to be subscribed again, since the loss dropped them.
    EXPECT_EQ(m_fake->subscriptions().size(), 5u);
    ASSERT_EQ(Requests().size(), requests + 1);
    // Changes made during the gap were missed, so the handler asks for the whole channel status.
    EXPECT_EQ(Requests().back()["method"], 3);
    RunFor(60.0);
    EXPECT_FALSE(ChannelManager::IsExit);
}

// The order of subscribing is left open; the set of topics, each ending in the room code, is not.
TEST_F(GlobalMessageTest, SubscribesTheRoomTopics) {
    AddHandler();
    EXPECT_THAT(m_fake->subscriptions(),
                ::testing::UnorderedElementsAre(Config::UserStatusTopic() + "A1", Config::AuidoControlTopic() + "A1",
                                                Config::CameraControlTopic() + "A1",
                                                Config::CameraControlCallbackTopic() + "A1",
                                                Config::rpc_response_topic() + "A1"));
    EXPECT_TRUE(Requests().empty());  // made while connected: no catch-up request
}

// A status message can bring in a member whom no channel status has listed, as 9 shows. Member
// names differ in case between the messages ("user", "User"), and both spellings are read.
TEST_F(GlobalMessageTest, MemberStatusMessagesUpdateOtherMembers) {
    AddHandler();
    ConfirmJoin();
    DeliverOn(Config::UserStatusTopic(),
              R"({"user":{"id":9,"nickName":"cy"},"senderid":9,"STATUS":2,"AudioEnable":true})");
    ASSERT_NE(m_meeting->FindUser(9), nullptr);
    EXPECT_EQ(m_meeting->FindUser(9)->User().nickName, "cy");
    EXPECT_TRUE(m_meeting->FindUser(9)->AudioEnable());

    // The echo of what this client would send itself.
    DeliverOn(Config::UserStatusTopic(), R"({"User":{"id":10},"SenderId":42})");
    // The sender id 42 is the local user's, so the message is dropped although it describes user
    // 10.
    EXPECT_EQ(m_meeting->FindUser(10), nullptr);

    DeliverOn(Config::UserStatusTopic(), R"({"User":{"id":"ten"}})");
    EXPECT_THAT(logs(), HasLogContaining("用户状态序列化错误："));
}

// The join answer arriving while paused is lost, not queued, so resuming has to ask for the
// channel status. Adding the handler sent no request, which makes that one the first.
TEST_F(GlobalMessageTest, TheBackgroundDropsAnswersAndTheReturnCatchesUp) {
    AddHandler();
    engine::Application::SetPaused(true);
    ConfirmJoin();
    EXPECT_EQ(m_meeting->GetChannelStatus(), nullptr);
    engine::Application::SetPaused(false);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0]["method"], 3);
}

// The link exists while the handler is enabled. Disabling must clear it, or a caller would reach a
// handler no longer in service, and must stop the watchdog too.
TEST_F(GlobalMessageTest, ServesTheQuitLinkWhileEnabled) {
    GlobalMessage* handler = AddHandler();
    // ASSERT, because calling an empty std::function throws.
    ASSERT_TRUE(MeetingLinks::quitChannel);
    MeetingLinks::quitChannel({42});
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0]["method"], 2);
    handler->SetEnabled(false);
    EXPECT_FALSE(MeetingLinks::quitChannel);
    EXPECT_FALSE(handler->watchdogArmed());
}

}  // namespace
}  // namespace kavrin
