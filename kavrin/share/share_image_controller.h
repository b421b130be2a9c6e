#pragma once
// ShareImageController: the sharer's picture layer, on the picture image
// "ShareImage" of a canvas that the sharer's main camera renders, so the
// picture is part of the pushed video (3D marks lie in front of it, the
// camera picture behind it).
//
// Shown by the controller (ShowPicture: native size, centred, upright, then
// fitted to the screen after 0.1 s; IsPictureSharing raised), moved by the
// sharer's two fingers (twist turns it, a two-finger drag moves it, lifting
// snaps the rotation to a quarter turn, a pinch zooms it) and by the viewers'
// requests without control data (RemoteTouchControl, RemoteControl), hidden
// by Close (IsPictureSharing cleared). Everything is ignored while no picture
// is shown.
//
// Sizes are measured on the screen: the picture's four corners as screen
// points (ScreenCorners). Zooming in stops once the picture exceeds 1.1 × the
// screen in both directions, zooming out once it covers at most half of it
// in both; the scale never goes below 0.3.
//
// Thread rule: main thread only.

#include <array>
#include <memory>

#include "kavrin/share/share_image_controller_base.h"
#include "kavrin/share/share_image_layer.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {
class Camera;
class Canvas;
}  // namespace engine

namespace kavrin {

class ShareController;

class ShareImageController : public ShareImageControllerBase, public IShareImageLayer {
public:
    static constexpr const char* kObjectName = "ShareImage";
    static constexpr float kFillShare = 0.9f;
    static constexpr float kMinScale = 0.3f;
    static constexpr float kEnlargeLimit = 1.1f;
    static constexpr float kShrinkLimit = 0.5f;
    static constexpr float kPinchFactor = 0.1f;
    static constexpr double kFitDelay = 0.1;
    // The canvas's distance in front of the camera, metres: behind the marks
    // (1.4 m), in front of the camera picture.
    static constexpr float kPlaneDistance = 5.0f;

    engine::Ref<engine::RectTransform> rectTrans;

    // Whether a picture is shown (the image enabled with a sprite).
    bool shown() const;

    // ---- IShareImageLayer ------------------------------------------------------
    void ShowPicture(std::shared_ptr<engine::Texture> texture) override;
    void Rotate(float degree) override;
    void Close() override;
    void RemoteTouchControl(const TouchData& touchData) override;
    void RemoteControl(const MouseData& mouseData) override;

    // ---- ShareImageControllerBase -----------------------------------------------
    void On_Twist(const engine::Gesture& gesture) override;
    void On_TouchDown2Fingers(const engine::Gesture& gesture) override;
    void On_TouchUp2Fingers(const engine::Gesture& gesture) override;
    void On_Pinch(const engine::Gesture& gesture) override;
    void Offset(float x, float y) override;
    void Scale(float speed) override;

    // Snaps the rotation angle a (0 … 360) to a quarter turn: a ≤ 45 or
    // a ≥ 315 → 0; ≤ 135 → 90; ≤ 225 → 180; otherwise −90.
    void ResetRotate();
    static float SnapAngle(float degrees);
    // The picture's longer on-screen side fills 90 % of the screen along
    // that axis (uniform scale).
    void ResizeToFillScreen();

    // The picture's corners as screen points: [0] left-bottom, [1] left-top,
    // [2] right-bottom, [3] right-top.
    std::array<engine::Vector2, 4> ScreenCorners();
    // On-screen width ([2].x − [0].x) and height ([1].y − [0].y).
    engine::Vector2 ScreenSize();

    // The camera the layer's canvas is rendered by (null before one exists).
    engine::Camera* renderCamera() const;

    // Builds the layer under the controller's object (a camera-rendered canvas
    // "ShareImageCanvas" with the hidden image "ShareImage") and makes it the
    // controller's picture layer. Does nothing when the controller has one.
    static ShareImageController* AttachTo(ShareController& controller);

protected:
    void Awake() override;
    void LateUpdate() override;

private:
    // Turns the picture about the screen axis (counter-clockwise on screen for
    // a positive angle).
    void Turn(float degree);
    void BindCamera();

    engine::Ref<engine::Canvas> m_canvas;
    engine::Ref<engine::Component> m_owner;  // the controller whose camera renders it
    uint64_t m_fitInvoke = 0;
};

}  // namespace kavrin
