// The host's orders to a member's device: audio orders and invitations to
// share, as the channel control handler receives them.

#include "kavrin/messaging/device_control_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/core/message_box.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/messaging/messaging_links.h"
#include "platform/engine/find.h"
#include "testing/log_capture.h"

namespace kavrin {
namespace {

using testing_support::HasLog;
using testing_support::HasLogContaining;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint32_t kHost = 7;
constexpr uint32_t kOther = 8;

// A meeting in progress: the local user 42, the host 7 and member 8.
class DeviceControlTest : public fakes::MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        AddHandler();
        ConfirmJoin();
        PushStatus({{kHost, "host"}, {kOther, "bob"}}, {{"masterId", kHost}, {"channelModel", 0}, {"shareId", kHost}});
        MessagingLinks::enableLocalAudio = [this](bool on) { m_audio.push_back(on); };
    }

    void Order(uint32_t sender, bool enable, std::vector<uint32_t> users) {
        AudioControlMessage order;
        order.SenderId = sender;
        order.AudioEnable = enable;
        order.Users = std::move(users);
        DeliverOn(Config::AuidoControlTopic(), JsonHelper::ToJson(order));
    }

    void Invite(uint32_t sender, uint32_t user) {
        CameraControlMessage invitation;
        invitation.SenderId = sender;
        invitation.User = user;
        DeliverOn(Config::CameraControlTopic(), JsonHelper::ToJson(invitation));
    }

    // The banners about the microphone (the meeting shows others too).
    std::vector<std::string> AudioBanners() const {
        std::vector<std::string> out;
        for (const auto& text : Banners()) {
            if (text.find("禁言") != std::string::npos) out.push_back(text);
        }
        return out;
    }

    std::vector<MessageBox*> Dialogs() const { return engine::FindObjectsOfType<MessageBox>(); }

    std::vector<bool> m_audio;
};

