/*
 * Turns camera feeds into preview textures and still photos, and lists the handset's devices. A
 * camera device owns one feed; each frame the feed copies comes back through OnFrame(), which
 * refreshes the texture and then completes the start tasks still waiting. Photos bypass the feed
 * and are made on a worker. A query builds its device list once, in its constructor, from the back
 * end current at that moment.
 */
#include "platform/camera/media_device.h"

#include <algorithm>
#include <cstring>

#include "platform/android/permissions.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/workers.h"

namespace platform::camera {

namespace {

// Reuses the given texture while its size matches, so holders of the preview see new frames in
// place; another size yields a new texture object. Texels whose byte count does not fit are not
// copied.
std::shared_ptr<engine::Texture2D> ToTexture(const std::vector<std::uint32_t>& texels, int w, int h,
                                             std::shared_ptr<engine::Texture2D> into = nullptr) {
    if (!into || into->width() != w || into->height() != h)
        into = engine::Texture2D::Create(w, h, engine::TextureFormat::RGBA32);
    std::span<std::uint8_t> raw = into->rawData();
    if (texels.size() * 4 == raw.size())
        std::memcpy(raw.data(), texels.data(), raw.size());
    into->Apply();
    return into;
}

// Compares pixel counts, not shape: for 300 × 200 (60000) among 160 × 120 (19200), 320 × 240
// (76800) and 256 × 144 (36864), the gaps are 40800, 16800 and 23136, so 320 × 240 wins. On a tie
// the size offered first is kept.
std::pair<int, int> Nearest(const std::vector<std::pair<int, int>>& offered, int w, int h) {
    if (offered.empty())
        return {w, h};
    const long want = static_cast<long>(w) * h;
    return *std::min_element(offered.begin(), offered.end(), [&](const auto& a, const auto& b) {
        return std::labs(static_cast<long>(a.first) * a.second - want) <
               std::labs(static_cast<long>(b.first) * b.second - want);
    });
}

}  // namespace

CameraDevice::CameraDevice(std::shared_ptr<CameraBackend> backend, CameraFacing facing)
    : m_backend(std::move(backend)), m_facing(facing) {
    // Asks the back end at once, so it must not be null here.
    const auto offered = resolutions();
    m_preview = offered.empty() ? std::pair{640, 480} : offered.front();
}

CameraDevice::~CameraDevice() {
    StopRunning();
}

std::string CameraDevice::name() const {
    return frontFacing() ? "Front Camera" : "Back Camera";
}
std::string CameraDevice::uniqueId() const {
    return frontFacing() ? "camera:1" : "camera:0";
}

std::vector<std::pair<int, int>> CameraDevice::resolutions() const {
    return m_backend->resolutions();
}

void CameraDevice::SetPreviewResolution(int width, int height) {
    m_preview = Nearest(resolutions(), width, height);
}

std::pair<int, int> CameraDevice::photoResolution() const {
    const auto offered = resolutions();
    if (offered.empty())
        return m_preview;
    return *std::max_element(offered.begin(), offered.end(), [](const auto& a, const auto& b) {
        return static_cast<long>(a.first) * a.second < static_cast<long>(b.first) * b.second;
    });
}

engine::Task<std::shared_ptr<engine::Texture2D>> CameraDevice::StartRunning() {
    // The texture may be left over from an earlier feed, so the frame count, which starts at zero
    // in each new feed, shows whether this one has delivered a picture.
    if (running() && m_texture && m_feed->frames() > 0)
        return engine::Task<std::shared_ptr<engine::Texture2D>>::FromResult(m_texture);
    engine::TaskSource<std::shared_ptr<engine::Texture2D>> source;
    m_starting.push_back(source);
    // A feed's size is fixed when it is made, so a changed preview size needs a new one; replacing
    // the old feed destroys and thereby closes it. The callback's raw this stays valid because the
    // device owns the feed.
    if (!m_feed || m_feed->width() != m_preview.first || m_feed->height() != m_preview.second) {
        m_feed = std::make_unique<CameraFeed>(m_backend, m_facing, m_preview.first,
                                              m_preview.second, [this] { OnFrame(); });
    }
    m_feed->SetZoom(m_zoom);
    m_feed->Open();
    return source.GetTask();
}

void CameraDevice::StopRunning() {
    if (m_feed)
        m_feed->Close();
}

void CameraDevice::OnFrame() {
    m_texture = ToTexture(m_feed->texels(), m_feed->width(), m_feed->height(), m_texture);
    m_texture->SetName(name());
    // The waiting list is emptied before any task completes, so a start requested during
    // completion joins a fresh list instead of the one being walked.
    auto starting = std::move(m_starting);
    m_starting.clear();
    for (auto& s : starting)
        s.SetResult(m_texture);
}

std::pair<float, float> CameraDevice::zoomRange() const {
    return frontFacing() ? std::pair{1.0f, 1.0f} : std::pair{1.0f, 5.0f};
}

// The device keeps the ratio itself, so it can be set before the first start and carries over to a
// replaced feed. A ratio of 8 becomes 5 on the back camera and 1 on the front.
void CameraDevice::SetZoomRatio(float ratio) {
    const auto [lo, hi] = zoomRange();
    m_zoom = std::clamp(ratio, lo, hi);
    if (m_feed)
        m_feed->SetZoom(m_zoom);
}

void CameraDevice::SetFocusPoint(const engine::Vector2& point) {
    m_focus = {std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f)};
}

