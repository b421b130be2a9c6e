#pragma once
// NavigationHub: sets up a navigation scene when it starts — creates the AR
// objects of the camera provider (m_AREngineTemplates when
// isSupportAREngine, else m_ARFrameworkTemplates), each at the origin; shows
// the pose quality indicator; creates the navigation panel
// ("UIPrefab/View/NavigationGraphView") under m_UiParent; shows the AR space;
// and points the panel at the scene's NavigationTarget.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"

namespace veyla::navigation {

class NavigationGraphView;

class NavigationHub : public engine::Component {
  public:
    bool isSupportAREngine = true;
    std::vector<engine::TemplatePtr> m_AREngineTemplates;
    std::vector<engine::TemplatePtr> m_ARFrameworkTemplates;
    engine::Ref<engine::GameObject> PoseColorSolver;
    engine::Ref<engine::Transform> m_UiParent;
    engine::Ref<engine::GameObject> m_ARSpace;

    void Start() override;

    // The panel created when the hub started.
    NavigationGraphView* panel() const { return m_panel.get(); }
    const std::vector<engine::Ref<engine::GameObject>>& arObjects() const { return m_arObjects; }

  private:
    engine::Ref<NavigationGraphView> m_panel;
    std::vector<engine::Ref<engine::GameObject>> m_arObjects;
};

}  // namespace veyla::navigation