TEST_F(DeviceControlTest, RecordsAreWrittenWithTheirPropertyNames) {
    AudioControlMessage order;
    order.SenderId = 7;
    order.Users = {42};
    EXPECT_EQ(JsonHelper::ToJson(order), R"({"SenderId":7,"AudioEnable":false,"Users":[42]})");
    auto read = JsonHelper::FromJson<CameraControlCallbackMessage>(R"({"senderid":"8","user":42,"callback":-1})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->senderId(), 8u);
    EXPECT_EQ(read->User, 42u);
    EXPECT_EQ(read->Callback, -1);
}

TEST_F(DeviceControlTest, TheHostMutesAndUnmutesTheListedMember) {
    Order(kHost, false, {kOther, 42});
    EXPECT_THAT(m_audio, ElementsAre(false));
    Order(kHost, true, {42});
    EXPECT_THAT(m_audio, ElementsAre(false, true));
    EXPECT_THAT(AudioBanners(), ElementsAre("你已被主持人禁言", "你已被解除禁言"));
}

TEST_F(DeviceControlTest, AudioOrdersThatAreNotForMeOrNotFromTheHostChangeNothing) {
    Order(kHost, false, {kOther});  // another member's order
    Order(42, false, {42});         // the echo of my own publication
    Order(kOther, false, {42});     // not the host
    EXPECT_THAT(m_audio, IsEmpty());
    EXPECT_THAT(AudioBanners(), IsEmpty());
    EXPECT_THAT(logs(), HasLog(std::string(GlobalMessage::kNotHostLog) + "8"));

    DeliverOn(Config::AuidoControlTopic(), R"({"SenderId":7,"AudioEnable":"maybe"})");
    EXPECT_THAT(logs(), HasLogContaining("设置用户音频错误："));
    EXPECT_THAT(m_audio, IsEmpty());
}

TEST_F(DeviceControlTest, AnAcceptedInvitationAsksToShare) {
    Invite(kHost, 42);
    auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(m_handler->showMessagebox());
    EXPECT_THAT(logs().EventFields("dialog"),
                ElementsAre(nlohmann::json{{"text", "主持人邀请你开启画面分享"}, {"ok", "开启"}}.dump()));

    // A second invitation while the dialog is open is dropped, not queued.
    Invite(kHost, 42);
    EXPECT_EQ(Dialogs().size(), 1u);

    size_t requests = Requests().size();
    dialogs[0]->Ok();
    Step();
    ASSERT_EQ(Requests().size(), requests + 1);
    EXPECT_EQ(Requests().back(), (nlohmann::json{{"method", 5}, {"data", 42}}));
    EXPECT_FALSE(m_handler->showMessagebox());
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(DeviceControlTest, ADeclinedInvitationSendsNothingAndAllowsTheNext) {
    Invite(kHost, 42);
    size_t requests = Requests().size();
    ASSERT_EQ(Dialogs().size(), 1u);
    Dialogs()[0]->Cancel();
    Step();
    EXPECT_EQ(Requests().size(), requests);
    EXPECT_FALSE(m_handler->showMessagebox());
    Invite(kHost, 42);
    EXPECT_EQ(Dialogs().size(), 1u);
}

TEST_F(DeviceControlTest, ADialogDestroyedWithoutAnAnswerCountsAsClosed) {
    Invite(kHost, 42);
    ASSERT_EQ(Dialogs().size(), 1u);
    engine::DestroyImmediate(Dialogs()[0]->gameObject());
    EXPECT_FALSE(m_handler->showMessagebox());
    Invite(kHost, 42);
    EXPECT_EQ(Dialogs().size(), 1u);
}

TEST_F(DeviceControlTest, InvitationsThatAreNotForMeOrNotFromTheHostAreIgnored) {
    Invite(kHost, kOther);
    Invite(42, 42);
    Invite(kOther, 42);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_THAT(logs(), HasLog(std::string(GlobalMessage::kNotHostLog) + "8"));

    DeliverOn(Config::CameraControlTopic(), R"({"SenderId":[7]})");
    EXPECT_THAT(logs(), HasLogContaining("邀请用户开启摄像头序列化错误："));
}

TEST_F(DeviceControlTest, InvitationAnswersAreReadAndIgnored) {
    size_t requests = Requests().size();
    DeliverOn(Config::CameraControlCallbackTopic(), R"({"SenderId":8,"User":42,"Callback":1})");
    EXPECT_EQ(Requests().size(), requests);
    EXPECT_TRUE(Dialogs().empty());
    DeliverOn(Config::CameraControlCallbackTopic(), "{broken");
    EXPECT_THAT(logs(), HasLogContaining("邀请用户开启摄像头回复序列化错误："));
}

TEST_F(DeviceControlTest, TheHostInvitesAMemberOnTheCameraTopic) {
    m_handler->SetUserCamera(kOther);
    auto sent = m_fake->publicationsOn(Config::CameraControlTopic() + "A1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, R"({"SenderId":42,"User":8})");
}

TEST_F(DeviceControlTest, EveryTopicRefusesDeepMessagesUnreadWithItsErrorLog) {
    // 100,000 levels (200 KB) where a record has one member, and 20 levels
    // inside a small message.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string prefix;
        std::string log;
    };
    const Case cases[] = {
        {Config::UserStatusTopic(), "用户状态序列化错误："},
        {Config::AuidoControlTopic(), "设置用户音频错误："},
        {Config::CameraControlTopic(), "邀请用户开启摄像头序列化错误："},
        {Config::CameraControlCallbackTopic(), "邀请用户开启摄像头回复序列化错误："},
        {Config::rpc_response_topic(), "RPC应答读取错误：method 0: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        logs().Clear();
        DeliverOn(c.prefix, R"({"SenderId":7,"method":3,"Users":)" + nested(100000) + "}");
        // Over the size bound of its kind, or (RPC answers may be long) over the depth.
        EXPECT_THAT(logs(), HasLogContaining(c.log + "JSON "));
        DeliverOn(c.prefix, R"({"SenderId":7,"method":3,"Users":)" + nested(20) + "}");
        EXPECT_THAT(logs(), HasLogContaining(c.log + "JSON nested deeper than "));
    }
    EXPECT_THAT(m_audio, IsEmpty());
    EXPECT_THAT(m_meeting->UserStatuses().size(), 3u);
    // The handler goes on: an order from the host still works.
    Order(kHost, false, {kMe});
    EXPECT_THAT(m_audio, ElementsAre(false));
}

}  // namespace
}  // namespace kavrin
