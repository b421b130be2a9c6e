#pragma once
// UserLine: one member in the members panel ("prefabs/UserList").
//
// SetUser(member) binds the badge and the microphone indicator to the
// member; the name reads "我" for the local user, else the full nick name;
// the host mark shows exactly for the host; the "more" button is usable only
// when the local user is the host and the line is someone else's; the share
// icon is tinted Config's highlight colour for the current sharer. Host mark
// and "more" follow "MasterChanged", the share icon "ShareingChanged".
//
// The share button (host only, for a member who is not sharing) asks first:
// own line "是否开启你的画面分享?" then camera mode with the host as sharer;
// other lines "是否邀请" + nick + "开启画面分享?" then the invitation to share.
// The "more" button opens the panel's action pop-up.
//
// Thread rule: main thread only. The member must outlive the binding (see
// Header).

#include <map>
#include <string>

#include "kavrin/core/user_status.h"
#include "kavrin/media/audio_state_listener.h"
#include "kavrin/ui/header.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class UserManagerView;

class UserLine : public engine::Component {
public:
    engine::Ref<Header> header;
    engine::Ref<AudioStateListener> audioListener;
    engine::Ref<engine::Text> fullName;
    engine::Ref<engine::GameObject> masterUI;
    engine::Ref<engine::Button> moreBtn;
    engine::Ref<engine::Button> changeShareBtn;
    engine::Ref<engine::Image> changeShareImg;
    engine::Ref<UserManagerView> manager;

    // The bound member while the meeting state still holds it.
    UserStatus* user() const;
    // The bound member's id (also while it is being removed).
    uint32_t userId() const { return m_userId; }
    void SetUser(UserStatus* member);
    void Unbind();
    void ChangeShareClick();
    void MoreClick();

    static std::string InviteQuestion(const UserStatus& member);

protected:
    void OnDestroy() override;

private:
    void RefreshMaster();
    void RefreshShare();
    void Subscribe();
    void Unsubscribe();

    UserStatus* m_user = nullptr;
    uint32_t m_userId = 0;
    std::map<std::string, std::string> m_subscriptions;  // id -> event
};

}  // namespace kavrin
