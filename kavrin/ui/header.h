#pragma once
// Header: one member's badge in the header strip and in the member lines.
//
// UpdateHeader(member) binds the badge to the member (refreshing on its
// "Status" and "JoinNum" notifications) and shows: "我" for the local user,
// else the nick name cut to its last two characters; the icon "UI/pc" for
// platform 2, "UI/phone" otherwise, tinted Config's highlight colour for the
// current sharer (white otherwise); the background Config::UserColors() of
// the join number (transparent black when it has none), or Config's disable
// colour in a meeting while the member is not online (Status 2).
//
// Thread rule: main thread only. The member must outlive the binding: whoever
// removes a member calls Unbind (or destroys the badge) while it still exists.

#include <string>
#include <string_view>

#include "kavrin/core/user_status.h"
#include "kavrin/core/view_model_base.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class Header : public engine::Component {
public:
    engine::Ref<engine::Text> nameText;
    engine::Ref<engine::Image> platformImg;
    engine::Ref<engine::Image> backImg;

    // The bound member while the meeting state still holds it (null once the
    // member or the meeting state is gone).
    UserStatus* userStatus() const;
    void UpdateHeader(UserStatus* member);
    void Unbind();
    // Re-reads the member (the sharer may have changed).
    void Refresh();

    // The last `count` characters (code points) of a UTF-8 text.
    static std::string LastCharacters(std::string_view text, size_t count);
    static std::string ShortName(const UserStatus& member);

    static constexpr const char* kPcIcon = "UI/pc";
    static constexpr const char* kPhoneIcon = "UI/phone";

protected:
    void OnDestroy() override { Unbind(); }

private:
    UserStatus* m_user = nullptr;
    uint32_t m_userId = 0;
    ViewModelBase::HandlerId m_handler = 0;
};

}  // namespace kavrin
