/*
 * Binds the camera mode's share view state to the annotation panel's icons, and the panel's
 * buttons to the player controller. Enabling takes the state from the window above, subscribes to
 * it and draws the icons once; later property changes redraw the icon concerned. Freeze, undo and
 * clear presses go to the controller and leave the icons alone. Disabling, or finishing Exit,
 * drops the state pointer, after which the icon methods return early.
 */
#include "kavrin/ui/tool_panel_view.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/share/i_player_controller.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/camera_model_window.h"
#include "platform/engine/game_object.h"

namespace kavrin {

CameraModelWindow* ToolPanelView::cameraWindow() const { return dynamic_cast<CameraModelWindow*>(m_cameraWindow.get()); }

CameraModelView* ToolPanelView::cameraView() const { return dynamic_cast<CameraModelView*>(m_cameraView.get()); }

void ToolPanelView::OnEnable() {
    m_exiting = false;
    auto* window = GetComponentInParent<CameraModelWindow>();
    m_cameraWindow = engine::Ref<engine::Component>(window);
    m_cameraView = engine::Ref<engine::Component>(GetComponentInParent<CameraModelView>());
    m_cameraViewMode = window ? window->cameraViewMode() : nullptr;
    if (m_cameraViewMode) {
        engine::Ref<ToolPanelView> self(this);
        // The handler holds a checked reference instead of a bare this, because the state belongs
        // to the window and may notify after the panel is gone.
        m_handler = m_cameraViewMode->AddPropertyChanged([self](ViewModelBase&, const std::string& name) {
            if (!self) return;
            if (name == "ScreenFrozen") self->ShowFrozen();
            if (name == "LineColor") self->ShowColor();
            if (name == "MarkType") self->ShowMark();
        });
    }
    // The handler reports changes, not present values, so the icons are drawn once here from the
    // current state.
    ShowFrozen();
    ShowColor();
    ShowMark();
    // The listeners below capture these copies, so assigning another toolList or colorList takes
    // effect at the next enable.
    engine::Ref<engine::GameObject> tools = toolList;
    engine::Ref<engine::GameObject> colors = colorList;
    if (modeTog) {
        if (tools) tools->SetActive(modeTog->isOn());
        m_modeListener = modeTog->onValueChanged().AddListener([tools](bool on) {
            if (tools) tools->SetActive(on);
        });
    }
    if (colorTog) {
        if (colors) colors->SetActive(colorTog->isOn());
        m_colorListener = colorTog->onValueChanged().AddListener([colors](bool on) {
            if (colors) colors->SetActive(on);
        });
    }
}

void ToolPanelView::OnDisable() {
    // Shown again, the panel listens afresh.
    if (modeTog && m_modeListener) modeTog->onValueChanged().RemoveListener(m_modeListener);
    if (colorTog && m_colorListener) colorTog->onValueChanged().RemoveListener(m_colorListener);
    m_modeListener = m_colorListener = 0;
    StopListening();
}

void ToolPanelView::StopListening() {
    CameraModelWindow* window = cameraWindow();
    // The state pointer is raw and the window may have dropped that state, so it is compared with
    // the window's current one before being dereferenced.
    if (window && m_cameraViewMode && window->cameraViewMode() == m_cameraViewMode && m_handler) {
        m_cameraViewMode->RemovePropertyChanged(m_handler);
    }
    m_handler = 0;
    m_cameraViewMode = nullptr;
}

void ToolPanelView::ShowFrozen() {
    if (!forzenImg || !m_cameraViewMode) return;
    forzenImg->SetSprite(m_cameraViewMode->ScreenFrozen() ? forzenSprite : unforzenSprite);
}

void ToolPanelView::ShowColor() {
    if (!colorTogImg || !m_cameraViewMode) return;
    const auto& colors = Config::LineColors();
    // A colour missing from the table leaves the previous tint in place, whereas ShowMark clears
    // its sprite for an unlisted mark.
    if (auto it = colors.find(m_cameraViewMode->LineColor()); it != colors.end()) colorTogImg->SetColor(it->second);
}

void ToolPanelView::ShowMark() {
    if (!markTogImg || !m_cameraViewMode) return;
    auto it = toolsSprite.find(static_cast<int32_t>(m_cameraViewMode->MarkType()));
    markTogImg->SetSprite(it != toolsSprite.end() ? it->second : nullptr);
}

void ToolPanelView::CloseToolBar() {
    if (toolList) toolList->SetActive(false);
    if (colorList) colorList->SetActive(false);
    if (modeTog) modeTog->SetIsOn(false);
    if (colorTog) colorTog->SetIsOn(false);
}

void ToolPanelView::FrozenScreen() {
    IPlayerController* controller = IPlayerController::Find();
    if (!controller || !m_cameraViewMode) return;
    // Sends the opposite of the current state: while not frozen, it asks for true with the user's
    // own channel id.
    controller->FrozenScreen(!m_cameraViewMode->ScreenFrozen(), ChannelManager::Me.id);
}

void ToolPanelView::Undo() {
    if (IPlayerController* controller = IPlayerController::Find()) controller->Undo();
}

void ToolPanelView::Clean() {
    if (IPlayerController* controller = IPlayerController::Find()) controller->ClearScreen();
}

void ToolPanelView::Exit() {
    // Further presses during the exit animation are ignored; OnEnable clears the flag.
    if (m_exiting) return;
    m_exiting = true;
    // The toggles go off while their listeners are still attached, so the lists can hide through
    // them; removing the listeners first would cut that path.
    if (modeTog) modeTog->SetIsOn(false);
    if (colorTog) colorTog->SetIsOn(false);
    if (modeTog) modeTog->onValueChanged().RemoveAllListeners();
    if (colorTog) colorTog->onValueChanged().RemoveAllListeners();
    engine::Ref<ToolPanelView> self(this);
    Hide([self] {
        if (!self) return;
        if (CameraModelView* view = self->cameraView()) view->ShowMenu();
        // If OnDisable has already run, the state pointer is null and this call removes nothing.
        self->StopListening();
    });
}

}  // namespace kavrin
