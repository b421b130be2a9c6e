/*
 * Ties the life of the share view state to this window. OnEnable creates the state, subscribes to
 * both events and applies the orientation. OnDisable leaves state and subscriptions in place, and
 * OnDestroy unsubscribes before it disposes the state. The destructor disposes too, which does
 * nothing if OnDestroy has already done it.
 */
#include "kavrin/ui/camera_model_window.h"

#include <any>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/utils.h"

namespace kavrin {

CameraModelWindow::~CameraModelWindow() { DisposeViewMode(); }

void CameraModelWindow::OnEnable() {
    OnWindowEnable();
    // A window enabled again keeps its state: the sharing side may hold it.
    if (!m_cameraViewMode) {
        ChannelManager* manager = ChannelManager::Instance();
        // Without a manager the state starts with share id 0; a later "ShareingChanged" sets the
        // id once a manager exists.
        m_cameraViewMode = std::make_unique<CameraViewMode>(manager ? manager->CurrentShareId() : 0u);
    }
    // An empty id means not subscribed, so enabling the window again does not add a second pair of
    // handlers.
    if (m_eventSubId.empty()) {
        engine::Ref<CameraModelWindow> self(this);
        m_eventSubId = EventBus::subscribe("ScreenDirectionChanged", [self](const std::any& payload) {
            if (!self) return;
            // The pointer form of any_cast gives null for a payload that is not a bool; the
            // orientation is then read from Utils.
            const bool* landscape = std::any_cast<bool>(&payload);
            self->ApplyOrientation(landscape ? *landscape : Utils::IsLandscape());
        });
        m_shareSubId = EventBus::subscribe("ShareingChanged", [self](const std::any&) {
            ChannelManager* manager = ChannelManager::Instance();
            if (self && self->m_cameraViewMode && manager) {
                self->m_cameraViewMode->SetShareId(manager->CurrentShareId());
            }
        });
    }
    ApplyOrientation(Utils::IsLandscape());
}

void CameraModelWindow::OnDisable() { OnWindowDisable(); }

void CameraModelWindow::OnDestroy() {
    if (!m_eventSubId.empty()) EventBus::unSubscribe("ScreenDirectionChanged", m_eventSubId);
    if (!m_shareSubId.empty()) EventBus::unSubscribe("ShareingChanged", m_shareSubId);
    m_eventSubId.clear();
    m_shareSubId.clear();
    DisposeViewMode();
}

void CameraModelWindow::ApplyOrientation(bool landscape) {
    if (landScapeRoot) landScapeRoot->SetActive(landscape);
    if (protraitRoot) protraitRoot->SetActive(!landscape);
}

void CameraModelWindow::DisposeViewMode() {
    if (!m_cameraViewMode) return;
    m_cameraViewMode->Dispose();
    m_cameraViewMode.reset();
}

}  // namespace kavrin
