#pragma once
// ChangeModelDialog: the dialog that switches the meeting between the camera
// and the whiteboard mode.
//
// While enabled it is on the page stack (the back key cancels it), listens to
// its two buttons and follows "ChannelModeChanged": in mode 0 the camera
// choice is disabled (its text in `disableColor`) and the whiteboard choice
// enabled (text white), in mode 2 the reverse; mode 1 changes nothing.
// The camera choice asks every member to switch (SetChannelModel(0)) in a
// meeting, and switches locally in the demonstration; the whiteboard choice
// asks for mode 2 in a meeting and is refused in the demonstration with the
// toast "演示模式下无法使用该功能". Cancel() plays the exit animation, then
// hides the dialog and shows the camera-mode view's menu again.
//
// Thread rule: main thread only.

#include <cstdint>
#include <string>

#include "kavrin/core/config.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/ui/ui_view.h"
#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/button.h"

namespace kavrin {

class ChangeModelDialog : public engine::Component, public UIView, public IPageRoute {
public:
    engine::Component& viewComponent() override { return *this; }

    engine::Ref<engine::Button> cameraBtn;
    engine::Ref<engine::Button> whitebordBtn;
    engine::Color disableColor = Config::DisableColor();

    void ChangeToCameraModelClick();
    void ChangeToWhiteModelClick();
    void Cancel();
    void didPop() override { Cancel(); }

    static constexpr const char* kDemoRefusal = "演示模式下无法使用该功能";

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void UpdateState();
    static void SetChoice(engine::Button* button, bool enabled, const engine::Color& textColor);

    std::string m_eventSubId;
    uint64_t m_cameraClick = 0;
    uint64_t m_whiteboardClick = 0;
    bool m_closing = false;
};

}  // namespace kavrin
