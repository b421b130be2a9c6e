/*
 * Holds the scene's localization settings and applies them to the engine: the frame rate at start,
 * the camera configuration as soon as the camera can take one. Awake claims the single-instance
 * slot and OnDestroy gives it back. Update keeps trying ConfigureCamera until one attempt
 * succeeds, while the resolution setters call it directly. The HTTP client lives in a process-wide
 * slot rather than in the component, so it survives the component's destruction.
 */
#include "veyla/ar/vazidoviro_zavez_odo.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "platform/net/http_client.h"
#include "veyla/ar/single_instance.h"

namespace veyla {

namespace {

constexpr const char* kTypeWord = "VAZidoviroZavezODO";

std::shared_ptr<platform::net::HttpClient>& ClientSlot() {
    static std::shared_ptr<platform::net::HttpClient> slot;
    // The static makes the registration happen once. The callback calls ClientSlot again, so it
    // must not run until this initialization has finished. Resetting drops the slot's share only;
    // a job that still holds the pointer keeps its client alive.
    static const bool registered =
        engine::Statics::Register("VAZidoviroZavezODO.client", [] { ClientSlot().reset(); });
    (void)registered;
    return slot;
}

}  // namespace

VAZidoviroZavezODO* VAZidoviroZavezODO::Instance() {
    return SceneInstance<VAZidoviroZavezODO>::Get(kTypeWord);
}

std::shared_ptr<platform::net::HttpClient> VAZidoviroZavezODO::client() {
    auto& slot = ClientSlot();
    // Requests go out without "Expect: 100-continue" (HttpRequest's
    // default); TLS client certificates are left to the library.
    if (!slot) slot = std::make_shared<platform::net::HttpClient>();
    return slot;
}

void VAZidoviroZavezODO::Awake() {
    // After a failed claim this object is already destroyed, so code added below must stay behind
    // this return.
    if (!SceneInstance<VAZidoviroZavezODO>::Claim(this, kTypeWord)) return;
}

void VAZidoviroZavezODO::OnDestroy() { SceneInstance<VAZidoviroZavezODO>::Release(this); }

void VAZidoviroZavezODO::Start() {
    SetFrameRate();
    (void)client();
}

void VAZidoviroZavezODO::SetTargetFrameRate(int fps) {
    m_TargetFrameRate = fps;
    SetFrameRate();
}

void VAZidoviroZavezODO::SetFrameRate() { engine::Application::SetTargetFrameRate(m_TargetFrameRate); }

void VAZidoviroZavezODO::SetAndroidResolution(CameraResolution resolution) {
    m_AndroidResolution = resolution;
    // Applies the change even if the camera was configured before. When the camera is not ready
    // the call does nothing, and the stored value is used by a later attempt.
    ConfigureCamera();
}

void VAZidoviroZavezODO::SetIOSResolution(CameraResolution resolution) {
    m_iOSResolution = resolution;
    ConfigureCamera();
}

std::optional<std::size_t> VAZidoviroZavezODO::ChooseConfiguration(
    const std::vector<CameraSize>& supported, CameraResolution resolution, CameraSize current) {
    if (supported.empty()) return std::nullopt;
    CameraSize target = current;
    switch (resolution) {
        case CameraResolution::Default:
            break;
        case CameraResolution::HD:
            target = {1280, 720};
            break;
        case CameraResolution::FullHD:
            target = {1920, 1080};
            break;
        case CameraResolution::Max:
            target = {80000, 80000};
            break;
    }
    // Pixel counts as 32-bit integers: 80000² wraps, as it does on the
    // platform, and the wrapped value (2105032704) still lies above every
    // real camera's count, so Max picks the largest configuration.
    const auto wrap = [](std::int64_t v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffff));
    };
    // Widening before the multiplication keeps the product itself from overflowing; the wrap to 32
    // bits is then explicit. Only pixel counts are compared, not shape: for HD the target is
    // 921600, so 1280x960 (off by 307200) beats 1920x1080 (off by 1152000).
    const std::int32_t wanted = wrap(std::int64_t{target.width} * target.height);
    std::size_t best = 0;
    std::int64_t bestDiff = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < supported.size(); ++i) {
        const std::int32_t pixels = wrap(std::int64_t{supported[i].width} * supported[i].height);
        const std::int64_t diff = std::llabs(std::int64_t{pixels} - wanted);
        // Strictly less keeps the earliest entry on a tie, such as 1280x720 and 720x1280.
        if (diff < bestDiff) {
            bestDiff = diff;
            best = i;
        }
    }
    return best;
}

