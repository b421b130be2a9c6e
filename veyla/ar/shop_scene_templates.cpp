/*
 * Stores three builder callbacks under resource names and hands them out in pairs, one rig plus
 * the common shop space. Registration creates no objects; a callback fills the root it is given
 * when its template is built. RegisterShopSceneTemplates has to run before either list function,
 * since those look the templates up by name. Within a rig the order of creation matters: settings
 * come first, the localizer last.
 */
#include "veyla/ar/shop_scene_templates.h"

#include "platform/ar/ar_camera_background.h"
#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/ar/handset_ar_background.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "veyla/ar/ar_localizer.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/hwar_localizer.h"
#include "veyla/ar/session_component.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {

using engine::GameObject;

namespace {

void AddSettings(GameObject& root, const std::string& server) {
    GameObject* settings = GameObject::Create("VAZidoviroZavezODO", root.transform());
    settings->AddComponent<VAZidoviroZavezODO>()->SetLocalizationServer(server);
}

GameObject* AddCamera(GameObject& parent) {
    GameObject* cam = GameObject::Create("AR Camera", parent.transform());
    cam->SetTag("MainCamera");
    cam->AddComponent<engine::Camera>();
    return cam;
}

// The framework rig passes false and gets ARLocalizer, the engine rig passes true and gets
// HWARLocalizer, so a rig holds one localizer, matching its camera source.
void AddLocalizer(GameObject& root, bool handsetEngine) {
    GameObject* object = GameObject::Create("Localizer", root.transform());
    if (handsetEngine) {
        object->AddComponent<HWARLocalizer>();
    } else {
        object->AddComponent<ARLocalizer>();
    }
}

}  // namespace

void RegisterShopSceneTemplates(const std::string& localizationServer, bool showPointCloud) {
    // The server string is captured by value because the callback outlives this call, and the
    // argument may be a temporary, as the default one is. A reference capture would dangle by the
    // time a rig is built.
    engine::Resources::Register(kArFrameworkRig, [localizationServer](GameObject& root) {
        AddSettings(root, localizationServer);
        GameObject::Create("AR Session", root.transform())->AddComponent<platform::ar::ArSession>();
        GameObject* origin = GameObject::Create("AR Session Origin", root.transform());
        origin->AddComponent<platform::ar::ArSessionOrigin>();
        // The camera hangs under the session origin here, so moving the origin moves the camera
        // with it. The engine rig has no origin and puts its camera directly under the root.
        GameObject* cam = AddCamera(*origin);
        cam->AddComponent<platform::ar::ArCameraManager>();
        cam->AddComponent<platform::ar::ArCameraBackground>();
        cam->AddComponent<platform::ar::ArPoseDriver>();
        AddLocalizer(root, false);
    });
    engine::Resources::Register(kArEngineRig, [localizationServer](GameObject& root) {
        AddSettings(root, localizationServer);
        // Made before the localizer, so the session is updated first in
        // every frame.
        GameObject::Create("AR Engine Session", root.transform())->AddComponent<SessionComponent>();
        GameObject* cam = AddCamera(root);
        cam->AddComponent<platform::ar::HandsetArBackground>();
        AddLocalizer(root, true);
    });
    engine::Resources::Register(kShopSpace, [showPointCloud](GameObject& root) {
        root.AddComponent<ARSpace>();
        GameObject* map = GameObject::Create("AR Map", root.transform());
        map->AddComponent<ARMap>()->renderMode = showPointCloud ? RenderMode::EditorAndRuntime : RenderMode::EditorOnly;
        GameObject* indicator = GameObject::Create(kPoseIndicatorName, root.transform());
        // Starts hidden. Code that wants to show it has to find it by kPoseIndicatorName and
        // activate it.
        indicator->SetActive(false);
    });
}

// The rig precedes the shop space, so a caller that builds the list in order has settings, session
// and localizer in place before the AR space is created.
std::vector<engine::TemplatePtr> ArFrameworkTemplates() {
    return {engine::Resources::Load(kArFrameworkRig), engine::Resources::Load(kShopSpace)};
}

std::vector<engine::TemplatePtr> ArEngineTemplates() {
    return {engine::Resources::Load(kArEngineRig), engine::Resources::Load(kShopSpace)};
}

}  // namespace veyla::ar
