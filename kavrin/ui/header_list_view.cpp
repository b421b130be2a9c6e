/*
 * Keeps the strip's badges in line with the meeting's members by destroying and remaking them on
 * each change. OnEnable subscribes to the member events and the toggle, then builds. Build fills
 * the root, puts the sharer in front and ends in ApplyVisibility, which hides and places the
 * children. OnDisable undoes the subscriptions with the ids kept in m_subscriptions.
 */
#include "kavrin/ui/header_list_view.h"

#include <any>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

void HeaderListView::OnEnable() {
    engine::Ref<HeaderListView> self(this);
    for (const char* name : {"ShareingChanged", "UserJoin"}) {
        m_subscriptions[EventBus::subscribe(name, [self](const std::any&) {
            if (self) self->Rebuild();
        })] = name;
    }
    m_subscriptions[EventBus::subscribe("UserQuit", [self](const std::any& payload) {
        // The leaving member may still be in the member list while this event runs, so Build is
        // told to skip it. A payload of another type gives null here, which means a plain rebuild.
        const UserStatus* const* leaving = std::any_cast<UserStatus*>(&payload);
        if (self) self->Build(leaving ? *leaving : nullptr);
    })] = "UserQuit";
    if (toggle) {
        m_toggleListener = toggle->onValueChanged().AddListener([self](bool) {
            if (self) self->ApplyVisibility();
        });
    }
    Rebuild();
}

void HeaderListView::OnDisable() {
    for (const auto& [id, name] : m_subscriptions) EventBus::unSubscribe(name, id);
    m_subscriptions.clear();
    if (toggle && m_toggleListener) toggle->onValueChanged().RemoveListener(m_toggleListener);
    m_toggleListener = 0;
}

void HeaderListView::Rebuild() { Build(nullptr); }

void HeaderListView::Build(const UserStatus* leaving) {
    for (auto& header : headers) {
        if (!header) continue;
        header->Unbind();
        // Destroyed at once, so that ApplyVisibility counts and places the new children alone.
        engine::DestroyImmediate(header->gameObject());
    }
    headers.clear();
    ChannelManager* manager = ChannelManager::Instance();
    if (!manager || !chlidRoot) return;
    auto badge = engine::Resources::Load(kHeaderTemplate);
    if (!badge) return;
    Header* sharer = nullptr;
    for (const auto& member : manager->UserStatuses()) {
        if (member.get() == leaving) continue;
        engine::GameObject* go = engine::Instantiate(badge, chlidRoot.get());
        Header* header = go ? go->GetComponent<Header>() : nullptr;
        if (!header) continue;
        // Members 42, 7, 8, 9 end up as 9, 8, 7, 42; with 8 sharing, the strip reads 8, 9, 7, 42.
        // The headers vector stays in member order.
        go->transform()->SetAsFirstSibling();
        header->UpdateHeader(member.get());
        headers.emplace_back(header);
        if (member->User().id == manager->CurrentShareId()) sharer = header;
    }
    if (sharer) sharer->transform()->SetAsFirstSibling();
    ApplyVisibility();
}

void HeaderListView::ApplyVisibility() {
    if (!chlidRoot) return;
    const int count = chlidRoot->childCount();
    const bool expanded = toggle && toggle->isOn();
    float x = 50.0f;
    for (int i = 0; i < count; ++i) {
        const int position = i + 1;
        // With six children and the toggle off, positions 1, 2, 5 and 6 show. With four or fewer,
        // nothing is hidden.
        const bool shown = expanded || position <= 2 || position >= count - 1;
        engine::Transform* child = chlidRoot->GetChild(i);
        child->gameObject()->SetActive(shown);
        if (auto* rect = dynamic_cast<engine::RectTransform*>(child); rect && shown) {
            // Left to right in sibling order.
            rect->SetAnchors(engine::Vector2(0, 0.5f), engine::Vector2(0, 0.5f));
            rect->SetAnchoredPosition(engine::Vector2(x, 0));
            // Advances for shown children alone, so hidden ones leave no gap: 50, 140, 230 and so
            // on.
            x += 90.0f;
        }
    }
}

}  // namespace kavrin
