#pragma once
// PlacementHub: sets up a placement scene when it starts — creates the AR
// objects of the camera provider (m_AREngineTemplates when
// isSupportAREngine, else m_ARFrameworkTemplates), each at the origin; shows
// the pose quality indicator; creates the placement panel
// ("UIPrefab/View/ContentPlanceView") under m_UiParent.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"

namespace veyla::content {

class ContentPlanceView;

class PlacementHub : public engine::Component {
  public:
    bool isSupportAREngine = true;
    std::vector<engine::TemplatePtr> m_AREngineTemplates;
    std::vector<engine::TemplatePtr> m_ARFrameworkTemplates;
    engine::Ref<engine::GameObject> PoseColorSolver;
    engine::Ref<engine::Transform> m_UiParent;

    void Start() override;

    ContentPlanceView* panel() const { return m_panel.get(); }
    const std::vector<engine::Ref<engine::GameObject>>& arObjects() const { return m_arObjects; }

  private:
    engine::Ref<ContentPlanceView> m_panel;
    std::vector<engine::Ref<engine::GameObject>> m_arObjects;
};

}  // namespace veyla::content
