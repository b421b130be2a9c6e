/*
 * Runs a handset AR session on top of the shared ArDevice and keeps one frame object that
 * describes the device's latest state. Create checks the requirements and makes the session
 * current; Resume, Pause and Stop change the status and drive the device; Update advances it. Each
 * of them ends in, or passes through, RefreshFrame, which rewrites the frame in place, so a
 * reference to the frame sees the new values. Tracking changes are not reported at once but posted
 * to HandsetArEngine, and reach listeners when its pending tasks run.
 */
#include "platform/ar/handset_ar_session.h"

#include <algorithm>

#include "platform/android/permissions.h"
#include "platform/ar/ar_device.h"
#include "platform/ar/ar_hit_tester.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"

namespace platform::ar {

namespace {

// Points to the current session without owning it, so Stop and the destructor must clear it.
HandsetArSession*& CurrentSession() {
    static HandsetArSession* current = nullptr;
    return current;
}

const bool kRegistered =
    engine::Statics::Register("ar.HandsetArSession", [] { CurrentSession() = nullptr; });

bool CameraGranted() {
    return android::Permission::HasUserAuthorizedPermission(android::kCamera);
}

}  // namespace

// ---- frame ----

Pose HandsetArFrame::displayPose() const {
    // Adds the screen's roll on the right, as DisplayTransform::CameraRotation does, so the pose
    // fits that transform's projection.
    return {m_cameraPose.position,
            (m_cameraPose.rotation *
             engine::Quaternion::AngleAxis(m_display.rollDegrees(), engine::Vector3::forward))
                .normalized()};
}

// A missing picture is an ordinary result here, reported through isAvailable, so callers can poll
// each frame without catching exceptions.
HandsetArCameraImageBytes HandsetArFrame::AcquireCameraImageBytes() const {
    HandsetArCameraImageBytes bytes;
    if (!m_running || !m_device)
        return bytes;
    bytes.image = m_device->LatestImage(m_cpu);
    bytes.isAvailable = bytes.image != nullptr;
    return bytes;
}

HandsetArCameraImageBytes HandsetArFrame::AcquirePreviewImageBytes() const {
    HandsetArCameraImageBytes bytes;
    if (m_running && m_device)
        bytes.image = m_device->LatestImage(m_preview);
    // One error covers a session that is not running, a missing device and a picture that has not
    // arrived.
    if (!bytes.image)
        throw HandsetArException(HandsetArError::NotYetAvailable, "no preview image yet");
    bytes.isAvailable = true;
    return bytes;
}

HandsetArImageIntrinsics HandsetArFrame::GetImageIntrinsics() const {
    HandsetArImageIntrinsics out;
    if (!m_device)
        return out;
    const CameraIntrinsics k = m_device->IntrinsicsFor(m_preview);
    out.focalLength = k.focalLength;
    out.principalPoint = {k.principalPoint.y, k.principalPoint.x};
    out.width = k.width;
    out.height = k.height;
    return out;
}

engine::Matrix4x4 HandsetArFrame::GetProjectionMatrix(float nearClip, float farClip) const {
    engine::Matrix4x4 p = engine::Matrix4x4::zero;
    if (!m_device)
        return p;
    const CameraIntrinsics k = m_device->IntrinsicsFor(m_cpu);
    const double w = k.width, h = k.height;
    // The vertical row takes the picture's width terms and the horizontal row its height terms;
    // screen size and orientation play no part. With w = 640 and focalLength.x = 500, this entry
    // is 1.5625.
    p(1, 1) = static_cast<float>(2 * k.focalLength.x / w);
    p(1, 2) = static_cast<float>(2 * k.principalPoint.x / w - 1);
    p(0, 0) = static_cast<float>(2 * k.focalLength.y / h);
    p(0, 2) = static_cast<float>(2 * k.principalPoint.y / h - 1);
    p(2, 2) = -(farClip + nearClip) / (farClip - nearClip);
    p(2, 3) = -2 * farClip * nearClip / (farClip - nearClip);
    p(3, 2) = -1;
    return p;
}

std::vector<HandsetArHitResult> HandsetArFrame::HitTest(float screenX, float screenY) const {
    std::vector<HandsetArHitResult> out;
    // Outside tracking there is no current pose to cast a ray from, so the result is empty.
    if (!m_running || !m_device || m_state != HandsetArTrackingState::Tracking)
        return out;
    // ScreenRay has already undone the screen's roll, so the plain camera rotation is used;
    // displayPose would count the roll twice.
    const engine::Vector3 dir = m_cameraPose.rotation * m_display.ScreenRay({screenX, screenY});
    for (const ArHit& h :
         ArHitTester::Intersect(m_device->planes(), m_cameraPose.position, dir, PlaneWithinPolygon))
        out.push_back({h.sessionPose, h.distance, h.trackableId});
    return out;
}

// ---- session ----

std::shared_ptr<HandsetArSession> HandsetArSession::Create() {
    (void)kRegistered;
    const auto device = ArDevice::Current();
    // The checks run from device to service to permission, and the first one that fails decides
    // the error the caller sees.
    if (!device || !device->SupportsHandsetEngine())
        throw HandsetArException(HandsetArError::DeviceNotCompatible,
                                 "this device cannot run the AR engine");
    if (!device->HandsetServiceInstalled())
        throw HandsetArException(HandsetArError::ServiceNotInstalled,
                                 "the AR engine service is not installed");
    if (device->HandsetServiceOutdated())
        throw HandsetArException(HandsetArError::ServiceTooOld, "the AR engine service is too old");
    if (!CameraGranted())
        throw HandsetArException(HandsetArError::CameraPermissionDenied,
                                 "the camera permission is not granted");
    std::shared_ptr<HandsetArSession> session(new HandsetArSession());
    session->m_device = device;
    CurrentSession() = session.get();
    // Fills the frame before the first Resume. It reads through m_device, so the device must be
    // set first.
    session->RefreshFrame();
    return session;
}

HandsetArSession* HandsetArSession::Current() {
    return CurrentSession();
}

HandsetArSession::~HandsetArSession() {
    *m_alive = false;
    // A later Create may have made another session current, and destroying the older one must not
    // clear that.
    if (CurrentSession() == this)
        CurrentSession() = nullptr;
}

void HandsetArSession::Configure(const HandsetArConfig& config) {
    // Both refusals come before anything is stored, so a throw leaves the previous configuration
    // and plane mode in force.
    if (config.enableDepth)
        throw HandsetArException(HandsetArError::ConfigurationNotSupported,
                                 "this handset has no depth sensor");
    if (config.frontCamera)
        throw HandsetArException(HandsetArError::ConfigurationNotSupported,
                                 "world tracking needs the back camera");
    m_config = config;
    static constexpr PlaneDetectionMode kModes[] = {
        PlaneDetectionMode::None, PlaneDetectionMode::Horizontal, PlaneDetectionMode::Vertical,
        PlaneDetectionMode::Both};
    // The number of the planeFinding value picks the entry, so the table's order and length must
    // follow that enum.
    m_device->SetPlaneDetectionMode(kModes[static_cast<int>(config.planeFinding)]);
}

void HandsetArSession::Resume() {
    // Stopped is final: going on needs a new session from Create.
    if (m_status == HandsetArSessionStatus::Stopped)
        throw HandsetArException(HandsetArError::SessionNotRunning, "the session was stopped");
    if (!CameraGranted())
        throw HandsetArException(HandsetArError::CameraPermissionDenied,
                                 "the camera permission is not granted");
    // A pause is continued only if device and session are both paused. Otherwise the device is
    // started when it is not running or when this session has never run; a repeated Resume while
    // both run leaves the device alone.
    if (m_device->run() == ArSessionRun::Paused && m_status == HandsetArSessionStatus::Paused) {
        m_device->Resume();
    } else if (m_device->run() != ArSessionRun::Running ||
               m_status == HandsetArSessionStatus::Initial) {
        m_device->Start();
    }
    // Must be set before RefreshFrame, which derives the running flag and tracking state from it.
    m_status = HandsetArSessionStatus::Running;
    RefreshFrame();
}

void HandsetArSession::Pause() {
    if (m_status != HandsetArSessionStatus::Running)
        return;
    m_device->Pause();
    m_status = HandsetArSessionStatus::Paused;
    RefreshFrame();
}

void HandsetArSession::Stop() {
    if (m_status == HandsetArSessionStatus::Stopped)
        return;
    m_device->Stop();
    m_status = HandsetArSessionStatus::Stopped;
    RefreshFrame();
    if (CurrentSession() == this)
        CurrentSession() = nullptr;
}

void HandsetArSession::Update() {
    if (m_status != HandsetArSessionStatus::Running)
        return;
    m_device->Update();
    // RefreshFrame overwrites the state, so the old one is saved first for the comparison.
    const HandsetArTrackingState before = m_frame.m_state;
    RefreshFrame();
    if (m_frame.m_state != before) {
        std::weak_ptr<bool> alive = m_alive;
        const HandsetArTrackingState state = m_frame.m_state;
        // The task may run after the session is gone, so it looks at the weak flag before touching
        // this. The state is captured by value: if tracking is lost and regained before the queue
        // runs, listeners still get both changes in order.
        HandsetArEngine::Post([this, alive, state] {
            if (alive.lock() && *alive.lock())
                m_trackingChanged.Emit(state);
        });
    }
    // Skips the copy while the device is still on the frame already in the texture.
    if (m_texture && m_device->frameIndex() != m_textureFrame) {
        const auto image = m_device->LatestImage(m_frame.m_cpu);
        if (image) {
            // Recorded only once a picture was obtained, so a frame without one is tried again at
            // the next Update.
            m_textureFrame = m_device->frameIndex();
            // The resize comes before rawData is taken, because the loops below write as many
            // bytes as the new picture needs.
            if (m_texture->width() != image->width || m_texture->height() != image->height)
                m_texture->Reinitialize(image->width, image->height);
            std::span<std::uint8_t> raw = m_texture->rawData();
            // The texture's row 0 is the picture's bottom row.
            for (int y = 0; y < image->height; ++y) {
                // With a height of 480, texture row 0 reads picture row 479 and row 479 reads row
                // 0.
                const std::uint8_t* src =
                    image->rgb.data() +
                    static_cast<size_t>(image->height - 1 - y) * image->width * 3;
                std::uint8_t* dst = raw.data() + static_cast<size_t>(y) * image->width * 4;
                for (int x = 0; x < image->width; ++x) {
                    dst[4 * x] = src[3 * x];
                    dst[4 * x + 1] = src[3 * x + 1];
                    dst[4 * x + 2] = src[3 * x + 2];
                    dst[4 * x + 3] = 255;
                }
            }
            m_texture->Apply();
        }
    }
}

void HandsetArSession::RefreshFrame() {
    HandsetArFrame& f = m_frame;
    f.m_device = m_device;
    // Both must be running, since the device can be in another state than this session last asked
    // for.
    f.m_running =
        m_status == HandsetArSessionStatus::Running && m_device->run() == ArSessionRun::Running;
    if (f.m_running) {
        f.m_state = m_device->trackingState() == TrackingState::Tracking
                        ? HandsetArTrackingState::Tracking
                        : HandsetArTrackingState::Paused;
    } else {
        // Anything but a paused session reports Stopped here, including one that has not been
        // resumed yet.
        f.m_state = m_status == HandsetArSessionStatus::Paused ? HandsetArTrackingState::Paused
                                                               : HandsetArTrackingState::Stopped;
    }
    // The time and the pose of one and the same camera frame (the device's
    // frame can turn over between two reads).
    for (int tries = 0; tries < 3; ++tries) {
        // Equal indices before and after the reads show that time and pose belong together. After
        // three tries the last values are kept, so the loop cannot hang on a fast device.
        const std::uint64_t index = m_device->frameIndex();
        f.m_timestamp = m_device->frameTimestamp();
        f.m_cameraPose = m_device->cameraPose();
        if (m_device->frameIndex() == index) break;
    }
    const auto configs = m_device->configurations();
    if (!configs.empty()) {
        f.m_cpu = configs.front();
        // The preview uses the configuration with the most pixels, while the CPU picture uses the
        // first one listed: 1280 × 720 (921600) wins over 640 × 480 (307200). An empty list leaves
        // both as they were.
        f.m_preview =
            *std::max_element(configs.begin(), configs.end(), [](const auto& a, const auto& b) {
                return static_cast<long>(a.width) * a.height <
                       static_cast<long>(b.width) * b.height;
            });
    }
    // Zero or a negative size falls back to the engine's screen, each side on its own, so
    // SetDisplayGeometry(0, 0) removes an earlier override.
    const int w = m_displayWidth > 0 ? m_displayWidth : engine::Screen::width();
    const int h = m_displayHeight > 0 ? m_displayHeight : engine::Screen::height();
    f.m_display =
        DisplayTransform(m_device->IntrinsicsFor(f.m_cpu), w, h, engine::Screen::orientation());
}

void HandsetArSession::ChooseCameraTexture() {
    // Repeated calls keep the same texture.
    if (m_texture)
        return;
    // The size may still be 0 if no configuration was known, hence the minimum of 1; Update
    // resizes it to the first picture that differs.
    m_texture =
        engine::Texture2D::Create(std::max(1, m_frame.m_cpu.width),
                                  std::max(1, m_frame.m_cpu.height), engine::TextureFormat::RGBA32);
    m_texture->SetName("HandsetArCameraTexture");
}

void HandsetArSession::SetDisplayGeometry(int width, int height) {
    m_displayWidth = width;
    m_displayHeight = height;
    // Rebuilds the display transform at once, so hit tests before the next Update already use the
    // new size.
    RefreshFrame();
}

std::vector<HandsetArPlane> HandsetArSession::GetAllPlanes() const {
    std::vector<HandsetArPlane> out;
    if (m_status == HandsetArSessionStatus::Stopped)
        return out;
    for (const ArPlane& p : m_device->planes()) {
        HandsetArPlane h;
        h.plane = p;
        // Any alignment other than Vertical or HorizontalDown is reported as HorizontalUpward.
        h.type = p.alignment == PlaneAlignment::Vertical ? HandsetArPlane::Type::Vertical
                 : p.alignment == PlaneAlignment::HorizontalDown
                     ? HandsetArPlane::Type::HorizontalDownward
                     : HandsetArPlane::Type::HorizontalUpward;
        out.push_back(h);
    }
    return out;
}

}  // namespace platform::ar