// Works on the growth of the count since the previous call. Counts 1, 2, 5 grow by 1, 1 and 3 and
// give levels 1, 2 and 3, the last capped from 5. A count that falls raises nothing but becomes
// the new base, so the next success is measured from there.
std::int32_t VAZidoviroZavezODO::CurrentResults(std::int32_t count) {
    const float now = static_cast<float>(engine::Time::time());
    const std::int32_t grown = count - m_PreviousResults;
    m_PreviousResults = count;
    if (grown > 0) {
        m_CurrentResults = std::min(m_CurrentResults + grown, 3);
        m_LatestPoseUpdated = now;
    } else if (now - m_LatestPoseUpdated > static_cast<float>(secondsToDecayPose)) {
        m_LatestPoseUpdated = now;
        if (m_CurrentResults > 0) --m_CurrentResults;
    }
    return m_CurrentResults;
}

platform::ar::ArCameraManager* VAZidoviroZavezODO::cameraManager() {
    // An empty Ref, whether never found or since destroyed, triggers a new search, so the manager
    // of a new scene is picked up. While the scene has none, every call searches again.
    if (!m_CameraManager) m_CameraManager = engine::Ref(engine::FindObjectOfType<platform::ar::ArCameraManager>());
    return m_CameraManager.get();
}

platform::ar::ArSession* VAZidoviroZavezODO::arSession() {
    if (!m_ARSession) m_ARSession = engine::Ref(engine::FindObjectOfType<platform::ar::ArSession>());
    return m_ARSession.get();
}

void VAZidoviroZavezODO::ConfigureCamera() {
    platform::ar::ArCameraManager* manager = cameraManager();
    // This and the return below leave m_bCamConfigDone unset, which is what makes Update try again
    // next frame.
    if (manager == nullptr || !manager->subsystemRunning()) return;
    const std::vector<platform::ar::CameraConfiguration> configurations = manager->GetConfigurations();
    const std::optional<platform::ar::CameraConfiguration> current = manager->currentConfiguration();
    if (configurations.empty() || !current) return;
    // Remembered once, before this method first changes anything, so that Default can return to
    // the camera's own configuration after another resolution was applied.
    if (!m_InitialConfig) m_InitialConfig = current;

    if (m_AndroidResolution == CameraResolution::Default) {
        manager->SetCurrentConfiguration(*m_InitialConfig);
    } else {
        std::vector<CameraSize> sizes;
        sizes.reserve(configurations.size());
        for (const auto& c : configurations) sizes.push_back({c.width, c.height});
        // Dereferencing is valid because an empty list has returned above. Sizes are copied in
        // order, so the index fits both lists.
        const std::size_t chosen =
            *ChooseConfiguration(sizes, m_AndroidResolution, {current->width, current->height});
        const platform::ar::CameraConfiguration& c = configurations[chosen];
        engine::Debug::Log("resolution = " + std::to_string(c.width) + "x" + std::to_string(c.height));
        manager->SetCurrentConfiguration(c);
    }
    m_bCamConfigDone = true;
}

void VAZidoviroZavezODO::Update() {
    // The two flags are tested first so that the scene search stops once the camera is configured
    // or the handset engine drives it.
    if (!isHWAR && !m_bCamConfigDone && cameraManager() != nullptr) ConfigureCamera();
}

}  // namespace veyla
