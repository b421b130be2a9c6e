#pragma once
// HandsetArBackground: the handset AR engine's camera view, on the AR camera
// — every frame while the current HandsetArSession runs it moves the camera
// to the engine's display pose (session space = engine world space), gives
// it the projection that lines content up with the picture, and draws the
// camera picture behind what the camera renders (it then clears depth
// only). A paused session keeps its last picture (and the camera its last
// pose), as a frozen view; without a session the camera clears to black;
// disabling the
// component gives the camera back its clear flags and projection.
//
// Thread rule: main thread only.

#include <memory>

#include "platform/ar/camera_image.h"
#include "platform/ar/display_transform.h"
#include "platform/engine/component.h"
#include "platform/engine/render/camera.h"

namespace platform::ar {

class HandsetArBackground : public engine::Component {
  public:
    void OnEnable() override;
    void LateUpdate() override;
    void OnDisable() override;

  private:
    engine::CameraClearFlags m_flags = engine::CameraClearFlags::SolidColor;
    engine::Color m_colour;
    bool m_saved = false;
    std::shared_ptr<const CameraImage> m_lastImage;
    CameraIntrinsics m_lastPicture;
};

}  // namespace platform::ar
