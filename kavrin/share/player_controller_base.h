#pragma once
// PlayerControllerBase: the common base of the sharer's and the viewers'
// controllers. It turns local touches on the main image into taps and line
// strokes and hands them to the IPlayerController operations of the variant.
//
// While enabled it listens to the touch-gesture recognizer (tap, drag start,
// drag, drag end). A tap or a drag start counts only when at most one finger
// touches and the topmost UI element under it is named "mainImage"; drag moves
// and the drag end count only for the finger that started the drag. A drag
// that starts on a placed tool model (physics ray from the main camera) goes
// to that ToolComponent; any other drag becomes a stroke with a fresh GUID as
// its id and the colour of the share view state's line colour.
//
// Its start routine waits until the main image exists and the share view
// state is found, then takes the main image's raw image as `mainImg`.
// Variants that extend the start routine override StartRoutine and await the
// base's routine first.
//
// Thread rule: main thread only.

#include <cstdint>
#include <string>

#include "kavrin/share/camera_view_mode.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/share/i_player_controller.h"
#include "kavrin/share/tool_component.h"
#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/engine/ui/raw_image.h"

namespace kavrin {

class PlayerControllerBase : public engine::Component, public IPlayerController {
public:
    // 3D marks and lines are placed only while this holds.
    bool enableControl = false;

    bool isDragged() const { return m_isDragged; }
    int32_t fingerIndex() const { return m_fingerIndex; }
    const std::string& drawerId() const { return m_drawerId; }
    ToolComponent* toolOnSwipe() const { return m_toolOnSwipe.get(); }
    engine::RawImage* mainImg() const { return m_mainImg.get(); }
    // The start routine has found the main image and the share view state.
    bool ready() const { return m_ready; }

    // The share view state of the camera-mode window in the scene, looked up
    // lazily (again once the window that had it is gone); null without one.
    // The pointer is valid during the current call only.
    CameraViewMode* cameraViewMode() const;

protected:
    // Slot order: start routine, enable, the IPlayerController operations
    // (abstract from Tap on, declared by IPlayerController), disable.
    virtual engine::Routine StartRoutine();
    void OnEnable() override;
    void OnDisable() override;

    void Start() override;

    // The gesture handlers.
    void On_SimpleTap(const engine::Gesture& gesture);
    void On_DragStart(const engine::Gesture& gesture);
    void On_Drag(const engine::Gesture& gesture);
    void On_DragEnd(const engine::Gesture& gesture);

    // A gesture that may start a tap or drag: one finger on "mainImage".
    static bool OnMainImage(const engine::Gesture& gesture);
    // The ToolComponent of the object hit by a physics ray from the main
    // camera through `screenPoint` (or of one of its parents), or null.
    static ToolComponent* PickTool(const engine::Vector2& screenPoint);

    bool m_isDragged = false;
    std::string m_drawerId;
    int32_t m_fingerIndex = -1;
    engine::Ref<ToolComponent> m_toolOnSwipe;
    engine::Ref<engine::RawImage> m_mainImg;
    bool m_ready = false;

private:
    mutable engine::Ref<CameraViewModeHolder> m_viewModeHolder;
    engine::SubscriptionToken m_tapToken = 0;
    engine::SubscriptionToken m_dragStartToken = 0;
    engine::SubscriptionToken m_dragToken = 0;
    engine::SubscriptionToken m_dragEndToken = 0;
};

}  // namespace kavrin
