/*
 * Tests the header strip and the members panel in a simulated meeting, with a fake RTC engine, a
 * built UI scene and member lists pushed through the fixture. Each test calls Start first, which
 * joins the meeting and finds the strip and the panel. It then calls the components directly and
 * reads back texts, colours, active flags, requests and message boxes. Step and RunFor let pending
 * work run before such a check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/message_box.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/header_list_view.h"
#include "kavrin/ui/user_manager_view.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/find.h"
#include "platform/engine/resources.h"
#include "platform/rtc/fake_rtc_engine.h"

using namespace kavrin;

namespace {

// A meeting of me (42), bob (7), "赵钱孙" (8) and dan (9) in camera mode with
// its camera-mode UI; `host` makes the local user the host.
class MembersTest : public fakes::MeetingFixture {
protected:
    // Stays void because gtest's ASSERT macros return from the enclosing function without a value.
    // Bob is the default sharer, and also the host unless `host` is set.
    void Start(bool host, uint32_t sharer = 7) {
        platform::rtc::FakeRtcEngine::Install();
        scene = testing_ui::BuildUiScene();
        AddHandler();
        Step();
        ConfirmJoin();
        PushStatus({{7, "bob"}, {8, "赵钱孙"}, {9, "dan"}},
                   {{"channelModel", 0}, {"shareId", sharer}, {"masterId", host ? kMe : 7u}});
        RunFor(0.1);
        ASSERT_TRUE(scene.shell->currentUIRoot);
        view = scene.shell->currentUIRoot->GetComponentInChildren<CameraModelView>();
        ASSERT_NE(view, nullptr);
        strip = view->header->GetComponent<HeaderListView>();
        panel = view->userPanel->GetComponent<UserManagerView>();
        ASSERT_TRUE(strip && panel);
    }

    // Reads the children in sibling order, which is what the strip shows; the view's headers
    // vector keeps member order and would not reveal a wrong arrangement.
    std::vector<std::string> StripNames() const {
        std::vector<std::string> out;
        for (int i = 0; i < strip->chlidRoot->childCount(); ++i) {
            out.push_back(strip->chlidRoot->GetChild(i)->GetComponent<Header>()->nameText->text());
        }
        return out;
    }

    // Returns just the data of the matching requests. The tests below use method 2 for a removal,
    // 4 for the local user's own sharing and 6 for a hand-over.
    std::vector<nlohmann::json> RequestsOf(int method) const {
        std::vector<nlohmann::json> out;
        for (const auto& r : Requests()) {
            if (r["method"] == method) out.push_back(r["data"]);
        }
        return out;
    }

    // Null when no message box is open, which the tests use to check that an action was refused.
    MessageBox* Dialog() const { return engine::FindObjectOfType<MessageBox>(); }

    testing_ui::UiScene scene;
    CameraModelView* view = nullptr;
    HeaderListView* strip = nullptr;
    UserManagerView* panel = nullptr;
};

TEST_F(MembersTest, BadgesShowShortNamesColoursAndTheSharerFirstInReverseOrder) {
    Start(false, 8);
    // Reverse member order, then the sharer (赵钱孙) to the front; three
    // characters show only the last two.
    EXPECT_EQ(StripNames(), (std::vector<std::string>{"钱孙", "an", "ob", "我"}));
    auto* sharer = strip->chlidRoot->GetChild(0)->GetComponent<Header>();
    EXPECT_EQ(sharer->platformImg->color(), Config::HighLightColor());
    // Members that are not online show the disable colour in a meeting;
    // online ones their join number's colour, or transparent without one.
    UserStatus* bob = m_meeting->FindUser(7);
    // The setter notifies the badge directly, so its colours are checked without a Step in
    // between.
    bob->SetStatus(2);
    // Child 2 is bob, as the order here is 8, 9, 7, 42.
    auto* bobBadge = strip->chlidRoot->GetChild(2)->GetComponent<Header>();
    EXPECT_EQ(bobBadge->backImg->color(), Config::UserColors().at(1));
    EXPECT_EQ(bobBadge->platformImg->color(), engine::Color::white);
    // Join number 7 has no entry in the colour table, which leads to the transparent fallback.
    bob->SetJoinNum(7);
    EXPECT_EQ(bobBadge->backImg->color(), engine::Color(0, 0, 0, 0));
    bob->SetStatus(1);
    EXPECT_EQ(bobBadge->backImg->color(), Config::DisableColor());

    // A new sharer comes first; the others keep reverse order.
    PushStatus({{7, "bob"}, {8, "赵钱孙"}, {9, "dan"}}, {{"channelModel", 0}, {"shareId", 9}, {"masterId", 7}});
    RunFor(0.1);
    EXPECT_EQ(StripNames(), (std::vector<std::string>{"an", "钱孙", "ob", "我"}));
}

TEST_F(MembersTest, TheToggleShowsTheMiddleBadgesOfALongStrip) {
    Start(false);
    PushStatus({{7, "bob"}, {8, "cai"}, {9, "dan"}, {10, "eve"}, {11, "fay"}},
               {{"channelModel", 0}, {"shareId", 7}, {"masterId", 7}});
    RunFor(0.1);
    ASSERT_EQ(strip->chlidRoot->childCount(), 6);
    std::vector<bool> shown;
    for (int i = 0; i < 6; ++i) shown.push_back(strip->chlidRoot->GetChild(i)->gameObject()->activeSelf());
    // Me and five others make six badges, so positions 3 and 4 are the hidden ones.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true, true}));
    // SetIsOn calls the listeners, and through them ApplyVisibility, so the result can be read at
    // once.
    strip->toggle->SetIsOn(true);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(strip->chlidRoot->GetChild(i)->gameObject()->activeSelf()) << i;
}

TEST_F(MembersTest, ANonHostHasNoUsableMoreButtonAndItsShareButtonDoesNothing) {
    Start(false);
    view->ShowUsersDiaglog();
    Step();
    EXPECT_EQ(panel->title->text(), "成员(4)");
    UserLine* own = panel->LineOf(kMe);
    UserLine* cai = panel->LineOf(8);
    ASSERT_TRUE(own && cai);
    EXPECT_EQ(own->fullName->text(), "我");
    EXPECT_EQ(cai->fullName->text(), "赵钱孙");
    EXPECT_TRUE(panel->LineOf(7)->masterUI->activeSelf());
    EXPECT_FALSE(cai->masterUI->activeSelf());
    EXPECT_FALSE(cai->moreBtn->interactable());
    // Called directly, past the disabled button, to check that the line's own methods refuse a
    // non-host as well.
    cai->MoreClick();
    cai->ChangeShareClick();
    EXPECT_FALSE(panel->morePanle->gameObject()->activeSelf());
    EXPECT_EQ(Dialog(), nullptr);
    // A member who leaves loses its line and its badge.
    m_meeting->RemoveUser(9);
    // The line and the badge are gone as soon as RemoveUser returns, while the title is read after
    // a Step.
    EXPECT_EQ(panel->LineOf(9), nullptr);
    EXPECT_EQ(panel->userLines.size(), 3u);
    EXPECT_EQ(strip->chlidRoot->childCount(), 3);
    Step();
    EXPECT_EQ(panel->title->text(), "成员(3)");
    // The panel is a page: the back key closes it and the menu comes back.
    EXPECT_EQ(PageStack::Top(), static_cast<IPageRoute*>(panel));
    PageStack::Back();
    // Long enough for the panel's 0.2 fade to end, after which it is inactive.
    RunFor(0.5);
    EXPECT_FALSE(panel->gameObject()->activeSelf());
    EXPECT_TRUE(PageStack::pageRoutes().empty());
}

TEST_F(MembersTest, TheHostRemovesAndHandsOverOnlyAfterConfirming) {
    Start(true);
    view->ShowUsersDiaglog();
    Step();
    UserLine* bob = panel->LineOf(7);
    ASSERT_TRUE(bob && bob->moreBtn->interactable());
    // The host gets no usable button on its own line, so it cannot pick itself for removal or
    // hand-over.
    EXPECT_FALSE(panel->LineOf(kMe)->moreBtn->interactable());

    bob->MoreClick();
    EXPECT_TRUE(panel->morePanle->gameObject()->activeSelf());
    panel->RemoveSelected();
    EXPECT_FALSE(panel->morePanle->gameObject()->activeSelf());
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->messageText->text(), "确定将bob移除会议?");
    EXPECT_EQ(Dialog()->okBtn->GetComponentInChildren<engine::Text>(true)->text(), "确定");
    Dialog()->Cancel();
    Step();
    // Cancelling the box must send nothing; the removal request goes out after Ok alone.
    EXPECT_TRUE(RequestsOf(2).empty());
    bob->MoreClick();
    panel->RemoveSelected();
    Dialog()->Ok();
    Step();
    ASSERT_EQ(RequestsOf(2).size(), 1u);
    // A removal carries an array of ids, whereas the hand-over below carries a bare id.
    EXPECT_EQ(RequestsOf(2)[0], nlohmann::json::array({7}));

    // Hand-over: refused silently while bob is offline.
    m_meeting->FindUser(7)->SetStatus(1);
    bob->MoreClick();
    panel->HandOverSelected();
    EXPECT_EQ(Dialog(), nullptr);
    m_meeting->FindUser(7)->SetStatus(2);
    // Works without another MoreClick, because the refused attempt leaves bob selected.
    panel->HandOverSelected();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->messageText->text(), "确定将主持人转让给bob?");
    Dialog()->Ok();
    Step();
    ASSERT_EQ(RequestsOf(6).size(), 1u);
    EXPECT_EQ(RequestsOf(6)[0], 7);
}

TEST_F(MembersTest, TheHostInvitesAMemberOrItselfToShare) {
    Start(true);
    view->ShowUsersDiaglog();
    Step();
    // Bob shares already: nothing to invite him to.
    panel->LineOf(7)->ChangeShareClick();
    EXPECT_EQ(Dialog(), nullptr);
    panel->LineOf(9)->ChangeShareClick();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->messageText->text(), "是否邀请dan开启画面分享?");
    Dialog()->Ok();
    Step();
    // Inviting somebody else is published on the camera control topic with "A1" appended. The
    // host's own sharing goes out as a request with method 4 instead, as checked further down.
    auto invitations = m_fake->publicationsOn(Config::CameraControlTopic() + "A1");
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(invitations[0].text)["User"], 9);
    panel->LineOf(kMe)->ChangeShareClick();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->messageText->text(), "是否开启你的画面分享?");
    Dialog()->Ok();
    Step();
    ASSERT_EQ(RequestsOf(4).size(), 1u);
    panel->Invite();
    // Invite answers with a banner that says the feature is not open yet.
    EXPECT_THAT(Banners(), testing::Contains("该功能暂未开放!"));
}

}  // namespace
