/*
 * Keeps a route ribbon from the player's transform to a target up to date while navigation is on.
 * The path object's active flag is the on/off state: the two button handlers set it, and Update
 * reads it to decide whether to run Step. Step reads both positions anew on each call, so the
 * route follows a moving player or target. RegisterTemplate builds the panel in code, and Start
 * later hooks the handlers onto whichever buttons are set by then.
 */
#include "veyla/navigation/navigation_graph_view.h"

#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace veyla::navigation {

void NavigationGraphView::Start() {
    // Each lookup runs only for a reference that is still unset, so one assigned beforehand is
    // kept.
    if (!m_arSpace) m_arSpace = engine::Ref<ARSpace>(engine::FindObjectOfType<ARSpace>(true));
    if (!m_NavigationGraphManager) m_NavigationGraphManager = engine::Ref<NavigationGraphManager>(GetComponent<NavigationGraphManager>());
    if (!m_playerTransform) {
        if (engine::Camera* camera = engine::Camera::main()) m_playerTransform = engine::Ref<engine::Transform>(camera->transform());
    }
    engine::GameObject* pathObject = nullptr;
    if (m_navigationPathTemplate) {
        pathObject = engine::Instantiate(m_navigationPathTemplate);
    } else {
        pathObject = engine::GameObject::Create("NavigationPath");
    }
    auto* path = pathObject->GetComponent<NavigationPath>();
    // An object made from the template may already carry a NavigationPath; one is added only when
    // it is missing.
    if (path == nullptr) path = pathObject->AddComponent<NavigationPath>();
    m_navigationPathObject = engine::Ref<engine::GameObject>(pathObject);
    m_navigationPath = engine::Ref<NavigationPath>(path);
    // While inactive, this object keeps Update from stepping until StartNavigation shows it.
    pathObject->SetActive(false);

    // The listeners hold a Ref and test it on each click, so a click that comes after the view is
    // gone does nothing.
    engine::Ref<NavigationGraphView> self(this);
    if (m_StartNavBtn) m_StartNavBtn->onClick().AddListener([self] { if (self) self->StartNavigation(); });
    if (m_StopNavBtn) m_StopNavBtn->onClick().AddListener([self] { if (self) self->StopNavigation(); });
}

void NavigationGraphView::Update() {
    if (m_navigationPathObject && m_navigationPathObject->activeSelf() && m_target) Step();
}

void NavigationGraphView::StartNavigation() {
    if (m_navigationPathObject) m_navigationPathObject->SetActive(true);
    if (m_StartNavBtn) m_StartNavBtn->gameObject()->SetActive(false);
    if (m_StopNavBtn) m_StopNavBtn->gameObject()->SetActive(true);
    // Shows a route at once instead of on the next Update. Without a target the path object is
    // still shown, and Update begins stepping once m_target is set.
    if (m_target) Step();
}

void NavigationGraphView::StopNavigation() {
    if (m_StopNavBtn) m_StopNavBtn->gameObject()->SetActive(false);
    if (m_StartNavBtn) m_StartNavBtn->gameObject()->SetActive(true);
    if (m_navigationPathObject) m_navigationPathObject->SetActive(false);
    engine::Debug::Log("Navigation stopped");
}

void NavigationGraphView::Step() {
    // Start may have run before there was a main camera, so the lookup is repeated here until it
    // succeeds.
    if (!m_playerTransform) {
        if (engine::Camera* camera = engine::Camera::main()) m_playerTransform = engine::Ref<engine::Transform>(camera->transform());
    }
    if (!m_playerTransform || !m_target || !m_NavigationGraphManager || !m_navigationPath) return;
    const engine::Vector3 player = m_playerTransform->position();
    const engine::Vector3 target = m_target->position();
    // Straight-line distance, height included: 0.5 across and 1.2 up gives 1.3, which is not below
    // the default of 1.0. Arriving leaves the path object active, so later frames search again
    // once the player moves away.
    if ((target - player).magnitude() < m_ArrivedDistanceThreshold) {
        m_lastStep = StepResult::Arrived;
        engine::Debug::Log("You have arrived!");
        return;
    }
    std::vector<engine::Vector3> points = m_NavigationGraphManager->FindPath(player, target);
    // A ribbon needs at least one segment, so a single position counts as not found, like an empty
    // result. m_lastPath then keeps the previous route.
    if (points.size() > 1) {
        const engine::Vector3 up = m_arSpace ? m_arSpace->transform()->up() : engine::Vector3::up;
        m_navigationPath->GeneratePath(points, up);
        m_navigationPath->pathWidth = m_pathWidth;
        // Moved only after GeneratePath has used the points.
        m_lastPath = std::move(points);
        m_lastStep = StepResult::PathFound;
        engine::Debug::Log("Path to target founded!!");
    } else {
        m_lastStep = StepResult::PathNotFound;
        engine::Debug::Log("Path to target not found");
    }
}

namespace {

engine::Button* PanelButton(engine::Transform* parent, const char* name, const char* label, float x) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetAnchors(engine::Vector2(0.5f, 0), engine::Vector2(0.5f, 0));
    rect->SetSizeDelta(engine::Vector2(320, 110));
    rect->SetAnchoredPosition(engine::Vector2(x, 120));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0.13f, 0.53f, 0.95f, 0.9f));
    auto* button = rect->gameObject()->AddComponent<engine::Button>();
    auto* text = engine::RectTransform::Create("Text", rect);
    text->StretchToParent();
    auto* t = text->gameObject()->AddComponent<engine::Text>();
    t->SetText(label);
    t->SetFontSize(36);
    t->SetAlignment(engine::TextAnchor::MiddleCenter);
    t->SetColor(engine::Color::white);
    return button;
}

}  // namespace

void NavigationGraphView::RegisterTemplate() {
    // Keeps the first registration when called again.
    if (engine::Resources::Load(kTemplate)) return;
    engine::Resources::Register(kTemplate, [](engine::GameObject& root) {
        auto* rect = engine::RectTransform::Require(&root);
        rect->StretchToParent();
        root.AddComponent<NavigationGraphManager>();
        auto* view = root.AddComponent<NavigationGraphView>();
        view->m_StartNavBtn = engine::Ref<engine::Button>(PanelButton(rect, "StartNavBtn", "开始导航", 0));
        // Both buttons sit at the same place, so only one may be active at a time; the stop button
        // starts hidden.
        engine::Button* stop = PanelButton(rect, "StopNavBtn", "停止导航", 0);
        view->m_StopNavBtn = engine::Ref<engine::Button>(stop);
        stop->gameObject()->SetActive(false);
    });
}

}  // namespace veyla::navigation
