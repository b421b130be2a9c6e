#pragma once
// UIRenderPass: draws camera-rendered canvases into camera renders.
//
// Registered once with the render system (the first canvas that is enabled
// does it). When a camera renders, every enabled ScreenSpaceCamera canvas
// whose worldCamera is that camera, and every WorldSpace canvas on a layer the
// camera sees, is drawn: canvases in sorting order (lowest first, so higher
// ones lie on top), each at its plane distance as one depth group (world-space
// canvases at the distance of their centre), its images and raw images in
// hierarchy order as quads with their texture, uvRect and colour (canvas
// group alpha included) and its texts glyph by glyph, clipped by
// RectMask2D. Overlay canvases are not drawn into camera renders (they lie
// on the display, above every camera): DrawOverlays draws them into a
// picture of the screen (screen_capture.h).
//
// Thread rule: main thread only.

namespace engine {

class Camera;
class RenderTexture;
class RenderContext;

class UIRenderPass {
public:
    static void EnsureRegistered();
    // Draws the canvases that `camera` renders (the pass itself).
    static void Draw(Camera& camera, RenderContext& context);
    // Draws every overlay canvas (and camera canvas without a camera) over
    // what `target` holds, as on a screen of its size: lowest sorting order
    // first, then in hierarchy order. A graphic showing `target` itself is
    // skipped.
    static void DrawOverlays(RenderTexture& target);
};

}  // namespace engine
