#pragma once
// ToolToggle: one mark choice of the annotation tool panel.
//
// When enabled it takes the camera-mode window's share view state; the
// toggle is on exactly when the state's mark type is `Mark`, and turning it
// on sets the state's MarkType to `Mark`. Every frame, while the sharer has
// found no surface and the view is not frozen, only `Point` may be chosen:
// the `Point` toggle is forced on (which chooses Point), every other toggle
// forced off and made non-interactive; otherwise every toggle is
// interactive. (In the engine's editor the restriction is not applied.)
//
// Thread rule: main thread only.

#include <cstdint>

#include "kavrin/core/mark_types.h"
#include "kavrin/share/camera_view_mode.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {

class ToolToggle : public engine::Component {
public:
    MarkType Mark = MarkType::Point;
    engine::Ref<engine::Toggle> toggle;

    // The share view state of the window above (null without one).
    CameraViewMode* cameraViewMode() const;

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    void Listen();
    void StopListening();

    engine::Ref<engine::Component> m_cameraView;  // the camera-mode window
    CameraViewMode* m_cameraViewMode = nullptr;
    uint64_t m_toggleListener = 0;
    ViewModelBase::HandlerId m_stateHandler = 0;
};

}  // namespace kavrin
