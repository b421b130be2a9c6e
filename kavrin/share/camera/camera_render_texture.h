#pragma once
// CameraRenderTexture: an optional provider of a screen-sized render target
// for a camera, kept at the screen's size.
//
// Active only with useRenderTexture. At start it makes a render texture of
// the screen's size (16-bit depth), gives it to `mycamera` and raises
// CameraTextureChanged. On every fixed-rate step, when the screen size no
// longer matches, the texture is released and replaced by one of the new
// size, which becomes the camera's target, and CameraTextureChanged is
// raised again. `mycamera` defaults to the main camera at start.
//
// The texture is shared (std::shared_ptr): a holder may keep it after a
// resize, but it is released (no buffers) once replaced.
//
// Thread rule: main thread only.

#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/render/render_texture.h"

namespace engine {
class Camera;
}

namespace kavrin {

class CameraRenderTexture : public engine::Component {
public:
    engine::Ref<engine::Camera> mycamera;
    bool useRenderTexture = true;

    const std::shared_ptr<engine::RenderTexture>& CameraTexture() const { return m_texture; }
    // Raised with the new texture whenever it is (re)created.
    engine::Signal<std::shared_ptr<engine::RenderTexture>>& CameraTextureChanged() { return m_changed; }

    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    std::shared_ptr<engine::RenderTexture> m_texture;
    engine::Signal<std::shared_ptr<engine::RenderTexture>> m_changed;
};

}  // namespace kavrin
