#pragma once
// VAZidoviroZavezODO: the one settings component of the localization SDK in
// a scene.
//
// It carries the SDK version, the localization service's base URL, the
// app's frame rate and the wanted camera resolution; owns the HTTP client
// that every localization service job shares (made when the scene starts,
// or on first use before that); gives the localizers and the mapper the AR
// framework's camera manager and session; chooses the AR framework's camera
// configuration; and exposes the shared flag `isHWAR` (hwar_flag.h), true
// while the handset AR engine drives the camera instead.
//
// Single instance: the first one created is `Instance()`; a second one logs
// "There must be only one VAZidoviroZavezODO object in a scene." and removes
// itself at once. `Instance()` logs "No VAZidoviroZavezODO instance found.
// Ensure one exists in the scene." when there is none.
//
// Camera configuration: once per frame, while `isHWAR` is false, the camera
// has not been configured and the scene has a camera manager,
// ConfigureCamera() picks the supported configuration whose pixel count is
// closest to the wanted resolution (ChooseConfiguration).
//
// Result counting: CurrentResults(count) turns the running success count of
// a localizer into a recent-success level from 0 to 3 that decays by one
// after every `secondsToDecayPose` seconds without a new success.
//
// Thread rule: main thread only, except `client`, which the jobs use from
// any thread (it carries no per-request state). The statics (`isHWAR`,
// `client`, the instance) outlive a scene change and are reset between
// tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_session.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "veyla/ar/hwar_flag.h"

namespace platform::net {
class HttpClient;
}

namespace veyla {

class VAZidoviroZavezODO : public engine::Component {
  public:
    enum class CameraResolution { Default = 0, HD = 1, FullHD = 2, Max = 3 };

    struct CameraSize {
        int width = 0;
        int height = 0;
    };

    static inline const std::string sdkVersion = "1.11.2";
    static inline bool& isHWAR = SharedArFlags::isHWAR;

    // The instance, or null after logging that there is none.
    static VAZidoviroZavezODO* Instance();
    // The HTTP client the localization jobs share; made on first use.
    static std::shared_ptr<platform::net::HttpClient> client();

    // Scene settings.
    std::int32_t secondsToDecayPose = 10;

    const std::string& localizationServer() const { return m_LocalizationServer; }
    void SetLocalizationServer(std::string url) { m_LocalizationServer = std::move(url); }

    int targetFrameRate() const { return m_TargetFrameRate; }
    void SetTargetFrameRate(int fps);
    void SetFrameRate();

    CameraResolution androidResolution() const { return m_AndroidResolution; }
    void SetAndroidResolution(CameraResolution resolution);
    CameraResolution iOSResolution() const { return m_iOSResolution; }
    void SetIOSResolution(CameraResolution resolution);

    int TrackingQuality() const { return m_TrackingQuality; }
    void SetTrackingQuality(int quality) { m_TrackingQuality = quality; }

    // The AR framework's camera manager and session of the scene, looked up
    // on first use and kept (null while the scene has none).
    platform::ar::ArCameraManager* cameraManager();
    platform::ar::ArSession* arSession();

    bool cameraConfigured() const { return m_bCamConfigDone; }
    void ConfigureCamera();
    std::int32_t CurrentResults(std::int32_t count);

    // The index of the supported size whose pixel count is closest to the
    // wanted one (the first of equals; 32-bit arithmetic as the platform
    // computes it), or nothing for an empty list. `current` is the size the
    // Default resolution asks for.
    static std::optional<std::size_t> ChooseConfiguration(const std::vector<CameraSize>& supported,
                                                          CameraResolution resolution,
                                                          CameraSize current);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    std::int32_t m_TargetFrameRate = 60;
    CameraResolution m_AndroidResolution = CameraResolution::FullHD;
    CameraResolution m_iOSResolution = CameraResolution::Default;
    int m_TrackingQuality = 0;
    engine::Ref<platform::ar::ArCameraManager> m_CameraManager;
    engine::Ref<platform::ar::ArSession> m_ARSession;
    bool m_bCamConfigDone = false;
    std::string m_LocalizationServer;
    std::int32_t m_PreviousResults = 0;
    std::int32_t m_CurrentResults = 0;
    float m_LatestPoseUpdated = 0;
    std::optional<platform::ar::CameraConfiguration> m_InitialConfig;
};

}  // namespace veyla
