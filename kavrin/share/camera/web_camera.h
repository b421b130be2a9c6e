#pragma once
// WebCamera: the engine's generic camera texture as the plain-camera source
// when the app runs in the editor.
//
// It sits on the raw image that shows the picture (with an aspect-ratio
// fitter beside it). When it starts it asks for the camera authorization,
// lists the cameras and starts the first back-facing one on handset
// platforms, camera 0 elsewhere, at Config::WebCameraWidth ×
// Config::WebCameraHeight (0 × 0: the camera's choice) and 30 frames per
// second. Every frame the picture is shown upright: flipped back vertically
// when the texture reports vertical mirroring, turned by minus its rotation
// angle. The camera stops when the component is disabled; after a return
// from the background a camera paused by a freeze is paused again.
//
// Thread rule: main thread only.

#include <memory>
#include <vector>

#include "platform/camera/web_cam_texture.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace engine {
class AspectRatioFitter;
class RawImage;
class Transform;
}  // namespace engine

namespace kavrin {

class WebCamera : public engine::Component {
public:
    WebCamera();
    ~WebCamera() override;

    // The created camera component, or null.
    static WebCamera* Instance();

    int w_cam = 1920;  // without effect
    int h_cam = 1080;  // without effect
    engine::Ref<engine::RawImage> videoImg;
    engine::Ref<engine::AspectRatioFitter> fit;
    std::shared_ptr<platform::camera::WebCamTexture> camTexture;
    platform::camera::WebCamDevice camDevice;
    std::vector<platform::camera::WebCamDevice> webCamDevices;
    // The camera should be running (false while paused by a freeze).
    bool isPlaying = false;

    // The first listed camera whose facing equals the request; nothing when
    // none does.
    void StartCamera(bool useFrontFacing);
    // Camera `index` of webCamDevices; ignored when out of range.
    void StartCamera(int index);
    void StopCamera();
    void CameraPause();
    void CameraPlay();
    // A camera texture exists and plays.
    bool IsPlaying() const;

    // How a picture is shown upright: the image's local scale is (1, −1, 1)
    // for a vertically mirrored picture, else (1, 1, 1), and its rotation
    // about z is −rotationAngle degrees.
    static void ApplyDisplayRule(engine::Transform& image, bool verticallyMirrored, int rotationAngle);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

private:
    engine::Routine StartRoutine();
    engine::Routine StartDevice(platform::camera::WebCamDevice device);

    engine::Coroutine m_starting;
};

}  // namespace kavrin
