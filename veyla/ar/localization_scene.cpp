/*
 * Assembles a localization scene for either camera provider and measures how far its map sits from
 * the truth. Build makes the settings component first, then the camera rig, the space with its
 * map, and last the localizer, configuring dormant objects before they are resumed. Measure later
 * follows the same map points along two paths, the simulated handset's true pose and the app's
 * transforms, and compares where they end up in metres and in pixels.
 */
#include "veyla/ar/localization_scene.h"

#include <algorithm>
#include <cmath>

#include "platform/android/permissions.h"
#include "platform/ar/ar_device.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/handset_ar_background.h"
#include "platform/ar/handset_ar_engine.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/screen.h"
#include "platform/sim/camera_model.h"
#include "veyla/ar/ar_localizer.h"
#include "veyla/ar/hwar_localizer.h"

namespace veyla::ar {

using engine::GameObject;
using engine::Vector3;

namespace {

// Keeps a handset AR engine session running and up to date, before the
// localizer reads its frame (it is made first, so it updates first).
class HandsetSessionDriver : public engine::Component {
  public:
    // isHWAR is set last, so an exception in any earlier step leaves it untouched. The session is
    // then dropped, and Update and OnDestroy do nothing for the rest of the component's life.
    void Awake() override {
        try {
            m_session = platform::ar::HandsetArSession::Create();
            m_session->Configure(platform::ar::HandsetArConfig{});
            m_session->Resume();
            m_session->ChooseCameraTexture();
            m_session->SetDisplayGeometry(engine::Screen::width(), engine::Screen::height());
            VAZidoviroZavezODO::isHWAR = true;
        } catch (const std::exception& e) {
            engine::Debug::LogError(std::string("The handset AR engine did not start: ") + e.what());
            m_session.reset();
        }
    }
    void Update() override {
        if (!m_session) return;
        platform::ar::HandsetArEngine::RunPendingTasks();
        m_session->Update();
    }
    void OnDestroy() override {
        if (m_session) m_session->Stop();
    }

  private:
    std::shared_ptr<platform::ar::HandsetArSession> m_session;
};

// Where the handset's camera truly was for its latest picture.
platform::sim::Pose TruthCamera(const platform::ar::SimArDevice& device) {
    // The pose is taken at the time of the latest picture, not now; on a moving handset the two
    // differ, and the difference would show up as a false pixel error.
    const platform::sim::Handset& handset = device.handset();
    return handset.PoseAt(handset.FrameTime(handset.latestFrameIndex()));
}

}  // namespace

LocalizationScene LocalizationScene::Build(const LocalizationSceneOptions& options) {
    LocalizationScene scene;
    scene.m_handsetEngine = options.handsetEngine;
    platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});

    // Kept dormant until the server is set, so that the component does not wake without its
    // address. The map and localizer objects below follow the same pattern.
    GameObject* sdkObject = GameObject::CreateDormant("VAZidoviroZavezODO");
    auto* sdk = sdkObject->AddComponent<VAZidoviroZavezODO>();
    sdk->SetLocalizationServer(options.server);
    sdkObject->Resume();
    sdk->SetAndroidResolution(options.resolution);
    scene.m_sdk = engine::Ref(sdk);

    // This rig has no session origin and no camera manager. Measure relies on that: it takes a
    // null origin as identity and reads the picture size from the session.
    if (options.handsetEngine) {
        GameObject::Create("AR Engine Session")->AddComponent<HandsetSessionDriver>();
        GameObject* cam = GameObject::Create("AR Camera");
        cam->SetTag("MainCamera");
        scene.m_camera = engine::Ref(cam->AddComponent<engine::Camera>());
        cam->AddComponent<platform::ar::HandsetArBackground>();
    } else {
        GameObject::Create("AR Session")->AddComponent<platform::ar::ArSession>();
        GameObject* origin = GameObject::Create("AR Session Origin");
        scene.m_origin = engine::Ref(origin->AddComponent<platform::ar::ArSessionOrigin>());
        GameObject* cam = GameObject::Create("AR Camera", origin->transform());
        cam->SetTag("MainCamera");
        scene.m_camera = engine::Ref(cam->AddComponent<engine::Camera>());
        scene.m_cameraManager = engine::Ref(cam->AddComponent<platform::ar::ArCameraManager>());
        cam->AddComponent<platform::ar::ArPoseDriver>();
    }

    GameObject* spaceObject = GameObject::Create("AR Space");
    scene.m_space = engine::Ref(spaceObject->AddComponent<ARSpace>());
    GameObject* mapObject = GameObject::CreateDormant("AR Map", spaceObject->transform());
    auto* map = mapObject->AddComponent<ARMap>();
    map->mapFile = options.mapBytes;
    map->SetServerMapId(options.serverMapId);
    mapObject->Resume();
    scene.m_map = engine::Ref(map);

    GameObject* localizerObject = GameObject::CreateDormant("Localizer");
    CameraLocalizer* localizer = options.handsetEngine
                                     ? static_cast<CameraLocalizer*>(localizerObject->AddComponent<HWARLocalizer>())
                                     : localizerObject->AddComponent<ARLocalizer>();
    localizer->SetUseFiltering(options.filtering);
    // Both a server and a positive id are needed. A server with the default id of -1 leaves the
    // localizer without server mode.
    if (!options.server.empty() && options.serverMapId > 0) {
        localizer->SetUseServerLocalizer(true);
        localizer->SetServerMapIds({SDKMapId{options.serverMapId}});
    }
    localizerObject->Resume();
    scene.m_localizer = engine::Ref(localizer);
    return scene;
}

