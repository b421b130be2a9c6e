#pragma once
// CameraModelWindow: the window of the camera mode, and the holder of the
// share view state.
//
// When first enabled it creates the share view state CameraViewMode for the current
// share id (the sharing side finds it through CameraViewModeHolder), listens
// to "ScreenDirectionChanged" and applies the current orientation: the
// landscape layout (`landScapeRoot`) is active exactly in landscape, the
// portrait layout (`protraitRoot`) otherwise. The view state's ShareId follows
// the meeting's sharer ("ShareingChanged"). When destroyed it drops the
// subscription and disposes the view state.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "kavrin/share/camera_view_mode.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/ui/window_base.h"
#include "platform/engine/game_object.h"

namespace kavrin {

class CameraModelWindow : public CameraViewModeHolder, public WindowBase {
public:
    ~CameraModelWindow() override;

    engine::Component& viewComponent() override { return *this; }
    CameraViewMode* cameraViewMode() const override { return m_cameraViewMode.get(); }

    engine::Ref<engine::GameObject> protraitRoot;
    engine::Ref<engine::GameObject> landScapeRoot;

    void ApplyOrientation(bool landscape);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void DisposeViewMode();

    std::unique_ptr<CameraViewMode> m_cameraViewMode;
    std::string m_eventSubId;  // "ScreenDirectionChanged"
    std::string m_shareSubId;  // "ShareingChanged"
};

}  // namespace kavrin
