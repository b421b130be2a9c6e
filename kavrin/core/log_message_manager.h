#pragma once
// LogMessageMananger: the transient white and red text banners of a meeting.
//
// A banner is the template "prefabs/LogMessage" under the landscape root when
// the screen is wider than high, else under the portrait root; white for
// messages, red for errors; sized (font size × characters + 200) by 85, its
// text centred in landscape and left-aligned (vertically centred) in portrait.
// It goes away 2 seconds after it is shown and then runs its callback.
// Banners are independent: several can show at once. When the screen turns,
// the banners showing move to the root of the new orientation.
// Without a banner manager in the scene the banner is made at the scene root
// (it still times out and calls back).
//
// Thread rule: main thread only.

#include <functional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

// One banner.
class LogMessage : public engine::Component {
public:
    engine::Ref<engine::Text> text;
    std::function<void()> callback;

protected:
    void OnDestroy() override;
};

class LogMessageMananger : public engine::Component {
public:
    static LogMessageMananger* instance() { return s_instance.get(); }

    static void ShowMessage(const std::string& text, std::function<void()> callback = {});
    static void ShowError(const std::string& text, std::function<void()> callback = {});

    engine::Ref<engine::Transform> portraitRoot;
    engine::Ref<engine::Transform> landscapeRoot;

    static constexpr float kLifetime = 2.0f;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    static void Show(const std::string& text, bool error, std::function<void()> callback);
    void MoveBanners(bool landscape);

    static inline engine::Ref<LogMessageMananger> s_instance;
    std::string m_subscription;
    friend struct LogMessageManangerStatics;
};

}  // namespace kavrin
