/*
 * Binds a badge to one member and repaints it when that member's status or join number changes.
 * UpdateHeader drops the old binding, stores the member with its id, subscribes and paints.
 * Refresh and Unbind first go through userStatus, which checks that the meeting state still holds
 * the member.
 */
#include "kavrin/ui/header.h"

#include <vector>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/ui/icons.h"

namespace kavrin {

std::string Header::LastCharacters(std::string_view text, size_t count) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so the others mark a start: "赵钱孙" has
        // nine bytes with starts 0, 3 and 6, and a count of 2 cuts at byte 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.size() <= count) return std::string(text);
    return std::string(text.substr(starts[starts.size() - count]));
}

std::string Header::ShortName(const UserStatus& member) {
    if (member.User().id == ChannelManager::Me.id) return "我";
    return LastCharacters(member.User().nickName, 2);
}

UserStatus* Header::userStatus() const {
    // The statuses belong to the meeting state; when it goes first (the scene
    // is torn down), the pointer must not be followed.
    ChannelManager* manager = ChannelManager::Instance();
    // Compares addresses without reading through m_user. A new object under the same id also
    // counts as a lost member.
    if (!m_user || !manager || manager->FindUser(m_userId) != m_user) return nullptr;
    return m_user;
}

void Header::Unbind() {
    // A member that is already gone is not touched; its handler id is just forgotten below.
    if (UserStatus* u = userStatus(); u && m_handler) u->RemovePropertyChanged(m_handler);
    m_user = nullptr;
    m_handler = 0;
}

void Header::UpdateHeader(UserStatus* member) {
    Unbind();
    m_user = member;
    m_userId = member ? member->User().id : 0;
    if (m_user) {
        engine::Ref<Header> self(this);
        m_handler = m_user->AddPropertyChanged([self](ViewModelBase&, const std::string& name) {
            if (self && (name == "Status" || name == "JoinNum")) self->Refresh();
        });
    }
    Refresh();
}

void Header::Refresh() {
    if (!userStatus()) return;
    if (nameText) nameText->SetText(ShortName(*m_user));
    ChannelManager* manager = ChannelManager::Instance();
    const bool sharer = manager && manager->CurrentShareId() == m_user->User().id;
    if (platformImg) {
        SetIcon(platformImg.get(), m_user->Platform() == 2 ? kPcIcon : kPhoneIcon);
        platformImg->SetColor(sharer ? Config::HighLightColor() : engine::Color::white);
    }
    if (backImg) {
        const auto& colors = Config::UserColors();
        auto found = colors.find(m_user->JoinNum());
        engine::Color color = found != colors.end() ? found->second : engine::Color(0, 0, 0, 0);
        // Comes after the join number lookup so that the disable colour wins over it.
        if (ChannelManager::PlayModel == PlayModel::Meeting && m_user->Status() != 2) color = Config::DisableColor();
        backImg->SetColor(color);
    }
}

}  // namespace kavrin
