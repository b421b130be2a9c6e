#include "kavrin/media/video_encode_toggle.h"

#include "kavrin/core/channel_manager.h"
#include "platform/engine/game_object.h"

namespace kavrin {

void VideoEncodeToggle::Awake() {
    if (!toggle) toggle = engine::Ref<engine::Toggle>(gameObject()->GetComponent<engine::Toggle>());
}

void VideoEncodeToggle::OnEnable() {
    ChannelManager* manager = ChannelManager::Instance();
    ChannelStatus* status = manager ? manager->GetChannelStatus() : nullptr;
    if (engine::Toggle* t = toggle.get(); t && status) t->SetIsOn(num == status->VideoEncode());
}

}  // namespace kavrin
