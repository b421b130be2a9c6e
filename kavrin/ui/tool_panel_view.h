#pragma once
// ToolPanelView: the camera-mode annotation tool panel. It works on the
// camera-mode window's share view state and on the one controller in the
// scene (IPlayerController), so the same panel drives a sharer's own marks
// and a viewer's requests.
//
// When enabled it finds the camera-mode window and view among its parents,
// listens to the view state and shows it: the freeze icon (`forzenSprite`
// while frozen, else `unforzenSprite`), the colour icon tinted with the line
// colour, the mark icon `toolsSprite[markType]`; the mark toggle shows or
// hides `toolList`, the colour toggle `colorList`. "ScreenFrozen",
// "LineColor" and "MarkType" changes update the icons.
//
// Buttons: CloseToolBar (both lists hidden, both toggles off), FrozenScreen
// (the controller's FrozenScreen(not frozen, own id)), Undo, Clean, Exit
// (toggles off and unheard, the exit animation, then the panel hides, the
// camera-mode view's menu comes back and the panel stops listening).
//
// Thread rule: main thread only.

#include <map>
#include <memory>

#include "kavrin/core/mark_types.h"
#include "kavrin/share/camera_view_mode.h"
#include "kavrin/ui/ui_view.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {

class CameraModelView;
class CameraModelWindow;

class ToolPanelView : public engine::Component, public UIView {
public:
    engine::Component& viewComponent() override { return *this; }

    engine::Ref<engine::Button> forzenBtn;
    engine::Ref<engine::Toggle> modeTog;
    engine::Ref<engine::Toggle> colorTog;
    std::shared_ptr<engine::Sprite> forzenSprite;
    std::shared_ptr<engine::Sprite> unforzenSprite;
    engine::Ref<engine::Image> forzenImg;
    engine::Ref<engine::Image> colorTogImg;
    engine::Ref<engine::Image> markTogImg;
    // Icons by MarkType value.
    std::map<int32_t, std::shared_ptr<engine::Sprite>> toolsSprite;
    engine::Ref<engine::GameObject> toolList;
    engine::Ref<engine::GameObject> colorList;

    CameraModelWindow* cameraWindow() const;
    CameraModelView* cameraView() const;
    CameraViewMode* cameraViewMode() const { return m_cameraViewMode; }

    void CloseToolBar();
    void FrozenScreen();
    void Undo();
    void Clean();
    void Exit();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void ShowFrozen();
    void ShowColor();
    void ShowMark();
    void StopListening();

    engine::Ref<engine::Component> m_cameraWindow;
    engine::Ref<engine::Component> m_cameraView;
    CameraViewMode* m_cameraViewMode = nullptr;
    ViewModelBase::HandlerId m_handler = 0;
    uint64_t m_modeListener = 0;
    uint64_t m_colorListener = 0;
    bool m_exiting = false;
};

}  // namespace kavrin
