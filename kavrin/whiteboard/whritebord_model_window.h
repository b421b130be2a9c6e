#pragma once
// WhritebordModelWindow: the window of the whiteboard mode
// ("prefabs/WhirteboardModelUI"). The page in the web view draws the whole
// whiteboard, so the window shows nothing of its own: its screen capture does
// nothing (captures come from the page) and it adds no back handling (the
// controller hands the back key to the page). It keeps a WhiteboardMode whose
// ShareId follows the meeting's sharer ("ShareingChanged").
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "kavrin/ui/window_base.h"
#include "kavrin/whiteboard/whiteboard_mode.h"
#include "platform/engine/component.h"

namespace kavrin {

class UIRoot;

class WhritebordModelWindow : public engine::Component, public WindowBase {
public:
    ~WhritebordModelWindow() override;

    engine::Component& viewComponent() override { return *this; }
    void ScreenCapture(engine::Transform* moveTo) override;
    WhiteboardMode* whiteboardMode() const { return m_mode.get(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::unique_ptr<WhiteboardMode> m_mode;
    std::string m_eventSubId;
};

// Registers "prefabs/WhirteboardModelUI". Call at start-up, beside the other
// mode templates.
void RegisterWhiteboardTemplates();
// Adds the whiteboard (its controller, which loads the page in advance) to
// the scene and hands it to the UI shell. Returns the controller's object.
engine::GameObject* AddWhiteboard(UIRoot& shell);

}  // namespace kavrin
