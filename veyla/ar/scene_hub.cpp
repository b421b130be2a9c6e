/*
 * Takes a shop scene from the loading panel to the main page in two stages joined by an event.
 * Start subscribes, then shows the panel and starts its loading; LoadBundleComplete does the rest
 * when the event arrives. Each stage stops with a logged error if its panel or page cannot be
 * made.
 */
#include "veyla/ar/scene_hub.h"

#include "platform/android/permissions.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "veyla/ar/shop_scene_templates.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/request_manager.h"
#include "veyla/shop/resources_ui_path.h"

namespace veyla::ar {

using platform::android::Permission;

void SceneHub::Awake() {
    if (!Permission::HasUserAuthorizedPermission(platform::android::kFineLocation)) {
        Permission::RequestUserPermission(platform::android::kFineLocation);
    }
}

void SceneHub::Start() {
    // Subscribed before InitLoadInfo, so that a completion raised during that call is not missed.
    EventManager::AddEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &SceneHub::LoadBundleComplete));
    engine::TemplatePtr panel = engine::Resources::Load(ResourcesUIPath::LoadAssetView);
    engine::GameObject* load = panel ? engine::Instantiate(*panel, m_UiParent.get()) : nullptr;
    auto* view = load ? load->GetComponent<LoadAssetView>() : nullptr;
    if (!view) {
        engine::Debug::LogError(std::string("SceneHub: no loading panel at ") + ResourcesUIPath::LoadAssetView);
        return;
    }
    m_load = engine::Ref<LoadAssetView>(view);
    view->InitLoadInfo();
}

void SceneHub::OnDestroy() {
    // Built from the same object and method as in Start, because it has to match the callback
    // added there.
    EventManager::RemoveEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &SceneHub::LoadBundleComplete));
}

void SceneHub::LoadBundleComplete() {
    const std::vector<engine::TemplatePtr>& templates = isSupportAREngine ? m_AREngineTemplates : m_ARFrameworkTemplates;
    RequestManager* requests = RequestManager::Instance();
    for (const engine::TemplatePtr& t : templates) {
        // Empty template entries are skipped, and the remaining ones are still created.
        engine::GameObject* made = t ? engine::Instantiate(*t) : nullptr;
        if (!made) continue;
        if (engine::Transform* indicator = made->transform()->FindDeep(kPoseIndicatorName)) {
            // If several created objects contain an indicator, the last one found is used.
            requests->PoseIndicator = engine::Ref<engine::GameObject>(indicator->gameObject());
        }
    }
    // Must follow the loop, since it links the request manager to objects created there.
    requests->InitARComponet();
    engine::TemplatePtr page = engine::Resources::Load(ResourcesUIPath::MainPageView);
    engine::GameObject* main = page ? engine::Instantiate(*page, m_UiParent.get()) : nullptr;
    auto* view = main ? main->GetComponent<MainPageView>() : nullptr;
    if (!view) {
        engine::Debug::LogError(std::string("SceneHub: no main page at ") + ResourcesUIPath::MainPageView);
        return;
    }
    m_main = engine::Ref<MainPageView>(view);
    // Hidden only once the main page exists, so a failure above leaves the loading panel in view.
    if (m_load) m_load->gameObject()->SetActive(false);
    view->InitMainPageData();
}

}  // namespace veyla::ar
