/*
 * Ties a ScreenSharingMode to the window's life: the first enable creates the mode and the event
 * subscription, later ones only refresh the share id, disabling keeps both, and OnDestroy ends
 * them.
 */
#include "kavrin/ui/share_model_window.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"

namespace kavrin {

namespace {

uint32_t CurrentShareId() {
    ChannelManager* manager = ChannelManager::Instance();
    return manager ? manager->CurrentShareId() : 0u;
}

}  // namespace

ShareModelWindow::~ShareModelWindow() {
    // OnDestroy resets m_mode, so this acts only when that did not run.
    if (m_mode) m_mode->Dispose();
}

void ShareModelWindow::OnEnable() {
    OnWindowEnable();
    ChannelManager* manager = ChannelManager::Instance();
    if (myAudioListener && manager) myAudioListener->AddListener(manager->MyStatus());
    if (!m_mode) m_mode = std::make_unique<ScreenSharingMode>(CurrentShareId());
    // A mode kept from an earlier enable may hold an outdated id.
    m_mode->SetShareId(CurrentShareId());
    if (m_eventSubId.empty()) {
        engine::Ref<ShareModelWindow> self(this);
        m_eventSubId = EventBus::subscribe("ShareingChanged", [self](const std::any&) {
            if (self && self->m_mode) self->m_mode->SetShareId(CurrentShareId());
        });
    }
}

void ShareModelWindow::OnDisable() { OnWindowDisable(); }

void ShareModelWindow::OnDestroy() {
    if (!m_eventSubId.empty()) EventBus::unSubscribe("ShareingChanged", m_eventSubId);
    m_eventSubId.clear();
    if (m_mode) m_mode->Dispose();
    m_mode.reset();
}

}  // namespace kavrin
