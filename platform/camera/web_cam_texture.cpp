/*
 * Shows the pictures of a camera as an engine texture. Play chooses a camera and an offered size
 * and opens a feed; the feed reports a picture through OnFrame, which takes over its texels and
 * size and marks the texture updated. The feed also carries the state: none means stopped, a
 * closed one paused, an open one playing. The last functions turn the platform's camera permission
 * into a yes or no answer.
 */
#include "platform/camera/web_cam_texture.h"

#include <algorithm>

#include "platform/android/permissions.h"
#include "platform/camera/media_device.h"
#include "platform/engine/debug.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"

namespace platform::camera {

namespace {

constexpr int kUnstartedSize = 16;

}  // namespace

std::vector<WebCamDevice> WebCamTexture::devices() {
    std::vector<WebCamDevice> out;
    MediaDeviceQuery query(MediaDeviceQuery::Criteria::Cameras);
    for (const auto& d : query.devices()) {
        // Entries that are not a CameraDevice give null here and are left out.
        const auto* cam = dynamic_cast<const CameraDevice*>(d.get());
        if (cam)
            out.push_back({cam->name(), cam->frontFacing()});
    }
    return out;
}

WebCamTexture::WebCamTexture(std::string deviceName, int requestedWidth, int requestedHeight,
                             int requestedFPS)
    : engine::Texture(kUnstartedSize, kUnstartedSize),
      m_deviceName(std::move(deviceName)),
      m_requestedWidth(requestedWidth),
      m_requestedHeight(requestedHeight),
      m_requestedFps(requestedFPS) {}

std::shared_ptr<WebCamTexture> WebCamTexture::Create(std::string deviceName, int requestedWidth,
                                                     int requestedHeight, int requestedFPS) {
    return std::make_shared<WebCamTexture>(std::move(deviceName), requestedWidth, requestedHeight,
                                           requestedFPS);
}

WebCamTexture::~WebCamTexture() = default;

void WebCamTexture::Play() {
    if (isPlaying())
        return;
    if (m_feed) {  // paused: go on with the same camera
        m_feed->Open();
        return;
    }
    const auto backend = CameraBackend::Current();
    const auto cams = devices();
    // An empty name matches the first camera listed; if several share a name, the first of them is
    // taken.
    const auto it = std::find_if(cams.begin(), cams.end(), [&](const WebCamDevice& d) {
        return m_deviceName.empty() || d.name == m_deviceName;
    });
    // Returning before a feed exists keeps the texture stopped, so a later Play goes through the
    // whole search again.
    if (!backend || it == cams.end()) {
        engine::Debug::LogError("WebCamTexture: no camera named \"" + m_deviceName + "\"");
        return;
    }
    const auto offered = backend->resolutions();
    // Without offered sizes 640 × 480 is used. With them the first one stands unless both
    // requested sides are above zero.
    std::pair<int, int> size = offered.empty() ? std::pair{640, 480} : offered.front();
    if (m_requestedWidth > 0 && m_requestedHeight > 0 && !offered.empty()) {
        // Nearness is the difference in pixel count, not in shape. A request for 300 × 200 wants
        // 60000: 160 × 120 is 40800 off and 320 × 240 is 16800 off, so the latter wins. On a tie
        // min_element keeps the size listed first.
        const long want = static_cast<long>(m_requestedWidth) * m_requestedHeight;
        size = *std::min_element(offered.begin(), offered.end(), [&](const auto& a, const auto& b) {
            return std::labs(static_cast<long>(a.first) * a.second - want) <
                   std::labs(static_cast<long>(b.first) * b.second - want);
        });
    }
    // The callback holds a bare pointer to this texture, which works because the texture owns the
    // feed and destroys it along with itself.
    m_feed = std::make_unique<CameraFeed>(
        backend, it->isFrontFacing ? CameraFacing::Front : CameraFacing::Back, size.first,
        size.second, [this] { OnFrame(); });
    m_feed->Open();
}

// Closes the feed but keeps it, which is how Play later knows to resume with the same camera and
// size.
void WebCamTexture::Pause() {
    if (m_feed)
        m_feed->Close();
}

// The feed goes first, so no picture can arrive after the texels are cleared. MarkUpdated makes
// the change visible to users of the texture, but m_updatedFrame stays as it was, since no camera
// picture came.
void WebCamTexture::Stop() {
    m_feed.reset();
    m_texels.clear();
    SetSize(kUnstartedSize, kUnstartedSize);
    MarkUpdated();
}

// Runs only as the feed's callback, so m_feed is set here. Texels and size change together, before
// the update is announced, so that readers find them matching.
void WebCamTexture::OnFrame() {
    m_texels = m_feed->texels();
    SetSize(m_feed->width(), m_feed->height());
    m_updatedFrame = engine::Time::frameCount();
    MarkUpdated();
}

bool WebCamTexture::didUpdateThisFrame() const {
    // m_updatedFrame starts at −1, which matches no frame count from 0 up, so the answer is false
    // before the first picture.
    return m_updatedFrame == engine::Time::frameCount();
}

int WebCamTexture::videoRotationAngle() const {
    switch (engine::Screen::orientation()) {
        case engine::ScreenOrientation::LandscapeLeft:
            return 90;
        case engine::ScreenOrientation::LandscapeRight:
            return 270;
        case engine::ScreenOrientation::PortraitUpsideDown:
            return 180;
        // Covers upright portrait and any orientation not named above.
        default:
            return 0;
    }
}

// Null before the first picture and after Stop, so callers must check it.
const std::uint32_t* WebCamTexture::texels() const {
    return m_texels.empty() ? nullptr : m_texels.data();
}

bool WebCamAuthorization::HasUserAuthorization() {
    return android::Permission::HasUserAuthorizedPermission(android::kCamera);
}

engine::Task<bool> WebCamAuthorization::RequestUserAuthorization() {
    if (HasUserAuthorization())
        return engine::Task<bool>::FromResult(true);
    engine::TaskSource<bool> source;
    android::Permission::RequestUserPermission(android::kCamera);
    // The permission is read when the timer fires, not when it is set, so the result reflects the
    // user's answer. The lambda's copy of the source completes the returned task after the local
    // one is gone.
    engine::Timers::DelayCall(0, [source]() mutable { source.SetResult(HasUserAuthorization()); });
    return source.GetTask();
}

}  // namespace platform::camera
