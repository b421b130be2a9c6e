#pragma once
// WebCamTextureToMat: the camera-to-image adapter of the computer-vision
// camera source. It plays a camera through the engine's camera texture and
// hands every new picture out as an OpenCV image (8-bit RGBA, top row first,
// as OpenCV code expects), so vision code can work on the live picture.
//
// With `outputImage` set, the adapter shows what it hands out: each new
// picture goes from the OpenCV image back into a texture on that raw image.
// Pause keeps the last picture (a frozen view); Play goes on.
//
// Thread rule: main thread only. The image returned by GetMat() is valid
// until the next frame's picture replaces it.

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "platform/camera/web_cam_texture.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/render/texture2d.h"

namespace engine {
class RawImage;
}

namespace kavrin {

class WebCamTextureToMat : public engine::Component {
public:
    // The camera to play (empty: the first) and the requested size (0 × 0:
    // the camera's choice); read by Initialize.
    std::string requestedDeviceName;
    int requestedWidth = 0;
    int requestedHeight = 0;
    int requestedFPS = 30;
    // Shows the OpenCV image when set.
    engine::Ref<engine::RawImage> outputImage;

    // Opens the camera and plays it; again after Stop.
    void Initialize();
    void Play();
    void Pause();
    void Stop();
    bool IsPlaying() const;
    bool IsInitialized() const { return static_cast<bool>(m_texture); }
    // A new picture came this frame.
    bool DidUpdateThisFrame() const;

    // The latest picture as an OpenCV image (empty before the first).
    const cv::Mat& GetMat();
    const std::shared_ptr<platform::camera::WebCamTexture>& webCamTexture() const { return m_texture; }
    // The texture that outputImage shows, or null.
    const std::shared_ptr<engine::Texture2D>& outputTexture() const { return m_output; }

    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    std::shared_ptr<platform::camera::WebCamTexture> m_texture;
    cv::Mat m_mat;
    uint64_t m_matVersion = 0;
    std::shared_ptr<engine::Texture2D> m_output;
    uint64_t m_shownVersion = 0;
};

}  // namespace kavrin
