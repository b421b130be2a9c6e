#pragma once
// VideoEncodeDialog: lets a member choose the meeting's video quality.
//
// `toggles[i]` stands for encoder index i (0 … 3). While shown, the dialog is
// on the UI page stack (the back key closes it without change) and follows
// the meeting's ChannelStatus: when it notifies "VideoEncode" (a member chose
// another quality) the toggle of the new index is switched on.
// OnCloseWinow(1) takes the first toggle that is on: its index becomes
// ChannelStatus.VideoEncode at once (the local RTC client re-applies its
// encoder) and is sent to every member through the channel control handler
// when there is one, even when it was already the index in force. Any other
// value closes without change. Hiding drops the binding and leaves the page
// stack.
//
// Thread rule: main thread only.

#include <vector>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/media/video_encode_toggle.h"
#include "platform/engine/component.h"

namespace kavrin {

class VideoEncodeDialog : public engine::Component, public IPageRoute {
public:
    // Closes the dialog; `res` 1 applies the selection.
    void OnCloseWinow(int res);
    void didPop() override { OnCloseWinow(0); }

    std::vector<engine::Ref<VideoEncodeToggle>> toggles;
    ChannelStatus* channelStatus() const { return m_channelStatus; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Unbind();

    engine::Ref<ChannelManager> m_manager;
    ChannelStatus* m_channelStatus = nullptr;
    ViewModelBase::HandlerId m_handler = 0;
};

}  // namespace kavrin
