#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/media/agora_client.h"
#include "kavrin/media/audio_state_listener.h"
#include "kavrin/media/media.h"
#include "kavrin/media/video_encode_dialog.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/rtc/fake_rtc_engine.h"

using namespace kavrin;
using platform::rtc::FakeRtcEngine;
using testing::ElementsAre;

namespace {

// A meeting joined by the local user 42, with bob (7) and carol (8).
class MediaUiTest : public fakes::MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        RegisterMedia(MediaSettings{});
        FakeRtcEngine::Install();
        AddHandler();
        Step();
        ConfirmJoin();
        PushStatus({{7, "bob"}, {8, "carol"}});
        fake = FakeRtcEngine::Current();
        ASSERT_NE(fake, nullptr);
        fake->ClearCalls();
    }

    ChannelStatus& Status() { return *m_meeting->GetChannelStatus(); }
    UserStatus& Member(uint32_t id) { return *m_meeting->FindUser(id); }

    AudioStateListener* Indicator() {
        auto* rect = engine::RectTransform::Create("audio");
        rect->gameObject()->AddComponent<engine::Image>();
        rect->gameObject()->AddComponent<engine::Button>();
        return rect->gameObject()->AddComponent<AudioStateListener>();
    }

    std::vector<fakes::Publication> AudioOrders() const {
        return m_fake->publicationsOn(Config::AuidoControlTopic() + "A1");
    }

    std::vector<nlohmann::json> EncodeRequests() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : Requests()) {
            if (r["method"] == 7) out.push_back(r["data"]);
        }
        return out;
    }

    FakeRtcEngine* fake = nullptr;
};

TEST_F(MediaUiTest, TheIndicatorShowsTheMembersMicrophoneAndPresence) {
    AudioStateListener* indicator = Indicator();
    engine::Image* icon = indicator->image.get();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->enabled());  // nothing before a member is bound
    ASSERT_NE(indicator->audioOpen, nullptr);
    ASSERT_NE(indicator->audioClose, nullptr);

    UserStatus& bob = Member(7);
    bob.SetStatus(1);
    indicator->AddListener(&bob);
    EXPECT_TRUE(icon->enabled());
    EXPECT_EQ(icon->sprite(), indicator->audioClose);
    EXPECT_EQ(icon->color(), engine::Color::grey);  // offline
    bob.SetAudioEnable(true);
    EXPECT_EQ(icon->sprite(), indicator->audioOpen);
    bob.SetStatus(2);
    EXPECT_EQ(icon->color(), engine::Color::white);

    // Rebinding drops the old member.
    UserStatus& carol = Member(8);
    indicator->AddListener(&carol);
    EXPECT_EQ(icon->sprite(), indicator->audioClose);
    bob.SetAudioEnable(false);
    bob.SetAudioEnable(true);
    EXPECT_EQ(icon->sprite(), indicator->audioClose);

    // A member who leaves takes the binding along.
    m_meeting->RemoveUser(8);
    EXPECT_EQ(indicator->user(), nullptr);
    EXPECT_FALSE(icon->enabled());
}

TEST_F(MediaUiTest, TheOwnButtonSwitchesTheMicrophoneThroughTheEngine) {
    AudioStateListener* indicator = Indicator();
    UserStatus* me = m_meeting->MyStatus();
    indicator->AddListener(me);
    ASSERT_FALSE(me->AudioEnable());
    indicator->button->Press();
    EXPECT_THAT(fake->Calls(), ElementsAre("EnableLocalAudio 1", "MuteLocalAudioStream 0"));
    EXPECT_EQ(indicator->image->sprite(), indicator->audioClose);  // until the engine reports it
    fake->Raise([](const platform::rtc::RtcEventHandler& h) {
        h.onLocalAudioStateChanged(platform::rtc::LocalAudioState::Recording, platform::rtc::LocalAudioError::Ok);
    });
    Step();
    EXPECT_EQ(indicator->image->sprite(), indicator->audioOpen);
    EXPECT_TRUE(AudioOrders().empty());
}