engine::Task<std::shared_ptr<engine::Texture2D>> CameraDevice::CapturePhoto() {
    const auto [w, h] = photoResolution();
    // The shot is requested here on the calling thread; only making the picture and its texture is
    // left to the worker. The job captures no this, so the device may be dropped before it ends.
    std::function<CameraPicture()> photo = m_backend->Photo(m_facing, w, h, m_zoom);
    const std::string label = name() + " photo";
    return engine::Workers::Run([photo = std::move(photo), label] {
        const CameraPicture picture = photo();
        auto tex = ToTexture(picture.texels, picture.width, picture.height);
        tex->SetName(label);
        return tex;
    });
}

// The back camera comes before the front one, and the microphone last. Asking for the front camera
// on a handset without one gives an empty query.
MediaDeviceQuery::MediaDeviceQuery(Criteria criteria) {
    const auto backend = CameraBackend::Current();
    if (!backend)
        return;
    const bool cameras = criteria != Criteria::Microphones;
    if (cameras && criteria != Criteria::FrontCamera)
        m_devices.push_back(std::make_shared<CameraDevice>(backend, CameraFacing::Back));
    if (cameras && criteria != Criteria::RearCamera && backend->hasFrontCamera())
        m_devices.push_back(std::make_shared<CameraDevice>(backend, CameraFacing::Front));
    if (criteria == Criteria::All || criteria == Criteria::Microphones)
        m_devices.push_back(std::make_shared<AudioDevice>());
}

std::shared_ptr<MediaDevice> MediaDeviceQuery::current() const {
    if (m_devices.empty())
        return nullptr;
    return m_devices[static_cast<size_t>(m_index) % m_devices.size()];
}

void MediaDeviceQuery::Advance() {
    // With two devices the index runs 0, 1, 0; the check avoids a modulo by zero.
    if (!m_devices.empty())
        m_index = (m_index + 1) % static_cast<int>(m_devices.size());
}

engine::Task<PermissionStatus> MediaDeviceQuery::RequestCameraPermission() {
    if (android::Permission::HasUserAuthorizedPermission(android::kCamera))
        return engine::Task<PermissionStatus>::FromResult(PermissionStatus::Authorized);
    // The callback's copy of the source completes the task returned below, after this function has
    // ended.
    engine::TaskSource<PermissionStatus> source;
    android::Permission::RequestUserPermission(android::kCamera);
    // The system dialog answers at the next timer tick (permissions.h); this
    // check is queued after it.
    engine::Timers::DelayCall(0, [source]() mutable {
        source.SetResult(android::Permission::HasUserAuthorizedPermission(android::kCamera)
                             ? PermissionStatus::Authorized
                             : PermissionStatus::Denied);
    });
    return source.GetTask();
}

}  // namespace platform::camera
