#pragma once
// SceneHub: starts a shop scene. When created it asks for the fine location
// permission (the answer is not awaited); when started it opens the loading
// panel, which patches the content. Once patching is complete
// ("LoadAssetComplete") it creates the AR objects for the camera provider
// (the handset AR engine's templates when isSupportAREngine, else the AR
// framework's), each at the origin, links the request manager to the
// scene's localizer and map, opens the main page, hides the loading panel
// and starts the main page, which runs the shop chain.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "veyla/shop/load_asset_view.h"
#include "veyla/shop/main_page_view.h"

namespace veyla::ar {

class SceneHub : public engine::Component {
public:
    bool isSupportAREngine = true;
    std::vector<engine::TemplatePtr> m_AREngineTemplates;
    std::vector<engine::TemplatePtr> m_ARFrameworkTemplates;
    engine::Ref<engine::Transform> m_UiParent;
    engine::Ref<LoadAssetView> m_load;
    engine::Ref<MainPageView> m_main;

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void LoadBundleComplete();
};

}  // namespace veyla::ar
