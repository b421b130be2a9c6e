#pragma once
// ArCameraBackground: shows the device camera's picture behind everything
// its camera renders, and gives the camera the projection that lines
// virtual content up with the picture (ArCameraManager::displayTransform).
//
// Each frame, before the cameras render, it draws the latest picture into
// the camera's target and has the camera clear depth only, so meshes and
// canvases the camera renders lie over the picture. Without a running
// session the camera clears to black. Disabling it gives the camera back its
// own clear flags and projection.
//
// Needs an ArCameraManager and a Camera on the same object. Thread rule:
// main thread only.

#include "platform/engine/component.h"
#include "platform/engine/render/camera.h"

namespace platform::ar {

class ArCameraBackground : public engine::Component {
  public:
    void OnEnable() override;
    void LateUpdate() override;
    void OnDisable() override;

  private:
    engine::CameraClearFlags m_flags = engine::CameraClearFlags::SolidColor;
    engine::Color m_colour;
    bool m_saved = false;
};

}  // namespace platform::ar
