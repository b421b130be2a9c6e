#pragma once
// CameraViewMode: the share view state of the camera mode.
//
// The sharer owns the real state and broadcasts it; every viewer mirrors it
// from the sharer's status messages. One instance exists per device while the
// camera-mode window is open: the window creates it with the current share id
// and disposes it.
//
// Each setter stores the value and raises its property name ("ShareId",
// "IsAREnable", ...) only when the value differs; the side effects listed at
// the setters follow the raise. On "ShareingChanged" the per-share state is
// reset (not frozen, no surface, no picture, Point marks); on "CameraChanged"
// (bool: the new controller is an AR one) IsAREnable takes the argument and the
// same reset follows.
//
// Thread rule: main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "kavrin/core/mark_types.h"
#include "kavrin/core/view_model_base.h"

namespace kavrin {

class CameraViewMode : public ViewModelBase {
public:
    // ShareId = shareId, MarkType = Point, LineColor = this user's join number.
    explicit CameraViewMode(uint32_t shareId);
    ~CameraViewMode() override;
    CameraViewMode(const CameraViewMode&) = delete;
    CameraViewMode& operator=(const CameraViewMode&) = delete;

    bool SendMessage = false;  // without effect

    uint32_t ShareId() const { return m_shareId; }
    bool IsAREnable() const { return m_isAREnable; }
    bool IsARSupport() const { return m_isARSupport; }
    bool IsFindARPlane() const { return m_isFindARPlane; }
    bool ScreenFrozen() const { return m_screenFrozen; }
    uint32_t ScreenFrozenId() const { return m_screenFrozenId; }
    bool IsPictureSharing() const { return m_isPictureSharing; }
    uint32_t PictureSharingId() const { return m_pictureSharingId; }
    bool SharePause() const { return m_sharePause; }
    kavrin::MarkType MarkType() const { return m_markType; }
    kavrin::LineColor LineColor() const { return m_lineColor; }

    void SetShareId(uint32_t v);
    // Then the banner "已进入AR模式" or "已进入摄像头模式".
    void SetIsAREnable(bool v);
    void SetIsARSupport(bool v);
    void SetIsFindARPlane(bool v);
    // Then: MarkType = Point unless a surface was found or the view is frozen;
    // the banner "屏幕已冻结" or "已解除冻屏状态".
    void SetScreenFrozen(bool v);
    void SetScreenFrozenId(uint32_t v);
    void SetIsPictureSharing(bool v);
    void SetPictureSharingId(uint32_t v);
    // Changed to true on a device that is not the sharer: the banner telling
    // that the sharer paused the picture.
    void SetSharePause(bool v);
    void SetMarkType(kavrin::MarkType v);
    void SetLineColor(kavrin::LineColor v);

protected:
    void OnDispose() override;

private:
    void ResetShare();

    uint32_t m_shareId = 0;
    bool m_isAREnable = false;
    bool m_isARSupport = false;
    bool m_isFindARPlane = false;
    bool m_screenFrozen = false;
    uint32_t m_screenFrozenId = 0;
    bool m_isPictureSharing = false;
    uint32_t m_pictureSharingId = 0;
    bool m_sharePause = false;
    kavrin::MarkType m_markType = kavrin::MarkType::Point;
    kavrin::LineColor m_lineColor = kavrin::LineColor::Color1;
    // event-bus subscription id → event name, released on dispose
    std::map<std::string, std::string> m_eventSub;
};

}  // namespace kavrin
