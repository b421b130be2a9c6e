#pragma once
// VideoEncodeToggle: one entry of the video quality dialog, standing for the
// encoder index `num`. It takes the Toggle on its own object; whenever it is
// shown, the toggle is on exactly when `num` is the meeting's current
// ChannelStatus.VideoEncode.
//
// Thread rule: main thread only.

#include <cstdint>

#include "platform/engine/component.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {

class VideoEncodeToggle : public engine::Component {
public:
    int32_t num = 0;
    engine::Ref<engine::Toggle> toggle;

protected:
    void Awake() override;
    void OnEnable() override;
};

}  // namespace kavrin
