#pragma once
// ShareImageRemoteController: the picture layer on a viewer, on the viewer's
// controller object ("prefabs/Viewer"). It never shows a picture: while the
// mirrored share view state says the sharer shows one, the viewer's
// two-finger gestures become touch requests without control data, which the
// sharer's picture layer executes:
//   twist (|angle| > threshold)           {"type": 23, "twistAngle": angle}
//   two fingers down or moving (|dx| or |dy| > threshold)
//                                         {"type": 16, "deltaPosition": "dx,dy"}
//   two fingers released                  {"type": 17}
//   pinch (|deltaPinch| > threshold)      {"type": 25, "deltaPinch": value}
// Rotate and Close do nothing here: rotating and closing go through the
// controller's RotateShareImage and CloseShareImage requests.
//
// A change of sharer resets the mirrored state (picture sharing included);
// when that reset comes after the sharer's answer to the viewer's first
// status request (a member joining while a picture is shown), the picture
// would be lost to this viewer: so after every "ShareingChanged" it asks the
// sharer for its status again, in the next frame.
//
// Thread rule: main thread only.

#include <string>

#include <nlohmann/json.hpp>

#include "kavrin/share/share_image_controller_base.h"
#include "kavrin/share/viewer_controller_message.h"

namespace kavrin {

class ShareImageRemoteController : public ShareImageControllerBase {
public:
    float threshold = 0.0001f;

    ViewerControllerMessage* controllerMessage();

    void On_Twist(const engine::Gesture& gesture) override;
    void On_TouchDown2Fingers(const engine::Gesture& gesture) override;
    void On_TouchUp2Fingers(const engine::Gesture& gesture) override;
    void On_Pinch(const engine::Gesture& gesture) override;
    void Offset(float, float) override {}
    void Scale(float) override {}
    void Rotate(float) override {}
    void Close() override {}

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // Whether the sharer shows a picture.
    bool Sharing() const;
    void Send(const nlohmann::ordered_json& touchData);

    engine::Ref<ViewerControllerMessage> m_controllerMessage;
    std::string m_sharingChanged;  // event-bus subscription
};

}  // namespace kavrin
