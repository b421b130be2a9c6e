#pragma once
// AudioStateListener: the microphone indicator and button of one member (a
// member line, or the local user in the call bar).
//
// Bound to a member's status (AddListener), it shows the "UI/audioOpen" icon
// while that member's microphone is live and "UI/audioClose" otherwise,
// tinted white while the member is online (Status 2) and grey otherwise,
// refreshed whenever the status notifies "AudioEnable" or "Status". Nothing
// is shown before a status is bound, and the binding is dropped when the
// member leaves the meeting.
//
// The button: the local user's own microphone is switched through the RTC
// client (the icon follows when the engine reports the new state, not at the
// tap); another member's only by the host, and only while that member is
// online, with an audio order on the member's audio topic. Anything else does
// nothing.
//
// It takes the Image and Button on its own object. Enabling it adds the
// button action (and binds again a status given before); disabling it
// removes both.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/user_status.h"
#include "platform/engine/component.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"

namespace kavrin {

class AudioStateListener : public engine::Component {
public:
    // Binds to `status` (the previous binding is dropped first) and refreshes.
    // `status` belongs to the meeting state; null unbinds.
    void AddListener(UserStatus* status);
    void OnAudioButtonClick();

    // The member shown, or null (also once the meeting state that owns the
    // member's status is gone).
    UserStatus* user() const;

    std::shared_ptr<engine::Sprite> audioOpen;
    std::shared_ptr<engine::Sprite> audioClose;
    engine::Ref<engine::Image> image;
    engine::Ref<engine::Button> button;
    engine::Ref<ChannelManager> channelManager;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Bind();
    void Unbind();
    void Refresh();

    UserStatus* m_user = nullptr;
    uint32_t m_userId = 0;
    bool m_bound = false;
    ViewModelBase::HandlerId m_handler = 0;
    uint64_t m_clickId = 0;
    std::string m_userQuitId;
};

}  // namespace kavrin
