#pragma once
// LogMessageMananger: the transient white and red text banners of a meeting.
//
// A banner is the template "prefabs/LogMessage" under the landscape root when
// the screen is wider than high, else under the portrait root; white for
// messages, red for errors; sized (font size × characters + 200) by 85, its
// text centred in landscape and left-aligned (vertically centred) in portrait.
// It goes away 2 seconds after it is shown and then runs its callback.
// Banners are independent: several can show at once, each with its own
// life. They never cover each other: the banners of a root stand in a column
// in the order they were shown, the oldest where a lone banner stands (the
// middle of the root), each later one kBannerGap below the one before; when
// one goes, those below it move up. When the screen turns, the banners
// showing move to the root of the new orientation.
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
    static constexpr float kBannerGap = 10.0f;

    // Places the banners of both roots in their columns (done every frame and
    // whenever a banner is shown).
    void LayoutBanners();

protected:
    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    static void Show(const std::string& text, bool error, std::function<void()> callback);
    void MoveBanners(bool landscape);

    static inline engine::Ref<LogMessageMananger> s_instance;
    std::string m_subscription;
    friend struct LogMessageManangerStatics;
};

}  // namespace kavrin
