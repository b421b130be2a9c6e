#pragma once
// NavigationGraphView: the navigation panel ("UIPrefab/View/NavigationGraphView"),
// with a start and a stop button; the same object carries the scene's
// NavigationGraphManager.
//
// When it starts it finds the scene's ARSpace, takes the manager on its own
// object and the main camera, creates the path object from
// m_navigationPathTemplate (a plain object with a NavigationPath when no
// template is set) and hides it.
//
// StartNavigation shows the path object, swaps the buttons and runs one
// navigation step; so does every frame while the path object is shown and
// a target is set. A step: when the camera is closer to the target than
// m_ArrivedDistanceThreshold it logs "You have arrived!" and leaves the
// ribbon as it is; otherwise it searches a path from the camera to the
// target and, with more than one position, rebuilds the ribbon (facing the
// AR space's up axis) and logs "Path to target founded!!", else logs "Path
// to target not found" (the ribbon keeps its shape). StopNavigation swaps
// the buttons back, hides the path object and logs "Navigation stopped".
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/button.h"
#include "veyla/ar/ar_space.h"
#include "veyla/navigation/navigation_graph_manager.h"
#include "veyla/navigation/navigation_path.h"
#include "veyla/navigation/navigation_target.h"

namespace veyla::navigation {

class NavigationGraphView : public engine::Component {
  public:
    static constexpr const char* kTemplate = "UIPrefab/View/NavigationGraphView";

    engine::Ref<engine::Button> m_StartNavBtn;
    engine::Ref<engine::Button> m_StopNavBtn;
    engine::Ref<NavigationTarget> m_target;
    engine::TemplatePtr m_navigationPathTemplate;
    float m_ArrivedDistanceThreshold = 1.0f;
    float m_pathWidth = 0.3f;
    engine::Ref<ARSpace> m_arSpace;
    engine::Ref<engine::Transform> m_playerTransform;
    engine::Ref<engine::GameObject> m_navigationPathObject;
    engine::Ref<NavigationPath> m_navigationPath;
    engine::Ref<NavigationGraphManager> m_NavigationGraphManager;

    void StartNavigation();
    void StopNavigation();

    // What the last step found: arrived, a path, or none.
    enum class StepResult { None, Arrived, PathFound, PathNotFound };
    StepResult lastStep() const { return m_lastStep; }
    // The positions of the last path found.
    const std::vector<engine::Vector3>& lastPath() const { return m_lastPath; }

    void Start() override;
    void Update() override;

    // Registers the panel's template (idempotent).
    static void RegisterTemplate();

  private:
    void Step();

    StepResult m_lastStep = StepResult::None;
    std::vector<engine::Vector3> m_lastPath;
};

}  // namespace veyla::navigation