std::optional<AlignmentSample> LocalizationScene::Measure(const std::vector<Vector3>& mapPoints) const {
    const std::shared_ptr<platform::ar::ArDevice> device = platform::ar::ArDevice::Current();
    if (!device || device->run() != platform::ar::ArSessionRun::Running || !m_map || !m_camera) return std::nullopt;
    // The truth is known only to the simulated device, so on another kind of device there is
    // nothing to measure against.
    const auto* sim = dynamic_cast<const platform::ar::SimArDevice*>(device.get());
    if (sim == nullptr) return std::nullopt;

    // Session space in the engine's world: the origin's pose, or identity.
    const platform::ar::Pose engineFromSession = m_origin ? m_origin->sessionToWorld() : platform::ar::Pose{};
    // Read right to left: world to session, then session to engine. If the session lies at (1, 0,
    // 0) in the world, unrotated, and the origin is identity, world point (3, 0, 0) is at (2, 0,
    // 0) in the engine.
    const platform::ar::Pose engineFromWorld = engineFromSession * device->sessionToWorld().Inverse();

    // The picture the localizer reads, and the true camera that took it.
    int width = 0, height = 0;
    if (m_handsetEngine) {
        const auto* session = platform::ar::HandsetArSession::Current();
        if (session == nullptr) return std::nullopt;
        const auto bytes = session->frame().AcquireCameraImageBytes();
        if (!bytes.isAvailable) return std::nullopt;
        width = bytes.width();
        height = bytes.height();
    } else {
        const auto configuration = m_cameraManager ? m_cameraManager->currentConfiguration() : std::nullopt;
        if (!configuration) return std::nullopt;
        width = configuration->width;
        height = configuration->height;
    }
    // The model is made for the size read above, so the pixel errors are in pixels of that picture
    // and are not comparable between sizes without scaling.
    const platform::sim::CameraModel model = sim->handset().CameraFor(width, height);
    const platform::sim::Pose truthCamera = TruthCamera(*sim);

    // The app's camera in map space: its world pose seen from the map.
    const engine::Transform* mapTransform = m_map->transform();
    const engine::Transform* camTransform = m_camera->transform();
    // The camera's matrix is built from position and rotation with unit scale, so a scaled parent
    // of the camera does not distort the pose.
    const engine::Matrix4x4 appCamInMap = mapTransform->worldToLocalMatrix() *
                                          engine::Matrix4x4::TRS(camTransform->position(), camTransform->rotation(),
                                                                 Vector3::one);
    const platform::sim::Pose appCamera{appCamInMap.GetPosition(), appCamInMap.rotation()};

    AlignmentSample out;
    double metres = 0, pixels = 0;
    for (const Vector3& p : mapPoints) {
        const Vector3 truth = engineFromWorld.TransformPoint(p);
        const double e = (mapTransform->TransformPoint(p) - truth).magnitude();
        // Each map point counts here, seen or not; the tests below narrow down the pixel figures
        // alone.
        metres += e;
        out.maxMetres = std::max(out.maxMetres, e);
        ++out.points;

        const auto seen = model.Project(truthCamera.InverseTransformPoint(p));
        // A point the true camera cannot project or that falls outside its picture has no pixel to
        // compare with, nor does one hidden behind the world's geometry.
        if (!seen || !model.Contains(*seen)) continue;
        if (!sim->handset().world().LineOfSight(truthCamera.position, p)) continue;
        // The app's projection is not required to fall inside the picture, so a badly placed
        // camera still counts with its full pixel distance. A point without any projection is left
        // out.
        const auto shown = model.Project(appCamera.InverseTransformPoint(p));
        if (!shown) continue;
        // Shown at (330, 250) and truly seen at (327, 246), a point is off by (3, 4), which is 5
        // pixels.
        const double d = (*shown - *seen).magnitude();
        pixels += d;
        out.maxPixels = std::max(out.maxPixels, d);
        ++out.pixelPoints;
    }
    // The guards avoid dividing by zero: an empty point list, or one with no visible point, leaves
    // the means at 0.
    if (out.points > 0) out.meanMetres = metres / out.points;
    if (out.pixelPoints > 0) out.meanPixels = pixels / out.pixelPoints;
    return out;
}

}  // namespace veyla::ar
