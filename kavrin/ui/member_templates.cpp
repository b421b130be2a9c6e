/*
 * Builds the badges, member lines, header strip and members panel in code, as object trees whose
 * component fields are wired on the spot. RegisterMemberTemplates files the badge and line
 * builders under their resource paths; the strip and the line builder then load the badge by its
 * path, so registration has to come first. Box, Label, MakeButton and OnClick make the recurring
 * parts.
 */
#include "kavrin/ui/member_templates.h"

#include <string>

#include "kavrin/media/audio_state_listener.h"
#include "kavrin/ui/alpha_animation.h"
#include "kavrin/ui/header.h"
#include "kavrin/ui/header_list_view.h"
#include "kavrin/ui/user_line.h"
#include "kavrin/ui/user_manager_view.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {
namespace {

// One point serves as both anchor corners, so the box keeps its size whatever the parent's, and
// `position` counts from that point. Anchor (1, 0.5) with x -80 lies 80 left of the parent's right
// edge, at half height.
engine::RectTransform* Box(const std::string& name, engine::Transform* parent, engine::Vector2 anchor,
                           engine::Vector2 position, engine::Vector2 size) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetAnchors(anchor, anchor);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(position);
    return rect;
}

engine::Text* Label(engine::Transform* parent, const std::string& text, const char* name, int size = 28) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->StretchToParent();
    auto* label = rect->gameObject()->AddComponent<engine::Text>();
    label->SetFontSize(size);
    label->SetText(text);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    // The text covers its whole parent, so it must let taps through to the button or toggle
    // beneath it.
    label->SetRaycastTarget(false);
    return label;
}

engine::Button* MakeButton(const std::string& name, engine::Transform* parent, const std::string& text,
                           engine::Vector2 anchor, engine::Vector2 position, engine::Vector2 size) {
    auto* rect = Box(name, parent, anchor, position, size);
    // The label takes no taps, which leaves this faint image as the surface that receives them.
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0.15f));
    auto* button = rect->gameObject()->AddComponent<engine::Button>();
    if (!text.empty()) Label(rect, text, "Text");
    return button;
}

template <typename T, typename F>
void OnClick(engine::Button* button, T* target, F action) {
    // The listener holds a Ref instead of the raw pointer and tests it at each click, so a click
    // that comes after the target is destroyed does nothing. The action gets the target as its
    // argument and need not capture it.
    engine::Ref<T> ref(target);
    button->onClick().AddListener([ref, action] {
        if (ref) action(*ref);
    });
}

// Wires the Header's fields here, because the users of the template just fetch the component and
// call UpdateHeader. Header tests each of these fields before use, so a part left out would simply
// not be painted.
void BuildBadge(engine::GameObject& root) {
    auto* rect = engine::RectTransform::Require(&root);
    rect->SetSizeDelta(engine::Vector2(80, 80));
    auto* back = root.AddComponent<engine::Image>();
    back->SetRaycastTarget(false);
    auto* header = root.AddComponent<Header>();
    header->backImg = engine::Ref<engine::Image>(back);
    header->nameText = engine::Ref<engine::Text>(Label(rect, "", "Name", 26));
    // Moved inward by half its size of 24 on both axes, which puts the mark flush in the bottom
    // right corner, given a centred pivot.
    auto* platform = Box("Platform", rect, engine::Vector2(1, 0), engine::Vector2(-12, 12), engine::Vector2(24, 24));
    auto* icon = platform->gameObject()->AddComponent<engine::Image>();
    icon->SetRaycastTarget(false);
    header->platformImg = engine::Ref<engine::Image>(icon);
}

