#pragma once
// MessageBox: a confirmation dialog over a whole canvas.
//
// Show instantiates "prefabs/MessageBox" under `parentCanvas`, stretched over
// it; sets the text and the OK button's label (the text under the child "ok"
// of its first child); pushes itself on the page stack when it starts. OK calls
// onReturn(true), Cancel (also the back key) onReturn(false); either destroys
// the dialog, which takes it off the page stack. Cancle() cancels an open
// message box.
//
// Thread rule: main thread only.

#include <functional>
#include <string>

#include "kavrin/core/page_stack.h"
#include "platform/engine/component.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class MessageBox : public engine::Component, public IPageRoute {
public:
    static MessageBox* Show(engine::Transform* parentCanvas, const std::string& message,
                            std::function<void(bool)> onReturn, const std::string& ok = "确定");
    static void Cancle();

    void Ok();
    void Cancel();
    void didPop() override { Cancel(); }

    engine::Ref<engine::Text> messageText;
    engine::Ref<engine::Button> cancelBtn;
    engine::Ref<engine::Button> okBtn;
    std::function<void(bool)> onReturn;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void Return(bool ok);
    bool m_returned = false;
};

}  // namespace kavrin
