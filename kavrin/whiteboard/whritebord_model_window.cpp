/*
 * Provides the whiteboard mode's window and sets up the whiteboard in the scene. On enabling, the
 * window makes its mode once and follows the sharer through an event subscription; both last
 * through a disable and end in OnDestroy. The two free functions register the window's template
 * and create the controller object for the UI shell.
 */
#include "kavrin/whiteboard/whritebord_model_window.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/ui/ui_root.h"
#include "kavrin/whiteboard/whiteboard_controller.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {
namespace {

uint32_t CurrentShareId() {
    ChannelManager* manager = ChannelManager::Instance();
    // Without a ChannelManager the id is 0, the same as WhiteboardMode's default.
    return manager ? manager->CurrentShareId() : 0u;
}

}  // namespace

WhritebordModelWindow::~WhritebordModelWindow() {
    // OnDestroy already disposes and clears the mode, so this acts only if OnDestroy has not run.
    if (m_mode) m_mode->Dispose();
}

void WhritebordModelWindow::ScreenCapture(engine::Transform*) {}

void WhritebordModelWindow::OnEnable() {
    OnWindowEnable();
    if (!m_mode) m_mode = std::make_unique<WhiteboardMode>(CurrentShareId());
    // Needed when the window is enabled again: the kept mode may hold the id of an earlier sharer.
    m_mode->SetShareId(CurrentShareId());
    // The subscription outlives OnDisable, so the id check keeps a second enable from subscribing
    // twice.
    if (m_eventSubId.empty()) {
        engine::Ref<WhritebordModelWindow> self(this);
        m_eventSubId = EventBus::subscribe("ShareingChanged", [self](const std::any&) {
            // Both are checked because the window may be gone, or its mode reset, when the event
            // arrives.
            if (self && self->m_mode) self->m_mode->SetShareId(CurrentShareId());
        });
    }
}

void WhritebordModelWindow::OnDisable() { OnWindowDisable(); }

void WhritebordModelWindow::OnDestroy() {
    if (!m_eventSubId.empty()) EventBus::unSubscribe("ShareingChanged", m_eventSubId);
    m_eventSubId.clear();
    if (m_mode) m_mode->Dispose();
    m_mode.reset();
}

void RegisterWhiteboardTemplates() {
    engine::Resources::Register(UIRoot::kWhiteboardModelUI, [](engine::GameObject& root) {
        // Draws nothing and takes no pointer events: the page lies above.
        engine::RectTransform::Require(&root)->StretchToParent();
        root.AddComponent<WhritebordModelWindow>();
    });
}

engine::GameObject* AddWhiteboard(UIRoot& shell) {
    engine::GameObject* go = engine::GameObject::Create("WhiteboardController");
    auto* controller = go->AddComponent<WhiteboardController>();
    shell.whiteboard = engine::Ref<engine::Component>(controller);
    return go;
}

}  // namespace kavrin