void BuildLine(engine::GameObject& root) {
    auto* rect = engine::RectTransform::Require(&root);
    // Spans the parent's width and hangs from its top edge: the anchors stretch sideways, so a
    // width delta of 0 means full width, while the height stays 100.
    rect->SetAnchors(engine::Vector2(0, 1), engine::Vector2(1, 1));
    rect->SetPivot(engine::Vector2(0.5f, 1));
    rect->SetSizeDelta(engine::Vector2(0, 100));
    root.AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0.05f));
    auto* line = root.AddComponent<UserLine>();

    // Without the badge template, or if the copy fails, line->header stays null and the rest of
    // the line is still built.
    if (auto badge = engine::Resources::Load(HeaderListView::kHeaderTemplate)) {
        if (engine::GameObject* go = engine::Instantiate(badge, rect)) {
            go->SetName("Header");
            // The cast is unchecked and relies on BuildBadge having required a RectTransform on
            // the badge's root.
            auto* badgeRect = static_cast<engine::RectTransform*>(go->transform());
            badgeRect->SetAnchors(engine::Vector2(0, 0.5f), engine::Vector2(0, 0.5f));
            badgeRect->SetAnchoredPosition(engine::Vector2(60, 0));
            line->header = engine::Ref<Header>(go->GetComponent<Header>());
        }
    }
    // The left parts are laid out by their centres: the name takes x 140 to 380 and the host mark
    // 385 to 475, so a wider name box would run into the mark.
    auto* name = Box("FullName", rect, engine::Vector2(0, 0.5f), engine::Vector2(260, 0), engine::Vector2(240, 80));
    auto* fullName = name->gameObject()->AddComponent<engine::Text>();
    fullName->SetFontSize(28);
    fullName->SetRaycastTarget(false);
    line->fullName = engine::Ref<engine::Text>(fullName);
    auto* master = Box("Master", rect, engine::Vector2(0, 0.5f), engine::Vector2(430, 0), engine::Vector2(90, 40));
    master->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0, 0.97f, 1, 0.4f));
    Label(master, "主持人", "Text", 22);
    // Holds the whole object, not the image, so that the background and its label are shown and
    // hidden together.
    line->masterUI = engine::Ref<engine::GameObject>(master->gameObject());

    // The right parts count back from the right edge: audio takes -355 to -285, share -260 to -160
    // and more -130 to -30. They keep their place when the line gets wider.
    auto* audio = Box("Audio", rect, engine::Vector2(1, 0.5f), engine::Vector2(-320, 0), engine::Vector2(70, 70));
    audio->gameObject()->AddComponent<engine::Image>();
    audio->gameObject()->AddComponent<engine::Button>();
    line->audioListener = engine::Ref<AudioStateListener>(audio->gameObject()->AddComponent<AudioStateListener>());
    engine::Button* share =
        MakeButton("ShareBtn", rect, "分享", engine::Vector2(1, 0.5f), engine::Vector2(-210, 0), engine::Vector2(100, 70));
    line->changeShareBtn = engine::Ref<engine::Button>(share);
    // This is the share button's own background, the image that MakeButton added.
    line->changeShareImg = engine::Ref<engine::Image>(share->GetComponent<engine::Image>());
    OnClick(share, line, [](UserLine& l) { l.ChangeShareClick(); });
    engine::Button* more =
        MakeButton("MoreBtn", rect, "更多", engine::Vector2(1, 0.5f), engine::Vector2(-80, 0), engine::Vector2(100, 70));
    line->moreBtn = engine::Ref<engine::Button>(more);
    OnClick(more, line, [](UserLine& l) { l.MoreClick(); });
}

}  // namespace

void RegisterMemberTemplates() {
    // The badge is registered ahead of the line because BuildLine loads it.
    engine::Resources::Register(HeaderListView::kHeaderTemplate, BuildBadge);
    engine::Resources::Register(UserManagerView::kLineTemplate, BuildLine);
}

engine::GameObject* BuildHeaderStrip(engine::Transform* parent) {
    auto* strip = engine::RectTransform::Create("Header", parent);
    strip->SetAnchors(engine::Vector2(0, 1), engine::Vector2(1, 1));
    strip->SetPivot(engine::Vector2(0.5f, 1));
    strip->SetSizeDelta(engine::Vector2(0, 100));
    strip->SetAnchoredPosition(engine::Vector2(0, -130));
    auto* list = strip->gameObject()->AddComponent<HeaderListView>();
    auto* content = engine::RectTransform::Create("Content", strip);
    content->StretchToParent();
    // Narrowing by 120 and moving left by 60 keeps the left edge in place and frees 120 on the
    // right for the toggle. In a strip 1000 wide the content spans 0 to 880 and the toggle 900 to
    // 980.
    content->SetSizeDelta(engine::Vector2(-120, 0));
    content->SetAnchoredPosition(engine::Vector2(-60, 0));
    list->chlidRoot = engine::Ref<engine::Transform>(content);
    auto* toggleRect = Box("Toggle", strip, engine::Vector2(1, 0.5f), engine::Vector2(-60, 0), engine::Vector2(80, 80));
    toggleRect->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0.15f));
    Label(toggleRect, "…", "Text");
    list->toggle = engine::Ref<engine::Toggle>(toggleRect->gameObject()->AddComponent<engine::Toggle>());
    // Starts collapsed, and sets the state without calling the value listeners.
    list->toggle->SetIsOnWithoutNotify(false);
    return strip->gameObject();
}

