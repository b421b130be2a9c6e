#pragma once
// ARTipsUI: the surface-finding overlay of the AR templates, shown on the
// sharer's own screen.
//
// It starts in the "findaplane" state with the tip "左右移动，找到地面"
// (move the phone from side to side to find the floor). Once the AR tracker
// reports a surface — on the AR framework at a camera frame while the plane
// manager tracks a plane, on the handset AR engine at a frame in which the
// engine reports any plane — it turns to "taptoplace" with "点击屏幕，放置物体"
// (tap the screen to place an object), lets the sharer's controller place 3D
// marks and strokes (enableControl), and, the first time only, marks the
// share view state as having found a surface and chooses the Arrow. The
// first placement of anything hides the overlay (HideTips); a freeze
// destroys it.
//
// Thread rule: main thread only.

#include <string>
#include <vector>

#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_plane_manager.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class HuaweiARSessionManager;

class ARTipsUI : public engine::Component {
public:
    static constexpr const char* kFindAPlane = "findaplane";
    static constexpr const char* kTapToPlace = "taptoplace";

    // Set by the template: the AR framework's camera and plane managers, or
    // (handset template) the handset session manager.
    engine::Ref<platform::ar::ArCameraManager> cameraManager;
    engine::Ref<platform::ar::ArPlaneManager> planeManager;
    engine::Ref<HuaweiARSessionManager> huaweiSession;
    // The image that plays the hint, and the tip.
    engine::Ref<engine::RawImage> videoRawImg;
    engine::Ref<engine::Text> tipText;
    bool isHide = false;

    // The animation the overlay plays: kFindAPlane or kTapToPlace.
    const std::string& animatorState() const { return m_state; }
    // The handset engine's planes seen at the last frame.
    const std::vector<platform::ar::HandsetArPlane>& huaweiPlanes() const { return m_huaweiPlanes; }

    // Hides the hint and the tip for good (the first placement).
    void HideTips();

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    void SurfaceFound();
    void Unsubscribe();

    std::string m_state;
    std::vector<platform::ar::HandsetArPlane> m_huaweiPlanes;
    engine::SubscriptionToken m_frameToken = 0;
    engine::SubscriptionToken m_placedToken = 0;
};

}  // namespace kavrin
