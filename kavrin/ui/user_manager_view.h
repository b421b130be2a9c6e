#pragma once
// UserManagerView: the members panel, one line ("prefabs/UserList") per
// member, with the host's actions.
//
// Shown: a line for every member, a line added on "UserJoin" and destroyed on
// "UserQuit", and the panel joins the page stack (the back key closes it).
// Every frame the title reads "成员({0})". Cancel() (and the back key) plays
// the exit animation, then hides the panel and shows the camera view's menu
// again. Invite() shows the banner "该功能暂未开放!". Hidden: subscriptions
// dropped, lines destroyed, the action pop-up closed, the page stack left.
//
// The action pop-up (host only) opens at the pressed "more" button and
// remembers its line. Remove: "确定将" + nick + "移除会议?", then the quit
// request for that member. Hand over: only for an online member (Status 2;
// refused silently otherwise), "确定将主持人转让给" + nick + "?", then the host
// change. Both close the pop-up before asking, on the app's top canvas, with
// the confirm label "确定"; nothing is sent when the question is declined.
//
// Thread rule: main thread only.

#include <map>
#include <string>
#include <vector>

#include "kavrin/core/page_stack.h"
#include "kavrin/ui/ui_view.h"
#include "kavrin/ui/user_line.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class UserManagerView : public engine::Component, public UIView, public IPageRoute {
public:
    engine::Component& viewComponent() override { return *this; }
    static constexpr const char* kLineTemplate = "prefabs/UserList";
    static constexpr const char* kNotOpen = "该功能暂未开放!";
    static constexpr float kLineSpacing = 110.0f;

    engine::Ref<engine::Text> title;
    engine::Ref<engine::Transform> contentRoot;
    std::vector<engine::Ref<UserLine>> userLines;
    engine::Ref<engine::RectTransform> morePanle;
    engine::Ref<UserLine> selectedLine;

    void Cancel();
    void Invite();
    void didPop() override { Cancel(); }

    // The action pop-up of a line (from its "more" button).
    void ShowMore(UserLine* line);
    void CloseMore();
    void RemoveSelected();
    void HandOverSelected();

    UserLine* LineOf(uint32_t id) const;

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void AddLine(UserStatus* member);
    void LayoutLines();
    void RemoveLine(UserStatus* member);

    std::map<std::string, std::string> m_subscriptions;  // id -> event
    bool m_closing = false;
};

}  // namespace kavrin