engine::GameObject* BuildMembersPanel(engine::Transform* parent) {
    auto* panel = engine::RectTransform::Create("UserPanel", parent);
    panel->StretchToParent();
    panel->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0.1f, 0.1f, 0.1f, 0.95f));
    panel->gameObject()->AddComponent<engine::CanvasGroup>();
    auto* view = panel->gameObject()->AddComponent<UserManagerView>();
    auto* exit = panel->gameObject()->AddComponent<AlphaAnimation>();
    // The fade runs from opaque to clear in 0.2; code that waits for the panel to go inactive must
    // allow for it.
    exit->animationType = AnimationType::ExitAnimation;
    exit->from = 1.0f;
    exit->to = 0.0f;
    exit->duration = 0.2f;

    auto* top = engine::RectTransform::Create("Top", panel);
    top->SetAnchors(engine::Vector2(0, 1), engine::Vector2(1, 1));
    top->SetPivot(engine::Vector2(0.5f, 1));
    top->SetSizeDelta(engine::Vector2(0, 120));
    view->title = engine::Ref<engine::Text>(Label(top, "成员(0)", "Title", 32));
    OnClick(MakeButton("CancelBtn", top, "关闭", engine::Vector2(0, 0.5f), engine::Vector2(90, 0), engine::Vector2(140, 80)),
            view, [](UserManagerView& v) { v.Cancel(); });
    OnClick(MakeButton("InviteBtn", top, "邀请", engine::Vector2(1, 0.5f), engine::Vector2(-90, 0), engine::Vector2(140, 80)),
            view, [](UserManagerView& v) { v.Invite(); });

    auto* content = engine::RectTransform::Create("Content", panel);
    content->StretchToParent();
    // Leaves 140 free at the top and reaches the panel's bottom edge: the height shrinks by 140
    // and the centre drops by 70. As the top bar is 120 high, a gap of 20 remains.
    content->SetSizeDelta(engine::Vector2(0, -140));
    content->SetAnchoredPosition(engine::Vector2(0, -70));
    view->contentRoot = engine::Ref<engine::Transform>(content);

    // One pop-up serves all the lines, so its buttons act on the view's selected member and carry
    // none themselves. It is created after the content and so is a later sibling, drawn over the
    // lines. Its buttons fill y 5 to 85 and -85 to -5 of a box that reaches from -100 to 100.
    auto* more = Box("MorePanel", panel, engine::Vector2(0.5f, 0.5f), engine::Vector2(0, 0), engine::Vector2(260, 200));
    more->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0.25f, 0.25f, 0.25f, 1));
    OnClick(MakeButton("RemoveBtn", more, "移除会议", engine::Vector2(0.5f, 0.5f), engine::Vector2(0, 45), engine::Vector2(220, 80)),
            view, [](UserManagerView& v) { v.RemoveSelected(); });
    OnClick(MakeButton("MasterBtn", more, "转让主持人", engine::Vector2(0.5f, 0.5f), engine::Vector2(0, -45), engine::Vector2(220, 80)),
            view, [](UserManagerView& v) { v.HandOverSelected(); });
    view->morePanle = engine::Ref<engine::RectTransform>(more);
    // The pop-up has its own switch besides the panel's, so that showing the panel does not open
    // it too.
    more->gameObject()->SetActive(false);
    panel->gameObject()->SetActive(false);
    return panel->gameObject();
}

}  // namespace kavrin
