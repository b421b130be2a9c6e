/*
 * Binds a row to one meeting member and redraws it when the host or the sharer changes. SetUser
 * drops the previous binding, fills the widgets and subscribes; the event callbacks then rerun the
 * refresh methods, which read the current state from ChannelManager and ignore the event's
 * payload. Refreshes and clicks reach the member through user(), so they see null once the meeting
 * no longer holds it. Clicks check the host role again instead of relying on a button's state.
 */
#include "kavrin/ui/user_line.h"

#include <any>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/message_box.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/ui/user_manager_view.h"
#include "platform/engine/ui/canvas.h"

namespace kavrin {

namespace {

bool LocalIsHost() {
    ChannelManager* manager = ChannelManager::Instance();
    return manager && manager->IsMaster();
}

}  // namespace

UserStatus* UserLine::user() const {
    ChannelManager* manager = ChannelManager::Instance();
    // Compares pointers without dereferencing m_user, which may already be stale. A different
    // object found under the same id also counts as gone.
    if (!m_user || !manager || manager->FindUser(m_userId) != m_user) return nullptr;
    return m_user;
}

void UserLine::SetUser(UserStatus* member) {
    // Unbinding first keeps the old subscriptions from piling up. With a null member the row then
    // stays unbound, with id 0.
    Unbind();
    m_user = member;
    m_userId = member ? member->User().id : 0;
    if (!m_user) return;
    if (header) header->UpdateHeader(m_user);
    if (audioListener) audioListener->AddListener(m_user);
    if (fullName) fullName->SetText(m_user->User().id == ChannelManager::Me.id ? "我" : m_user->User().nickName);
    RefreshMaster();
    RefreshShare();
    Subscribe();
}

// Leaves m_userId as it is; only SetUser changes it.
void UserLine::Unbind() {
    Unsubscribe();
    if (header) header->Unbind();
    if (audioListener) audioListener->AddListener(nullptr);
    m_user = nullptr;
}

void UserLine::OnDestroy() { Unbind(); }

void UserLine::Subscribe() {
    // The callbacks hold a Ref, so an event that arrives after the row is destroyed does nothing.
    engine::Ref<UserLine> self(this);
    m_subscriptions[EventBus::subscribe("MasterChanged", [self](const std::any&) {
        if (self) self->RefreshMaster();
    })] = "MasterChanged";
    m_subscriptions[EventBus::subscribe("ShareingChanged", [self](const std::any&) {
        if (self) self->RefreshShare();
    })] = "ShareingChanged";
}

void UserLine::Unsubscribe() {
    for (const auto& [id, name] : m_subscriptions) EventBus::unSubscribe(name, id);
    m_subscriptions.clear();
}

void UserLine::RefreshMaster() {
    ChannelManager* manager = ChannelManager::Instance();
    UserStatus* member = user();
    const bool host = member && manager && manager->GetChannelStatus() &&
                      manager->GetChannelStatus()->MasterId() == member->User().id;
    if (masterUI) masterUI->SetActive(host);
    if (moreBtn) moreBtn->SetInteractable(member && LocalIsHost() && member->User().id != ChannelManager::Me.id);
}

void UserLine::RefreshShare() {
    ChannelManager* manager = ChannelManager::Instance();
    UserStatus* member = user();
    const bool sharer = member && manager && manager->CurrentShareId() == member->User().id;
    if (changeShareImg) changeShareImg->SetColor(sharer ? Config::HighLightColor() : engine::Color::white);
    if (header) header->Refresh();
}

std::string UserLine::InviteQuestion(const UserStatus& member) {
    if (member.User().id == ChannelManager::Me.id) return "是否开启你的画面分享?";
    return "是否邀请" + member.User().nickName + "开启画面分享?";
}

void UserLine::ChangeShareClick() {
    ChannelManager* manager = ChannelManager::Instance();
    UserStatus* member = user();
    // LocalIsHost() is false without a ChannelManager, so `manager` is non-null by the time
    // CurrentShareId() is called.
    if (!member || !LocalIsHost() || manager->CurrentShareId() == member->User().id) return;
    auto* canvas = GetComponentInParent<engine::Canvas>();
    const uint32_t id = member->User().id;
    const bool own = id == ChannelManager::Me.id;
    // Captures plain values, since the row and the member may both be gone when the question is
    // answered.
    MessageBox::Show(canvas ? canvas->transform() : nullptr, InviteQuestion(*member), [id, own](bool ok) {
        GlobalMessage* control = GlobalMessage::Instance();
        if (!ok || !control) return;
        if (own) {
            control->SetChannelModel(0);
        } else {
            control->SetUserCamera(id);
        }
    });
}

void UserLine::MoreClick() {
    UserStatus* member = user();
    if (!member || !LocalIsHost() || member->User().id == ChannelManager::Me.id || !manager) return;
    manager->ShowMore(this);
}

}  // namespace kavrin
