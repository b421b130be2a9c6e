/*
 * Keeps one row per meeting member while the panel is enabled and runs the host's actions on a
 * chosen row. Enabling builds rows from the current members and then follows the join and quit
 * events; disabling undoes all of it, so each opening starts from fresh meeting state. A row's
 * "more" button calls ShowMore, which stores the row in selectedLine for the remove and hand-over
 * actions. These ask first and send their request through GlobalMessage from the answer callback.
 */
#include "kavrin/ui/user_manager_view.h"

#include <any>

#include <fmt/format.h>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/message_box.h"
#include "kavrin/core/root.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/ui/camera_model_view.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"

namespace kavrin {

void UserManagerView::OnEnable() {
    m_closing = false;
    if (ChannelManager* manager = ChannelManager::Instance()) {
        for (const auto& member : manager->UserStatuses()) AddLine(member.get());
    }
    engine::Ref<UserManagerView> self(this);
    m_subscriptions[EventBus::subscribe("UserJoin", [self](const std::any& payload) {
        // The payload must hold exactly a UserStatus*; any_cast yields null for another type and
        // the event is ignored.
        if (auto* const* member = std::any_cast<UserStatus*>(&payload); self && member) self->AddLine(*member);
    })] = "UserJoin";
    m_subscriptions[EventBus::subscribe("UserQuit", [self](const std::any& payload) {
        if (auto* const* member = std::any_cast<UserStatus*>(&payload); self && member) self->RemoveLine(*member);
    })] = "UserQuit";
    CloseMore();
    PageStack::Push(this);
}

// Rows are unbound before they are destroyed so that their own bus subscriptions go first. Entries
// whose row is already gone are skipped.
void UserManagerView::OnDisable() {
    for (const auto& [id, name] : m_subscriptions) EventBus::unSubscribe(name, id);
    m_subscriptions.clear();
    for (auto& line : userLines) {
        if (!line) continue;
        line->Unbind();
        engine::DestroyImmediate(line->gameObject());
    }
    userLines.clear();
    CloseMore();
    PageStack::Forget(this);
}

void UserManagerView::OnDestroy() { PageStack::Forget(this); }

void UserManagerView::Update() {
    if (!title) return;
    ChannelManager* manager = ChannelManager::Instance();
    title->SetText(fmt::format("成员({0})", manager ? manager->UserStatuses().size() : 0));
}

void UserManagerView::AddLine(UserStatus* member) {
    // A member who already has a row is skipped, so a repeated join event adds no duplicate.
    if (!member || !contentRoot || LineOf(member->User().id)) return;
    auto line = engine::Resources::Load(kLineTemplate);
    engine::GameObject* go = line ? engine::Instantiate(line, contentRoot.get()) : nullptr;
    UserLine* userLine = go ? go->GetComponent<UserLine>() : nullptr;
    if (!userLine) return;
    go->transform()->SetLocalScale(engine::Vector3(1, 1, 1));
    // Named after its member, so a script can find one line among many.
    go->SetName("User_" + std::to_string(member->User().id));
    // MoreClick does nothing without this back reference.
    userLine->manager = engine::Ref<UserManagerView>(this);
    userLine->SetUser(member);
    userLines.emplace_back(userLine);
    LayoutLines();
}

// Restacks all rows from the top: three rows sit at y 0, -110 and -220, and when the second is
// removed the third moves up to -110. Dead entries take no space.
void UserManagerView::LayoutLines() {
    float y = 0;
    for (auto& line : userLines) {
        if (!line) continue;
        if (auto* rect = dynamic_cast<engine::RectTransform*>(line->transform())) rect->SetAnchoredPosition(engine::Vector2(0, y));
        y -= kLineSpacing;
    }
}

void UserManagerView::RemoveLine(UserStatus* member) {
    for (auto it = userLines.begin(); it != userLines.end(); ++it) {
        if (*it && (*it)->userId() == member->User().id) {
            // The pop-up acts on selectedLine, so it must close before that row is destroyed.
            if (selectedLine.get() == it->get()) CloseMore();
            (*it)->Unbind();
            engine::DestroyImmediate((*it)->gameObject());
            // Erasing invalidates `it`, so the loop has to be left right after the new layout.
            userLines.erase(it);
            LayoutLines();
            return;
        }
    }
}

UserLine* UserManagerView::LineOf(uint32_t id) const {
    for (const auto& line : userLines) {
        if (line && line->userId() == id) return line.get();
    }
    return nullptr;
}

// m_closing turns repeated calls during the exit animation into no-ops; OnEnable clears it for the
// next opening.
void UserManagerView::Cancel() {
    if (m_closing) return;
    m_closing = true;
    // Held as a Ref because the callback may run only when the exit animation ends, and the camera
    // view could be gone by then.
    engine::Ref<CameraModelView> camera(GetComponentInParent<CameraModelView>());
    Hide([camera] {
        if (camera) camera->ShowMenu();
    });
}

void UserManagerView::Invite() { LogMessageMananger::ShowMessage(kNotOpen); }

void UserManagerView::ShowMore(UserLine* line) {
    ChannelManager* manager = ChannelManager::Instance();
    // Checks the role here as well as in the row's click handler, since this method is public.
    if (!line || !line->user() || !manager || !manager->IsMaster() || !morePanle) return;
    selectedLine = engine::Ref<UserLine>(line);
    morePanle->gameObject()->SetActive(true);
    if (line->moreBtn) morePanle->SetPosition(line->moreBtn->transform()->position());
    morePanle->SetAsLastSibling();
}

void UserManagerView::CloseMore() {
    if (morePanle) morePanle->gameObject()->SetActive(false);
    selectedLine = engine::Ref<UserLine>();
}

void UserManagerView::RemoveSelected() {
    ChannelManager* manager = ChannelManager::Instance();
    UserLine* line = selectedLine.get();
    // Checked again because the host role or the member may have changed while the pop-up was
    // open.
    if (!line || !line->user() || !manager || !manager->IsMaster()) return;
    // The id and the nick name are copied out now, so the answer does not depend on the row or the
    // member still existing.
    const uint32_t id = line->user()->User().id;
    const std::string question = "确定将" + line->user()->User().nickName + "移除会议?";
    CloseMore();
    MessageBox::Show(Root::TopCanvas(), question, [id](bool ok) {
        if (GlobalMessage* control = GlobalMessage::Instance(); ok && control) control->QuitChannel({id});
    });
}

void UserManagerView::HandOverSelected() {
    ChannelManager* manager = ChannelManager::Instance();
    UserLine* line = selectedLine.get();
    if (!line || !line->user() || !manager || !manager->IsMaster()) return;
    // Returns before CloseMore, so the pop-up stays open and no question appears.
    if (line->user()->Status() != 2) return;
    const uint32_t id = line->user()->User().id;
    const std::string question = "确定将主持人转让给" + line->user()->User().nickName + "?";
    CloseMore();
    MessageBox::Show(Root::TopCanvas(), question, [id](bool ok) {
        if (GlobalMessage* control = GlobalMessage::Instance(); ok && control) control->SetMaster(id);
    });
}

}  // namespace kavrin
