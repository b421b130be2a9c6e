#pragma once
// The device camera access package: the camera permission, the media
// devices of the handset (its cameras and its microphone) found with a
// query, and a camera device's preview texture, zoom, focus point and photo
// capture.
//
// Cameras are those of the camera back end (camera_backend.h). A camera
// device's preview is a texture of its preview resolution (by default the
// camera's first, smallest resolution), updated with every camera frame
// while the device runs; it shows the picture as the sensor takes it
// (camera_image.h: not turned to the screen). Zoom is digital: the
// picture's focal length times the zoom ratio, within the device's range
// (1 … 5 on the back camera; the front camera has no zoom, range 1 … 1).
//
// Asynchronous operations return engine::Task values that complete on the
// main thread; await them in a routine. Thread rule: main thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera/camera_feed.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/task.h"

namespace platform::camera {

enum class PermissionStatus { Unknown = 0, Denied = 1, Authorized = 2 };

class MediaDevice {
  public:
    virtual ~MediaDevice() = default;
    virtual std::string name() const = 0;
    virtual std::string uniqueId() const = 0;
    virtual bool running() const = 0;
};

// The handset's microphone (listed by queries of all devices).
class AudioDevice : public MediaDevice {
  public:
    std::string name() const override { return "Microphone"; }
    std::string uniqueId() const override { return "microphone:0"; }
    bool running() const override { return false; }
};

class CameraDevice : public MediaDevice {
  public:
    CameraDevice(std::shared_ptr<CameraBackend> backend, CameraFacing facing);
    ~CameraDevice() override;

    std::string name() const override;
    std::string uniqueId() const override;
    bool running() const override { return m_feed && m_feed->open(); }
    bool frontFacing() const { return m_facing == CameraFacing::Front; }

    // The resolutions the camera offers, in the back end's order (smallest
    // first on the simulated handset).
    std::vector<std::pair<int, int>> resolutions() const;
    std::pair<int, int> previewResolution() const { return m_preview; }
    // Takes effect at the next start; sizes the camera does not offer are
    // replaced by the offered one of the nearest pixel count.
    void SetPreviewResolution(int width, int height);
    std::pair<int, int> photoResolution() const;

    // Starts the preview; the task completes with the preview texture (in
    // the frame its first picture arrives). Starting a running device gives
    // its texture at once.
    engine::Task<std::shared_ptr<engine::Texture2D>> StartRunning();
    void StopRunning();
    const std::shared_ptr<engine::Texture2D>& previewTexture() const { return m_texture; }

    std::pair<float, float> zoomRange() const;
    float zoomRatio() const { return m_zoom; }
    // Clamped to the range.
    void SetZoomRatio(float ratio);

    bool focusPointSupported() const { return true; }
    // Normalized to the preview (0 … 1, origin bottom-left); clamped.
    engine::Vector2 focusPoint() const { return m_focus; }
    void SetFocusPoint(const engine::Vector2& point);

    // A still photo at the photo resolution, with the current zoom, taken
    // now; the task completes in a later frame. Taking a photo does not need
    // the preview to run.
    engine::Task<std::shared_ptr<engine::Texture2D>> CapturePhoto();

  private:
    void OnFrame();

    std::shared_ptr<CameraBackend> m_backend;
    CameraFacing m_facing;
    std::pair<int, int> m_preview;
    float m_zoom = 1;
    engine::Vector2 m_focus{0.5f, 0.5f};
    std::unique_ptr<CameraFeed> m_feed;
    std::shared_ptr<engine::Texture2D> m_texture;
    std::vector<engine::TaskSource<std::shared_ptr<engine::Texture2D>>> m_starting;
};

// The devices of the handset of one kind, and the one in use.
class MediaDeviceQuery {
  public:
    enum class Criteria { All, Cameras, RearCamera, FrontCamera, Microphones };

    // An empty query when there is no camera back end.
    explicit MediaDeviceQuery(Criteria criteria = Criteria::Cameras);

    int count() const { return static_cast<int>(m_devices.size()); }
    const std::vector<std::shared_ptr<MediaDevice>>& devices() const { return m_devices; }
    // The device in use: the first listed until Advance; null when empty.
    std::shared_ptr<MediaDevice> current() const;
    // The next device, after the last the first again.
    void Advance();

    // Asks for the camera permission: Authorized at once when granted,
    // otherwise the user's answer to the request (in a later frame).
    static engine::Task<PermissionStatus> RequestCameraPermission();

  private:
    std::vector<std::shared_ptr<MediaDevice>> m_devices;
    int m_index = 0;
};

}  // namespace platform::camera
