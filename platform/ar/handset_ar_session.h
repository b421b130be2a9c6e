#pragma once
// HandsetArSession: a session of the handset AR engine — create, configure,
// resume, pause, stop and a per-frame update — and its frame (tracking
// state, camera pictures, intrinsics, projection, hit test) and planes.
//
// One session exists at a time (Current). It tracks in session space
// (ar_types.h) on the device's tracker; the engine's camera and its
// trackables are reported in that space, and the app renders it at the
// engine's world origin (HandsetArBackground drives the AR camera), so
// engine world space is session space.
//
// The engine's conventions, as its apps rely on them:
//   * camera pictures: a CPU picture at the camera's first (smallest)
//     resolution, and a preview picture at its largest; YUV 4:2:0 with a
//     luminance plane and its row stride (camera_image.h), row 0 at the top;
//   * image intrinsics (of the preview picture): focal lengths (fx, fy) and
//     the principal point given row first, (oy, ox);
//   * the projection matrix is laid out for the sensor's natural landscape
//     frame: row 1 carries the picture's horizontal axis and row 0 its
//     vertical axis, so that for a picture of width W and height H:
//       P(1,1) = 2·fx / W,  P(1,2) = 2·ox / W − 1,
//       P(0,0) = 2·fy / H,  P(0,2) = 2·oy / H − 1;
//     rows 2 and 3 are the usual depth rows for the near and far planes;
//   * hit tests take a screen point of the display geometry set with
//     SetDisplayGeometry, origin at the bottom-left (engine screen pixels).
//
// Failures are HandsetArException (handset_ar_engine.h). Thread rule: main
// thread only.

#include <memory>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/ar/camera_image.h"
#include "platform/ar/display_transform.h"
#include "platform/ar/handset_ar_engine.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/render/texture2d.h"

namespace platform::ar {

class ArDevice;

enum class HandsetArTrackingState { Tracking = 0, Paused = 1, Stopped = 2 };
enum class HandsetArSessionStatus { Initial, Running, Paused, Stopped };
enum class HandsetArPlaneFinding { Disabled, Horizontal, Vertical, Both };

struct HandsetArConfig {
    HandsetArPlaneFinding planeFinding = HandsetArPlaneFinding::Both;
    bool enableMask = false;   // people segmentation: supported
    bool enableDepth = false;  // depth sensing: this handset has no depth sensor
    bool frontCamera = false;  // world tracking runs on the back camera only
};

struct HandsetArImageIntrinsics {
    engine::Vector2 focalLength;     // fx, fy
    engine::Vector2 principalPoint;  // (oy, ox): row first, as the engine reports it
    int width = 0;                   // picture size
    int height = 0;
};

// A camera picture's bytes; `isAvailable` false when there is none.
struct HandsetArCameraImageBytes {
    bool isAvailable = false;
    std::shared_ptr<const CameraImage> image;

    int width() const { return image ? image->width : 0; }
    int height() const { return image ? image->height : 0; }
    int yRowStride() const { return image ? image->yRowStride : 0; }
    const std::uint8_t* y() const { return image ? image->y.data() : nullptr; }
    int uvRowStride() const { return image ? image->uvRowStride : 0; }
    const std::uint8_t* uv() const { return image ? image->vu.data() : nullptr; }
    void Release() {
        image.reset();
        isAvailable = false;
    }
};

struct HandsetArPlane {
    ArPlane plane;  // session space
    enum class Type {
        HorizontalUpward,
        HorizontalDownward,
        Vertical
    } type = Type::HorizontalUpward;
};

struct HandsetArHitResult {
    Pose hitPose;  // session (= engine world) space
    float distance = 0;
    TrackableId trackableId = 0;
};

class HandsetArFrame {
  public:
    HandsetArTrackingState trackingState() const { return m_state; }
    double timestamp() const { return m_timestamp; }
    // The device camera's pose, and the AR camera's (turned by the screen's
    // angle, display_transform.h), in session space.
    const Pose& cameraPose() const { return m_cameraPose; }
    Pose displayPose() const;

    // The CPU picture; not available before the first picture or when the
    // session is not running.
    HandsetArCameraImageBytes AcquireCameraImageBytes() const;
    // The full-resolution preview picture. Throws HandsetArException
    // (NotYetAvailable) when there is none.
    HandsetArCameraImageBytes AcquirePreviewImageBytes() const;
    HandsetArImageIntrinsics GetImageIntrinsics() const;
    engine::Matrix4x4 GetProjectionMatrix(float nearClip, float farClip) const;
    // Hits on the planes found (inside their boundaries), nearest first.
    std::vector<HandsetArHitResult> HitTest(float screenX, float screenY) const;

    // How the CPU picture shows on the display geometry.
    const DisplayTransform& displayTransform() const { return m_display; }

  private:
    friend class HandsetArSession;
    std::shared_ptr<ArDevice> m_device;
    HandsetArTrackingState m_state = HandsetArTrackingState::Stopped;
    double m_timestamp = 0;
    Pose m_cameraPose;
    CameraConfiguration m_cpu, m_preview;
    DisplayTransform m_display;
    bool m_running = false;
};

class HandsetArSession {
  public:
    // Creates the session of this device. Throws HandsetArException:
    // DeviceNotCompatible, ServiceNotInstalled, ServiceTooOld or
    // CameraPermissionDenied.
    static std::shared_ptr<HandsetArSession> Create();
    // The session made last and not stopped, or null.
    static HandsetArSession* Current();

    ~HandsetArSession();

    // Throws ConfigurationNotSupported for what this handset cannot do
    // (depth, front-camera tracking); the previous configuration stays.
    void Configure(const HandsetArConfig& config);
    const HandsetArConfig& config() const { return m_config; }
    // Starts or resumes tracking. Throws CameraPermissionDenied when the
    // camera permission was taken away, SessionNotRunning after Stop.
    void Resume();
    void Pause();
    void Stop();
    HandsetArSessionStatus status() const { return m_status; }
    // Advances tracking; the frame then describes this moment.
    void Update();
    const HandsetArFrame& frame() const { return m_frame; }

    // The engine picks the texture the camera picture streams into (the
    // display's background); from then on cameraTexture() is that texture,
    // updated by Update with every new picture.
    void ChooseCameraTexture();
    const std::shared_ptr<engine::Texture2D>& cameraTexture() const { return m_texture; }
    // The display the AR view is shown on, in pixels.
    void SetDisplayGeometry(int width, int height);

    std::vector<HandsetArPlane> GetAllPlanes() const;

    // Raised through HandsetArEngine::RunPendingTasks when the frame's
    // tracking state changes.
    engine::Signal<HandsetArTrackingState>& trackingStateChanged() { return m_trackingChanged; }

  private:
    HandsetArSession() = default;
    void RefreshFrame();

    std::shared_ptr<ArDevice> m_device;
    HandsetArConfig m_config;
    HandsetArSessionStatus m_status = HandsetArSessionStatus::Initial;
    HandsetArFrame m_frame;
    std::shared_ptr<engine::Texture2D> m_texture;
    std::uint64_t m_textureFrame = ~0ull;
    int m_displayWidth = 0, m_displayHeight = 0;
    engine::Signal<HandsetArTrackingState> m_trackingChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace platform::ar
