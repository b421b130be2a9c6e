/*
 * Builds a toast from its template, or on a bare object when there is no template, and leaves its
 * end to the engine's delayed destruction. Each toast works out its own place every frame from the
 * siblings before it, so no list of toasts is kept. The callback runs from OnDestroy rather than
 * from a timer.
 */
#include "kavrin/core/toast.h"

#include <nlohmann/json.hpp>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

void Toast::Show(engine::Transform* parentCanvas, const std::string& message,
                 std::function<void()> callback, float duration) {
    auto tmpl = engine::Resources::Load("prefabs/Toast");
    engine::GameObject* go = tmpl ? engine::Instantiate(tmpl, parentCanvas)
                                  : engine::GameObject::Create("Toast", parentCanvas);
    Toast* toast = go->GetComponent<Toast>();
    if (!toast) toast = go->AddComponent<Toast>();
    toast->m_callback = std::move(callback);
    toast->m_message = message;
    toast->Layout();
    engine::Debug::Trace("toast", nlohmann::json{{"text", message}, {"duration", duration}}.dump());
    engine::Destroy(go, duration);
}

void Toast::Place() {
    auto* rect = engine::RectTransform::Require(gameObject());
    float y = 0;
    if (engine::Transform* parent = transform()->parent()) {
        for (int i = 0; i < parent->childCount(); ++i) {
            engine::Transform* sibling = parent->GetChild(i);
            // Only siblings earlier in child order push this toast down. With two toasts of height
            // 100 before it, y becomes -(100 + 10) * 2 = -220.
            if (sibling == transform()) break;
            auto* other = dynamic_cast<engine::RectTransform*>(sibling);
            if (other && sibling->gameObject()->activeSelf() && sibling->GetComponent<Toast>()) {
                y -= other->sizeDelta().y + kGap;
            }
        }
    }
    rect->SetAnchoredPosition(engine::Vector2(0, y));
}

void Toast::LateUpdate() { Place(); }

void Toast::Layout() {
    auto* rect = engine::RectTransform::Require(gameObject());
    rect->SetLocalScale(engine::Vector3(1, 1, 1));
    if (!messageText) messageText = engine::Ref<engine::Text>(GetComponentInChildren<engine::Text>(true));
    int fontSize = 14;
    if (messageText) {
        messageText->SetText(m_message);
        fontSize = messageText->fontSize();
    }
    // Counts code points, not bytes, so a Chinese character counts once. Three characters at font
    // size 30 give a width of 30 * 3 + 40 = 130.
    float chars = static_cast<float>(engine::Text::CodePointCount(m_message));
    rect->SetSizeDelta(engine::Vector2(static_cast<float>(fontSize) * chars + 40.0f, 100.0f));
    Place();
}

void Toast::OnDestroy() {
    // The field is emptied before the call, so the callback cannot run a second time from this
    // toast.
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback) callback();
}

}  // namespace kavrin
