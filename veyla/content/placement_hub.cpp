/*
 * Builds the scene in one pass of Start: AR objects first, then the indicator, then the panel. A
 * missing panel is logged and leaves the rest standing, with panel() still null.
 */
#include "veyla/content/placement_hub.h"

#include "platform/engine/debug.h"
#include "veyla/content/content_plance_view.h"

namespace veyla::content {

void PlacementHub::Start() {
    const auto& templates = isSupportAREngine ? m_AREngineTemplates : m_ARFrameworkTemplates;
    for (const auto& t : templates) {
        // A template that gives no object is skipped, so positions in m_arObjects need not match
        // those in the template list.
        if (engine::GameObject* object = engine::Instantiate(t)) {
            object->transform()->SetPositionAndRotation(engine::Vector3::zero, engine::Quaternion::identity);
            m_arObjects.emplace_back(object);
        }
    }
    if (PoseColorSolver) PoseColorSolver->SetActive(true);
    // Registered before the load below, which asks for the template by its path.
    ContentPlanceView::RegisterTemplate();
    engine::GameObject* panel = engine::Instantiate(engine::Resources::Load(ContentPlanceView::kTemplate),
                                                    m_UiParent ? m_UiParent.get() : nullptr);
    if (panel == nullptr) {
        engine::Debug::LogError(std::string("PlacementHub: no template at ") + ContentPlanceView::kTemplate);
        return;
    }
    m_panel = engine::Ref<ContentPlanceView>(panel->GetComponent<ContentPlanceView>());
}

}  // namespace veyla::content