TEST_F(MediaUiTest, OnlyTheHostOrdersAnotherOnlineMembersMicrophone) {
    AudioStateListener* indicator = Indicator();
    UserStatus& bob = Member(7);
    indicator->AddListener(&bob);

    bob.SetStatus(2);
    indicator->button->Press();  // not the host
    EXPECT_TRUE(AudioOrders().empty());

    Status().SetMasterId(kMe);
    bob.SetStatus(1);
    indicator->button->Press();  // offline
    EXPECT_TRUE(AudioOrders().empty());

    bob.SetStatus(2);
    bob.SetAudioEnable(true);
    indicator->button->Press();
    ASSERT_EQ(AudioOrders().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(AudioOrders()[0].text),
              nlohmann::json({{"SenderId", kMe}, {"AudioEnable", false}, {"Users", nlohmann::json::array({7})}}));
    EXPECT_TRUE(fake->Calls().empty());

    indicator->SetEnabled(false);  // a disabled indicator has no button action
    indicator->button->Press();
    EXPECT_EQ(AudioOrders().size(), 1u);
}

class VideoEncodeDialogTest : public MediaUiTest {
protected:
    VideoEncodeDialog* Show() {
        if (!m_root) {
            m_root = engine::Instantiate(engine::Resources::Load("UIPrefab/VideoEncodeDialog"));
        } else {
            m_root->SetActive(true);
        }
        return m_root->GetComponent<VideoEncodeDialog>();
    }
    engine::Toggle* ToggleAt(int i) {
        return m_root->transform()->Find("Panel/Toggle" + std::to_string(i))->gameObject()->GetComponent<engine::Toggle>();
    }
    void Press(const char* button) {
        m_root->transform()->Find(std::string("Panel/") + button)->gameObject()->GetComponent<engine::Button>()->Press();
    }
    std::vector<bool> States() {
        std::vector<bool> out;
        for (int i = 0; i < 4; ++i) out.push_back(ToggleAt(i)->isOn());
        return out;
    }

    engine::GameObject* m_root = nullptr;
};

TEST_F(VideoEncodeDialogTest, ShowsTheQualityInForceAndFollowsTheMeeting) {
    VideoEncodeDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(PageStack::Top(), dialog);
    EXPECT_THAT(States(), ElementsAre(false, false, true, false));
    Respond({{"method", 7}, {"data", 1}});  // another member chose 480P
    EXPECT_EQ(Status().VideoEncode(), 1);
    EXPECT_THAT(States(), ElementsAre(false, true, false, false));
}

TEST_F(VideoEncodeDialogTest, ConfirmingSetsTheQualityForEveryone) {
    Show();
    ToggleAt(3)->Press();
    Press("ok");
    EXPECT_EQ(Status().VideoEncode(), 3);
    EXPECT_EQ(fake->configurations().back().width, 1080);  // the local client applied it at once
    EXPECT_THAT(EncodeRequests(), ElementsAre(3));
    EXPECT_FALSE(m_root->activeSelf());
    EXPECT_EQ(PageStack::Top(), nullptr);
    Respond({{"method", 7}, {"data", 0}});  // hidden: no longer bound
    EXPECT_EQ(Status().VideoEncode(), 0);

    Show();
    EXPECT_THAT(States(), ElementsAre(true, false, false, false));
    Press("ok");  // the index already in force is sent all the same
    EXPECT_THAT(EncodeRequests(), ElementsAre(3, 0));
}

TEST_F(VideoEncodeDialogTest, CancelAndTheBackKeyChangeNothing) {
    Show();
    ToggleAt(0)->Press();
    Press("cancel");
    EXPECT_FALSE(m_root->activeSelf());
    EXPECT_EQ(Status().VideoEncode(), 2);

    Show();
    EXPECT_THAT(States(), ElementsAre(false, false, true, false));
    ToggleAt(1)->Press();
    EXPECT_TRUE(PageStack::Back());
    EXPECT_FALSE(m_root->activeSelf());
    EXPECT_EQ(Status().VideoEncode(), 2);
    EXPECT_TRUE(EncodeRequests().empty());
}

}  // namespace
