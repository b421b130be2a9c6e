#pragma once
// Toast: a short notice shown at the centre of a canvas.
//
// Show instantiates "prefabs/Toast" under `parentCanvas` at its centre,
// scale 1, with the message as its text, sized (font size × number of
// characters + 40) by 100; it is destroyed after `duration` seconds and then
// calls `callback` if one was given. Without a canvas the toast is placed at the
// root of the scene (it still times out and calls back).
// Toasts shown together under one canvas never cover each other: the oldest
// stands at the centre, each later one kGap below the one before, and the
// column closes up when one goes.
//
// Thread rule: main thread only.

#include <functional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class Toast : public engine::Component {
public:
    static void Show(engine::Transform* parentCanvas, const std::string& message,
                     std::function<void()> callback = {}, float duration = 2.0f);

    const std::string& message() const { return m_message; }

    static constexpr float kGap = 10.0f;

    engine::Ref<engine::Text> messageText;
    engine::Ref<engine::Image> backImg;

protected:
    void LateUpdate() override;
    void OnDestroy() override;

private:
    // Puts the message into the template's text and sizes the toast to it.
    void Layout();
    // Stands below the toasts shown before it under the same parent.
    void Place();

    std::function<void()> m_callback;
    std::string m_message;
};

}  // namespace kavrin
