#pragma once
// IShareImageLayer: what the sharer's controller asks of the picture layer
// (a picture from the gallery laid over the shared view).
//
// The layer is a scene component that also implements this interface; the
// controller holds it weakly (ShareController::SetShareImage) and forwards
// picture operations and viewers' picture requests to it only while one is
// set. Requests without control data reach the layer only while it is
// enabled.
//
// Thread rule: main thread only.

#include <memory>

#include "kavrin/share/operate_types.h"

namespace engine {
class Texture;
}

namespace kavrin {

class IShareImageLayer {
public:
    virtual ~IShareImageLayer() = default;

    // Shows `texture` over the shared view and raises IsPictureSharing.
    virtual void ShowPicture(std::shared_ptr<engine::Texture> texture) = 0;
    // Turns the shown picture by `degree` about the screen axis.
    virtual void Rotate(float degree) = 0;
    // Hides the picture and clears IsPictureSharing.
    virtual void Close() = 0;
    // A viewer's touch or mouse request without control data.
    virtual void RemoteTouchControl(const TouchData& touchData) = 0;
    virtual void RemoteControl(const MouseData& mouseData) = 0;
};

}  // namespace kavrin
