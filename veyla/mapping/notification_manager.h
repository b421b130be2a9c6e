#pragma once
// The mapping tool's toast.
//
// CreateNotification shows one short message with an icon on its frame,
// sized to the text: width = clamp(w, m_MinWidth, m_MaxWidth) + 192 and
// height = clamp(h × ⌈w ÷ m_MaxWidth⌉, m_MinHeight, m_MaxHeight) +
// m_Padding, for the text's preferred size (w, h) in whole pixels. Each
// message (and the first activation) starts a fade: fully visible for
// m_DurationBeforeFadeOut seconds, then opacity 1 − t^1.6 over
// m_FadeOutDuration seconds, then the toast object is hidden. A new message
// does not stop an earlier fade, so the first fade to end hides the toast.
//
// NotificationManager is the single entry point: the first instance hides
// the toast until the first message; a second one logs "There must be only
// one NotificationManager object in a scene." and destroys itself;
// Instance() logs "No NotificationManager instance found. Ensure one exists
// in the scene." when there is none.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace engine {
class CanvasGroup;
class GameObject;
class Image;
class RectTransform;
class Sprite;
class Text;
}  // namespace engine

namespace veyla {

enum class NotificationType { Success = 0, Info = 1, Warning = 2, Error = 3 };

class CreateNotification : public engine::Component {
  public:
    engine::Ref<engine::RectTransform> frame;
    engine::Ref<engine::Text> label;
    engine::Ref<engine::Image> icon;
    float m_DurationBeforeFadeOut = 0.5f;
    float m_FadeOutDuration = 1.0f;
    std::shared_ptr<engine::Sprite> m_SuccessIcon, m_InfoIcon, m_WarningIcon, m_ErrorIcon;
    float m_MinWidth = 192, m_MaxWidth = 800, m_MinHeight = 128, m_MaxHeight = 512, m_Padding = 32;

    void SetIconAndText(NotificationType type, const std::string& text);
    // The frame size for a text of preferred size (w, h).
    engine::Vector2 SizeFor(float w, float h) const;

    void OnEnable() override;

  private:
    engine::Routine Fade(float duration, float startAfter);
    void StartFade();
    bool m_FadedOnce = false;
};

class NotificationManager : public engine::Component {
  public:
    engine::Ref<engine::GameObject> m_Notification;
    engine::Ref<CreateNotification> m_CreateNotification;

    static NotificationManager* Instance();

    void InitNotification(NotificationType type, const std::string& text);
    void GenerateNotification(const std::string& text) { InitNotification(NotificationType::Info, text); }
    void GenerateSuccess(const std::string& text) { InitNotification(NotificationType::Success, text); }
    void GenerateWarning(const std::string& text) { InitNotification(NotificationType::Warning, text); }
    void GenerateError(const std::string& text) { InitNotification(NotificationType::Error, text); }

    // The last message shown (for traces and tests).
    const std::string& lastText() const { return m_LastText; }

    void Awake() override;
    void OnDestroy() override;

  private:
    std::string m_LastText;
};

}  // namespace veyla
