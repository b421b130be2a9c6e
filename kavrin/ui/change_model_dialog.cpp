/*
 * Keeps the two mode buttons in line with the channel status while the dialog is enabled, and
 * turns their clicks into mode changes. In a meeting a click only sends a request, and the buttons
 * change when UpdateState next runs on "ChannelModeChanged". OnEnable and OnDisable mirror each
 * other: listeners, subscription and page stack entry are added in one and taken back in the
 * other.
 */
#include "kavrin/ui/change_model_dialog.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/root.h"
#include "kavrin/core/toast.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/camera_model_window.h"
#include "platform/engine/find.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

void ChangeModelDialog::OnEnable() {
    // Cancel sets this flag and only this line clears it; without the reset a dialog opened a
    // second time could not be cancelled.
    m_closing = false;
    // The event reports later changes only, so the buttons are set once from the present mode.
    UpdateState();
    engine::Ref<ChangeModelDialog> self(this);
    if (cameraBtn) m_cameraClick = cameraBtn->onClick().AddListener([self] {
        if (self) self->ChangeToCameraModelClick();
    });
    if (whitebordBtn) m_whiteboardClick = whitebordBtn->onClick().AddListener([self] {
        if (self) self->ChangeToWhiteModelClick();
    });
    m_eventSubId = EventBus::subscribe("ChannelModeChanged", [self](const std::any&) {
        if (self) self->UpdateState();
    });
    PageStack::Push(this);
}

void ChangeModelDialog::OnDisable() {
    if (!m_eventSubId.empty()) EventBus::unSubscribe("ChannelModeChanged", m_eventSubId);
    m_eventSubId.clear();
    // An id of 0 stands for no listener, as when the button was not set on enabling.
    if (cameraBtn && m_cameraClick) cameraBtn->onClick().RemoveListener(m_cameraClick);
    if (whitebordBtn && m_whiteboardClick) whitebordBtn->onClick().RemoveListener(m_whiteboardClick);
    m_cameraClick = m_whiteboardClick = 0;
    PageStack::Pop(this);
    // Closed while another page lies above it: it must not stay behind.
    PageStack::Forget(this);
}

void ChangeModelDialog::OnDestroy() { PageStack::Forget(this); }

void ChangeModelDialog::SetChoice(engine::Button* button, bool enabled, const engine::Color& textColor) {
    if (!button) return;
    button->SetInteractable(enabled);
    if (auto* text = button->GetComponentInChildren<engine::Text>(true)) text->SetColor(textColor);
}

void ChangeModelDialog::UpdateState() {
    ChannelManager* manager = ChannelManager::Instance();
    ChannelStatus* status = manager ? manager->GetChannelStatus() : nullptr;
    // Without a status the buttons keep their last look.
    if (!status) return;
    switch (status->ChannelMode()) {
        case 0:
            SetChoice(cameraBtn.get(), false, disableColor);
            SetChoice(whitebordBtn.get(), true, engine::Color::white);
            break;
        case 2:
            SetChoice(cameraBtn.get(), true, engine::Color::white);
            SetChoice(whitebordBtn.get(), false, disableColor);
            break;
        default:
            break;
    }
}

void ChangeModelDialog::ChangeToCameraModelClick() {
    if (ChannelManager::PlayModel == PlayModel::Meeting) {
        if (GlobalMessage* channel = GlobalMessage::Instance()) channel->SetChannelModel(0);
        return;
    }
    // The demonstration has no members to ask, so the local state is changed directly, with the
    // local user as the sharer.
    if (ChannelManager* manager = ChannelManager::Instance()) manager->UpdateChannelState(0, ChannelManager::Me.id);
}

void ChangeModelDialog::ChangeToWhiteModelClick() {
    if (ChannelManager::PlayModel == PlayModel::Meeting) {
        if (GlobalMessage* channel = GlobalMessage::Instance()) channel->SetChannelModel(2);
        return;
    }
    Toast::Show(Root::TopCanvas(), kDemoRefusal);
}

void ChangeModelDialog::Cancel() {
    // Hide takes time to finish, so a second back key during the exit animation would start it
    // again; the flag stops that.
    if (m_closing || !gameObject()->activeInHierarchy()) return;
    m_closing = true;
    engine::Ref<engine::GameObject> window;
    // The window is looked up before the animation starts, and the callback holds a reference to
    // it rather than to the dialog. With no window above the dialog, the callback searches the
    // whole scene for the view.
    if (auto* w = GetComponentInParent<CameraModelWindow>()) window = engine::Ref<engine::GameObject>(w->gameObject());
    Hide([window] {
        CameraModelView* view = window ? window->GetComponentInChildren<CameraModelView>()
                                       : engine::FindObjectOfType<CameraModelView>();
        if (view) view->ShowMenu();
    });
}

}  // namespace kavrin
