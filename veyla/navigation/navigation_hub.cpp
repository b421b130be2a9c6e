/*
 * Sets up the navigation scene at start: it creates the AR objects from one of two template lists,
 * then the navigation panel, and hands the panel's view a target found in the scene. The panel's
 * template is registered just before it is loaded, and the AR space is switched on even when no
 * panel could be created.
 */
#include "veyla/navigation/navigation_hub.h"

#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "veyla/navigation/navigation_graph_view.h"
#include "veyla/navigation/navigation_target.h"

namespace veyla::navigation {

void NavigationHub::Start() {
    const auto& templates = isSupportAREngine ? m_AREngineTemplates : m_ARFrameworkTemplates;
    for (const auto& t : templates) {
        if (engine::GameObject* object = engine::Instantiate(t)) {
            object->transform()->SetPositionAndRotation(engine::Vector3::zero, engine::Quaternion::identity);
            m_arObjects.emplace_back(object);
        }
    }
    if (PoseColorSolver) PoseColorSolver->SetActive(true);
    NavigationGraphView::RegisterTemplate();
    engine::GameObject* panel = engine::Instantiate(engine::Resources::Load(NavigationGraphView::kTemplate),
                                                    m_UiParent ? m_UiParent.get() : nullptr);
    if (m_ARSpace) m_ARSpace->SetActive(true);
    if (panel == nullptr) {
        engine::Debug::LogError(std::string("NavigationHub: no template at ") + NavigationGraphView::kTemplate);
        return;
    }
    auto* view = panel->GetComponent<NavigationGraphView>();
    m_panel = engine::Ref<NavigationGraphView>(view);
    // With no target in the scene m_target stays null, and the view takes no step until one is
    // set.
    if (view != nullptr) view->m_target = engine::Ref<NavigationTarget>(engine::FindObjectOfType<NavigationTarget>());
}

}  // namespace veyla::navigation
