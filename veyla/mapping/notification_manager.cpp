/*
 * Shows one reusable toast: the manager activates the toast object and hands type and text to
 * CreateNotification, which sets label, icon and frame size and starts a fade coroutine that hides
 * the object at its end. The manager claims a per-scene slot in Awake and gives it back in
 * OnDestroy.
 */
#include "veyla/mapping/notification_manager.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "veyla/ar/single_instance.h"

namespace veyla {

engine::Vector2 CreateNotification::SizeFor(float w, float h) const {
    w = std::trunc(w);
    h = std::trunc(h);
    const float width = std::clamp(w, m_MinWidth, m_MaxWidth) + 192.0f;
    // Lines are counted from the unclamped width. A text of 1000 by 40 with the default limits
    // gives ceil(1.25) = 2 lines, so the height is clamp(80, 128, 512) + 32 = 160 and the width
    // 800 + 192 = 992.
    const float lines = std::ceil(w / m_MaxWidth);
    const float height = std::clamp(h * lines, m_MinHeight, m_MaxHeight) + m_Padding;
    return {width, height};
}

void CreateNotification::SetIconAndText(NotificationType type, const std::string& text) {
    float w = 0, h = 0;
    if (label) {
        label->SetText(text);
        w = label->preferredWidth();
        h = label->preferredHeight();
    }
    if (icon) {
        switch (type) {
            case NotificationType::Success:
                icon->SetSprite(m_SuccessIcon);
                break;
            case NotificationType::Warning:
                icon->SetSprite(m_WarningIcon);
                break;
            case NotificationType::Error:
                icon->SetSprite(m_ErrorIcon);
                break;
            default:
                icon->SetSprite(m_InfoIcon);
                break;
        }
    }
    if (frame) frame->SetSizeDelta(SizeFor(w, h));
    StartFade();
}

void CreateNotification::OnEnable() {
    // Later activations start no fade here, since SetIconAndText starts one for its own message.
    if (m_FadedOnce) return;
    m_FadedOnce = true;
    StartFade();
}

void CreateNotification::StartFade() {
    if (gameObject()->activeInHierarchy()) StartCoroutine(Fade(m_FadeOutDuration, m_DurationBeforeFadeOut));
}

engine::Routine CreateNotification::Fade(float duration, float startAfter) {
    float t = -startAfter;
    auto* group = GetComponent<engine::CanvasGroup>();
    while (t < 1.0f) {
        // The max keeps the toast opaque while t is negative; a negative base with a fractional
        // exponent would give NaN. At t = 0.5 the alpha is about 0.67.
        if (group != nullptr) group->SetAlpha(1.0f - std::pow(std::max(t, 0.0f), 1.6f));
        co_await engine::NextFrame{};
        // Looked up again because the component may have gone while the coroutine was suspended.
        group = GetComponent<engine::CanvasGroup>();
        t += static_cast<float>(engine::Time::deltaTime()) / duration;
    }
    gameObject()->SetActive(false);
}

NotificationManager* NotificationManager::Instance() {
    return SceneInstance<NotificationManager>::Get("NotificationManager");
}

void NotificationManager::Awake() {
    // A duplicate that loses the claim leaves its toast untouched.
    if (!SceneInstance<NotificationManager>::Claim(this, "NotificationManager")) return;
    if (m_Notification) {
        if (!m_CreateNotification) m_CreateNotification = engine::Ref<CreateNotification>(
                                       m_Notification->GetComponent<CreateNotification>());
        m_Notification->SetActive(false);
    }
}

void NotificationManager::OnDestroy() { SceneInstance<NotificationManager>::Release(this); }

void NotificationManager::InitNotification(NotificationType type, const std::string& text) {
    m_LastText = text;
    // Activation comes first: StartFade() does nothing while the object is inactive, so the
    // reverse order would show a hidden toast without this message's fade.
    if (m_Notification) m_Notification->SetActive(true);
    if (m_CreateNotification) m_CreateNotification->SetIconAndText(type, text);
}

}  // namespace veyla
