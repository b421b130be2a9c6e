#pragma once
// ScreenCapture: a picture of the screen as the user sees it.
//
// The engine has no display, so what lies on it is composed on request:
// the cameras that would render to the display (enabled cameras without a
// target texture, in order of depth, each with the canvases it renders),
// then every overlay canvas on top (ui_render_pass.h), at the Screen's size.
// What cameras render into their own targets reaches the screen only
// through the UI that shows those targets (raw images), as on a device.
//
// Thread rule: main thread only; call it after the frame's rendering (an
// after-render hook or the end of the frame) to see that frame.

#include <memory>

namespace engine {

class RenderTexture;

class ScreenCapture {
public:
    // Renders the screen into `target`, which must have the Screen's size
    // (false, and nothing drawn, otherwise or when the screen has no size).
    static bool Render(const std::shared_ptr<RenderTexture>& target);
    // A new texture holding the screen, or null when it has no size.
    static std::shared_ptr<RenderTexture> Capture();
};

}  // namespace engine
