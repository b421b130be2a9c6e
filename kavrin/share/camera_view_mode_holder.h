#pragma once
// CameraViewModeHolder: the scene component that owns the share view state.
//
// The camera-mode window of the UI derives from it; the controllers and
// message handlers of the sharing side find the one holder in the scene and
// take its view state, without knowing the UI above them.
//
// Thread rule: main thread only.

#include "kavrin/share/camera_view_mode.h"
#include "platform/engine/component.h"

namespace kavrin {

class CameraViewModeHolder : public engine::Component {
public:
    // The view state, or null before the holder was enabled and after it was
    // destroyed.
    virtual CameraViewMode* cameraViewMode() const = 0;

    // The enabled holder in the active scene, or null.
    static CameraViewModeHolder* Find();
    // Find()'s view state, or null.
    static CameraViewMode* FindViewMode();
};

}  // namespace kavrin
