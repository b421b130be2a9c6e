#pragma once
// LocalizerBase: the scene component that decides when the device tries to
// localize its camera against the loaded maps, and that moves every
// registered AR space smoothly towards its filtered pose.
//
// Scheduling, once per frame while the loop runs (m_LocalizeContinuously):
//   - with no AR space registered nothing happens and the burst clock
//     restarts, so a burst begins only once a map is registered;
//   - a burst (after each start) starts an attempt in every frame in which
//     the previous one has finished, while the session tracks, and ends once
//     15 s have passed since the burst began or the success count is exactly
//     10, checked right after a start;
//   - after that, one attempt per `localizationInterval`, timed from the
//     start of the last regular attempt (burst attempts do not move it).
// An attempt runs on the service (LocalizeServer) when m_UseServerLocalizer
// is set and m_ServerMapIds is not empty, else on the device (Localize).
// `isLocalizing` keeps one attempt in flight; every attempt ends with the
// base Localize() / LocalizeServer(), which clears it.
//
// Smoothing (m_UseFiltering): each space's target pose jumps to the
// filter's pose when the filter holds exactly one sample, is more than
// sqrt(m_WarpThresholdDistSq) metres away or turned beyond the warp angle;
// otherwise it moves towards it by 1 − 0.975^steps, with steps = frame time
// ÷ (1/60) clamped to [1, 6]. The target is then applied to the space.
//
// Single instance: a second localizer logs "There must be only one
// Localizer object in a scene." and destroys itself; Instance() logs "No
// Localizer instance found. Ensure one exists in the scene." when there is
// none.
//
// Subclasses (veyla::ar::ARLocalizer, HWARLocalizer) do the attempts: they
// extend the lifecycle hooks (calling the base) and override Localize and
// LocalizeServer, calling the base version when their attempt ends.
//
// Thread rule: main thread only; subclasses run library calls on workers
// and continue on the main thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/object.h"
#include "platform/engine/render/camera.h"
#include "veyla/ar/localizer_pose.h"
#include "veyla/ar/localizer_stats.h"
#include "veyla/rest/sdk_requests.h"

namespace veyla {

class VAZidoviroZavezODO;
struct SpaceContainer;

class LocalizerBase : public engine::Component {
  public:
    static constexpr double kBurstSeconds = 15.0;
    static constexpr std::int32_t kBurstSuccesses = 10;
    // "LocalizationMaxPixels" while downsampling.
    static constexpr std::int32_t kDownsamplePixels = 921600;

    LocalizerBase();
    ~LocalizerBase() override;

    // The scene's localizer, or null after logging that there is none.
    static LocalizerBase* Instance();

    // Scene settings.
    float localizationInterval = 2.0f;

    bool downsample() const { return m_Downsample; }
    void SetDownsample(bool on);
    bool useFiltering() const { return m_UseFiltering; }
    void SetUseFiltering(bool on) { m_UseFiltering = on; }
    bool resetOnMapChange() const { return m_ResetOnMapChange; }
    void SetResetOnMapChange(bool on) { m_ResetOnMapChange = on; }
    bool autoStart() const { return m_AutoStart; }
    void SetAutoStart(bool on) { m_AutoStart = on; }
    bool useServerLocalizer() const { return m_UseServerLocalizer; }
    void SetUseServerLocalizer(bool on) { m_UseServerLocalizer = on; }
    const std::vector<SDKMapId>& serverMapIds() const { return m_ServerMapIds; }
    void SetServerMapIds(std::vector<SDKMapId> ids) { m_ServerMapIds = std::move(ids); }
    // Reads m_BurstMode; setting restarts the burst clock and sets
    // m_BurstModeActive, leaving m_BurstMode as it is.
    bool burstMode() const { return m_BurstMode; }
    void SetBurstMode(bool on);
    // The stored setting, read at the first frame and on resume.
    void SetBurstModeSetting(bool on) { m_BurstMode = on; }

    const LocalizerStats& stats() const { return m_Stats; }
    std::int32_t lastLocalizedMapHandle() const { return m_LastLocalizedMapHandle; }
    bool isTracking() const { return m_IsTracking; }
    bool isLocalizing() const { return m_IsLocalizing; }
    bool burstModeActive() const { return m_BurstModeActive; }
    bool localizeContinuously() const { return m_LocalizeContinuously; }

    virtual void Reset();
    virtual void StartLocalizing();
    virtual void StopLocalizing();
    virtual void Pause();
    virtual void Resume();
    // One attempt on the service; the base only clears isLocalizing.
    virtual void LocalizeServer(const std::vector<SDKMapId>& mapIds);
    // One attempt on the device; the base logs the counters and clears
    // isLocalizing.
    virtual void Localize();

    void SetContinuousLocalization(bool on) { m_LocalizeContinuously = on; }
    // Burst active, counters zero, regular attempts timed from now; the
    // burst clock keeps running. Called after a map was loaded.
    void RestartLocalize();

    // The record of a successful localization at map-space pose (pos, rot)
    // with session-to-map transform `m`. Without `mapToEcef`, the library's
    // one for `mapHandle` is used. Not valid when the position cannot be
    // turned into WGS84.
    static void GetLocalizerPose(LocalizerPose& pose, std::int32_t mapHandle, const engine::Vector3& pos,
                                 const engine::Quaternion& rot, const engine::Matrix4x4& m,
                                 std::optional<MapToEcef> mapToEcef = std::nullopt);

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void Update() override;

  protected:
    void StartBurst();
    void ApplyDownsample();
    // Starts one attempt by the rule above (sets isLocalizing first).
    void StartAttempt();
    void SmoothSpaces(float deltaTime);

    bool m_AutoStart = true;
    bool m_UseFiltering = true;
    bool m_ResetOnMapChange = false;
    bool m_Downsample = true;
    bool m_BurstMode = true;
    bool m_UseServerLocalizer = false;
    std::vector<SDKMapId> m_ServerMapIds;
    std::int32_t m_LastLocalizedMapHandle = -1;
    bool m_IsTracking = false;
    bool m_IsLocalizing = false;
    LocalizerStats m_Stats;
    engine::Ref<VAZidoviroZavezODO> m_Sdk;
    // The pixels handed to the library by the attempt in flight.
    const void* m_PixelBuffer = nullptr;
    double m_LastLocalizeTime = 0;
    double m_BurstStartTime = 0;
    bool m_BurstModeActive = false;
    bool m_LocalizeContinuously = false;
    engine::Ref<engine::Camera> m_Cam;
    float m_WarpThresholdDistSq = 25.0f;
    float m_WarpThresholdCosAngle = 0.9396926f;
};

}  // namespace veyla
