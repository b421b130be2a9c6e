/*
 * Keeps one layout's menu, badges and panels in step with the channel and the window's share view
 * state. OnEnable takes that state, sets the starting visibility and subscribes; Update polls what
 * has no subscription here, and OnDisable unsubscribes. The window owns the state, so later steps
 * reach it again through m_window rather than rely on the stored pointer. The button handlers
 * slide the menu, open panels or pass the request on to the manager, the controller or the event
 * bus.
 */
#include "kavrin/ui/camera_model_view.h"

#include <fmt/format.h>

#include <filesystem>

#include "kavrin/core/api.h"
#include "kavrin/core/ar_ability.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/root.h"
#include "kavrin/core/toast.h"
#include "kavrin/core/utils.h"
#include "kavrin/share/i_player_controller.h"
#include "kavrin/share/share_image_gallery_plugin.h"
#include "kavrin/ui/camera_model_window.h"
#include "kavrin/ui/ui_hooks.h"
#include "platform/engine/debug.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/tween/tween.h"

namespace kavrin {

namespace {

void SetActive(const engine::Ref<engine::GameObject>& go, bool active) {
    if (go) go->SetActive(active);
}

}  // namespace

void CameraModelView::OnEnable() {
    auto* window = GetComponentInParent<CameraModelWindow>();
    m_window = engine::Ref<engine::Component>(window);
    // Must be set before Listen runs. Without a window it is null, and Listen then subscribes to
    // nothing.
    m_cameraViewMode = window ? window->cameraViewMode() : nullptr;

    ChannelManager* manager = ChannelManager::Instance();
    const bool meeting = ChannelManager::PlayModel == PlayModel::Meeting;
    SetActive(header, meeting);
    SetActive(callbar, meeting);
    SetActive(demoPanel, !meeting);
    if (meeting && myAudioListener && manager) myAudioListener->AddListener(manager->MyStatus());
    SetActive(userPanel, false);
    SetActive(toolPanel, false);
    if (videoEncodeDialog) videoEncodeDialog->gameObject()->SetActive(false);
    if (modelDiglog) modelDiglog->gameObject()->SetActive(false);
    Listen();
    ShowMenu();
    StartCoroutine(WaitForARCheck());
}

void CameraModelView::OnDisable() { StopListening(); }

void CameraModelView::Listen() {
    if (!m_cameraViewMode) return;
    // The current value is applied first, because the handler below only deals with changes.
    SetActive(shareToolPanel, m_cameraViewMode->IsPictureSharing());
    engine::Ref<CameraModelView> self(this);
    m_handler = m_cameraViewMode->AddPropertyChanged([self](ViewModelBase& sender, const std::string& name) {
        if (!self || name != "IsPictureSharing") return;
        // The cast holds because this handler is registered on a CameraViewMode and nowhere else.
        SetActive(self->shareToolPanel, static_cast<CameraViewMode&>(sender).IsPictureSharing());
    });
}

void CameraModelView::StopListening() {
    // The window disposes the state when it goes; only a live one is touched.
    auto* window = dynamic_cast<CameraModelWindow*>(m_window.get());
    // The stored pointer is only compared until it proves to be the window's current state; after
    // the window has replaced or dropped that state, it is not dereferenced.
    if (window && m_cameraViewMode && window->cameraViewMode() == m_cameraViewMode && m_handler) {
        m_cameraViewMode->RemovePropertyChanged(m_handler);
    }
    // With the handler at 0, a repeated call removes nothing.
    m_handler = 0;
}

engine::Routine CameraModelView::WaitForARCheck() {
    co_await engine::WaitUntil([] { return ARAbility::IsCheckOver(); });
    // The window is looked up after the wait, since it or its state may have gone while the check
    // was running.
    auto* window = dynamic_cast<CameraModelWindow*>(m_window.get());
    if (window && window->cameraViewMode()) {
        window->cameraViewMode()->SetIsARSupport(ARAbility::AREngineType() != AREngineType::None);
    }
}

void CameraModelView::Update() {
    ChannelManager* manager = ChannelManager::Instance();
    if (userNumText) {
        const size_t members = manager ? manager->UserStatuses().size() : 0;
        userNumText->SetText(fmt::format("成员({0})", members));
    }
    auto* window = dynamic_cast<CameraModelWindow*>(m_window.get());
    CameraViewMode* state = window ? window->cameraViewMode() : nullptr;
    if (arBtn) {
        const bool sharer = manager && manager->CurrentShareId() == ChannelManager::Me.id;
        arBtn->gameObject()->SetActive(sharer);
        arBtn->SetInteractable(state && state->IsARSupport());
    }
    if (arBtnImg) arBtnImg->SetColor(state && state->IsAREnable() ? Config::HighLightColor() : engine::Color::white);
    // An unset hook counts as no files. At 0 the badge is hidden and its text simply keeps the
    // last number.
    const size_t files = UiLinks::meetingFileCount ? UiLinks::meetingFileCount() : 0;
    SetActive(resouceNotifyPoint, files > 0);
    if (resourceNum && files > 0) resourceNum->SetText(std::to_string(files));
}

void CameraModelView::SlideMenu(float to) {
    if (!menuPanel) return;
    // Ends a slide still under way; otherwise a quick show after a hide would leave two tweens
    // pulling the panel to different places.
    engine::Tween::KillAll(menuPanel.get());
    if (Utils::IsLandscape()) {
        engine::Tween::AnchorPosX(menuPanel.get(), to, kMenuSeconds);
    } else {
        engine::Tween::AnchorPosY(menuPanel.get(), to, kMenuSeconds);
    }
}

void CameraModelView::ShowMenu() {
    if (!menuPanel) return;
    // HideMenu only moves the panel and leaves it active, so this matters when the menu was
    // inactive for another reason.
    menuPanel->gameObject()->SetActive(true);
    SlideMenu(0.0f);
}

// The sign depends on the same orientation test that picks the axis in SlideMenu: +300 goes to x,
// −300 to y.
void CameraModelView::HideMenu() { SlideMenu(Utils::IsLandscape() ? kMenuHidden : -kMenuHidden); }

void CameraModelView::ShowTool() {
    HideMenu();
    SetActive(toolPanel, true);
}

void CameraModelView::EnableARModel() {
    if (ChannelManager* manager = ChannelManager::Instance()) manager->ChangeARModel();
}

void CameraModelView::ShowVideoEncodeDialog() {
    if (videoEncodeDialog) videoEncodeDialog->gameObject()->SetActive(true);
}

void CameraModelView::RotateShareImage() {
    if (IPlayerController* controller = IPlayerController::Find()) controller->RotateShareImage();
}

void CameraModelView::CloseShareImage() {
    if (IPlayerController* controller = IPlayerController::Find()) controller->CloseShareImage();
}

void CameraModelView::ShowChangeModelDialog() {
    HideMenu();
    if (modelDiglog) modelDiglog->Show();
}

void CameraModelView::Invite() { Toast::Show(Root::TopCanvas(), kInviteToast); }

void CameraModelView::ShowUsersDiaglog() {
    HideMenu();
    SetActive(userPanel, true);
}

void CameraModelView::ShowFolder() { EventBus::publish("ShowResourcePanel"); }

namespace {

// Without a manager nobody is the sharer, so PickImage then takes the upload path.
bool IAmSharer() {
    ChannelManager* manager = ChannelManager::Instance();
    return manager && manager->CurrentShareId() == ChannelManager::Me.id;
}

}  // namespace

void CameraModelView::PickImage() {
    auto* window = dynamic_cast<CameraModelWindow*>(m_window.get());
    CameraViewMode* state = window ? window->cameraViewMode() : nullptr;
    // Only the sharer is refused; others may pick while a picture is shown, because theirs is
    // uploaded and does not replace it.
    if (state && state->IsPictureSharing() && IAmSharer()) {
        Toast::Show(Root::TopCanvas(), kPickRefused);
        return;
    }
    // The callback captures nothing, so it does not depend on this view still existing when the
    // gallery returns.
    GallerayPlugin::PickImage([](std::shared_ptr<engine::Texture2D> picture, int, const std::string& path) {
        // Who shares is asked when the picture comes: it may have changed
        // while the gallery was open.
        if (IAmSharer()) {
            // A sharer without a controller in the scene gets neither display nor upload: the
            // picture is dropped.
            if (IPlayerController* controller = IPlayerController::Find()) controller->ShowShareImage(picture);
            return;
        }
        std::vector<uint8_t> jpeg = picture->EncodeToJPG();
        if (jpeg.empty()) {
            engine::Debug::LogError("CameraModelView: the picked picture cannot be encoded");
            return;
        }
        // Only the last part of the path is sent: "/a/b/cat.jpg" becomes "cat.jpg".
        const std::string name = std::filesystem::path(path).filename().string();
        Api::UploadImage(platform::files::Bytes(jpeg.begin(), jpeg.end()), name, ChannelManager::Me.token,
                         [](const std::string& result) { engine::Debug::Log(std::string(kUploadLog) + result); });
    });
}

}  // namespace kavrin
