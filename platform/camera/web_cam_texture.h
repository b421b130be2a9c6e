#pragma once
// The engine's camera texture: a texture that shows a camera of the device
// (WebCamTexture), the list of cameras (WebCamDevice) and the camera
// authorization the engine asks for first.
//
// A WebCamTexture plays a camera of the camera back end at the offered
// resolution nearest to the requested one (0 × 0: the camera's first). It
// reports 16 × 16 until its first picture arrives, then the picture's size;
// while playing it shows every new camera frame (didUpdateThisFrame tells
// whether one came this frame). Pause keeps the last picture; Stop drops
// it. The picture is the sensor's (see media_device.h); a view shows it
// upright by turning it by −videoRotationAngle degrees (counter-clockwise
// positive on the screen), which follows the screen's orientation: 0 in
// portrait, 90 in landscape left, 270 in landscape right, 180 upside down.
// It is never mirrored.
//
// Held by std::shared_ptr (Create). Thread rule: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/camera/camera_feed.h"
#include "platform/engine/render/texture.h"
#include "platform/engine/task.h"

namespace platform::camera {

struct WebCamDevice {
    std::string name;
    bool isFrontFacing = false;
};

class WebCamTexture : public engine::Texture {
  public:
    // The handset's cameras (none without an installed handset).
    static std::vector<WebCamDevice> devices();

    // An empty device name means the first camera.
    explicit WebCamTexture(std::string deviceName = "", int requestedWidth = 0,
                           int requestedHeight = 0, int requestedFPS = 0);
    static std::shared_ptr<WebCamTexture> Create(std::string deviceName = "",
                                                 int requestedWidth = 0, int requestedHeight = 0,
                                                 int requestedFPS = 0);
    ~WebCamTexture() override;

    const std::string& deviceName() const { return m_deviceName; }
    // Takes effect at the next Play after a Stop.
    void SetDeviceName(std::string name) { m_deviceName = std::move(name); }
    int requestedWidth() const { return m_requestedWidth; }
    int requestedHeight() const { return m_requestedHeight; }
    int requestedFPS() const { return m_requestedFps; }

    // Logs an error and stays stopped for an unknown device or without a
    // handset.
    void Play();
    void Pause();
    void Stop();
    bool isPlaying() const { return m_feed && m_feed->open(); }
    bool didUpdateThisFrame() const;
    int videoRotationAngle() const;
    bool videoVerticallyMirrored() const { return false; }

    const std::uint32_t* texels() const override;

  private:
    void OnFrame();

    std::string m_deviceName;
    int m_requestedWidth, m_requestedHeight, m_requestedFps;
    std::unique_ptr<CameraFeed> m_feed;
    std::vector<std::uint32_t> m_texels;
    int m_updatedFrame = -1;
};

class WebCamAuthorization {
  public:
    static bool HasUserAuthorization();
    // Asks for the camera permission; true once granted (at once when it
    // already is, else the user's answer in a later frame).
    static engine::Task<bool> RequestUserAuthorization();
};

}  // namespace platform::camera
