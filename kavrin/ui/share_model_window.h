#pragma once
// ShareModelWindow: the window of the screen-sharing mode.
//
// When enabled it binds its audio indicator to this user's status and keeps a
// ScreenSharingMode whose ShareId follows the meeting's sharer
// ("ShareingChanged") until the window is destroyed.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "kavrin/media/audio_state_listener.h"
#include "kavrin/ui/screen_sharing_mode.h"
#include "kavrin/ui/window_base.h"
#include "platform/engine/component.h"

namespace kavrin {

class ShareModelWindow : public engine::Component, public WindowBase {
public:
    ~ShareModelWindow() override;

    engine::Component& viewComponent() override { return *this; }
    ScreenSharingMode* screenSharingMode() const { return m_mode.get(); }

    engine::Ref<AudioStateListener> myAudioListener;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::unique_ptr<ScreenSharingMode> m_mode;
    std::string m_eventSubId;
};

}  // namespace kavrin
