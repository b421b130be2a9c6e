#pragma once
// LocalizationScene: a localization scene on the simulated handset, as the
// client's scenes assemble one — the SDK settings component, the AR rig of
// the camera provider (the AR framework's session, origin and camera, or a
// handset AR engine session and its camera), an AR space with one map, and
// the localizer that suits the provider — plus the ground-truth measures
// that tell how well the space lines up with the world.
//
// Ground truth: a map built from the synthetic world is in the world's
// frame. The AR device knows where its session space lies in the world
// (ArDevice::sessionToWorld) and the session origin places session space
// in the engine's world, so a map point p truly is at
//   origin × inverse(sessionToWorld) × p
// in the engine's world; the app puts it at the map object's transform of
// p. Pixels compare where the app's camera pose projects p in the camera
// picture with where the handset's true camera sees it.
//
// Thread rule: main thread only. Ownership: the scene objects belong to
// the active scene; this holds Refs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/render/camera.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/camera_localizer.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {

struct LocalizationSceneOptions {
    std::shared_ptr<const MapBytes> mapBytes;
    // The service path: the service's URL and the map's id there.
    std::string server;
    std::int32_t serverMapId = -1;
    // The handset AR engine instead of the AR framework.
    bool handsetEngine = false;
    VAZidoviroZavezODO::CameraResolution resolution = VAZidoviroZavezODO::CameraResolution::FullHD;
    bool filtering = true;
};

struct AlignmentSample {
    int points = 0;            // map points compared
    double meanMetres = 0;     // app position against the truth, engine world
    double maxMetres = 0;
    int pixelPoints = 0;       // of those, the ones in the camera's view
    double meanPixels = 0;     // projection in the camera picture against the truth
    double maxPixels = 0;
};

class LocalizationScene {
  public:
    // Builds the scene in the active scene. The AR device is the current
    // simulated handset's.
    static LocalizationScene Build(const LocalizationSceneOptions& options);

    VAZidoviroZavezODO* sdk() const { return m_sdk.get(); }
    ARSpace* space() const { return m_space.get(); }
    ARMap* map() const { return m_map.get(); }
    CameraLocalizer* localizer() const { return m_localizer.get(); }
    engine::Camera* camera() const { return m_camera.get(); }

    // The truth of now against the app's belief for these map points
    // (nothing before the AR device runs a session).
    std::optional<AlignmentSample> Measure(const std::vector<engine::Vector3>& mapPoints) const;

  private:
    engine::Ref<VAZidoviroZavezODO> m_sdk;
    engine::Ref<ARSpace> m_space;
    engine::Ref<ARMap> m_map;
    engine::Ref<CameraLocalizer> m_localizer;
    engine::Ref<engine::Camera> m_camera;
    engine::Ref<platform::ar::ArCameraManager> m_cameraManager;
    engine::Ref<platform::ar::ArSessionOrigin> m_origin;
    bool m_handsetEngine = false;
};

}  // namespace veyla::ar
