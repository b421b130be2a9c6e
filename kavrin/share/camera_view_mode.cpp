/*
 * Keeps the view state of a camera share and tells the user about mode, freeze and pause changes.
 * The setters go through SetProperty, and those with a message or follow-up continue only when it
 * returns true. Two bus events, subscribed in the constructor and dropped in OnDispose, reset the
 * state. The holder lookups at the end find the view state through an active window.
 */
#include "kavrin/share/camera_view_mode.h"

#include <any>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "platform/engine/find.h"

namespace kavrin {
namespace {

// Prefers the status entry of the running channel and falls back to ChannelManager::Me when there
// is no manager or no entry.
int32_t MyJoinNum() {
    if (ChannelManager* cm = ChannelManager::Instance()) {
        if (UserStatus* me = cm->MyStatus()) return me->JoinNum();
    }
    return ChannelManager::Me.joinNum;
}

uint32_t CurrentShareId() {
    ChannelManager* cm = ChannelManager::Instance();
    return cm ? cm->CurrentShareId() : 0;
}

}  // namespace

CameraViewMode::CameraViewMode(uint32_t shareId) {
    SetShareId(shareId);
    SetMarkType(kavrin::MarkType::Point);
    SetLineColor(static_cast<kavrin::LineColor>(MyJoinNum()));
    std::string id = EventBus::subscribe("ShareingChanged", [this](const std::any&) { ResetShare(); });
    m_eventSub[id] = "ShareingChanged";
    id = EventBus::subscribe("CameraChanged", [this](const std::any& payload) {
        // A payload of another type yields a null pointer here, which counts as AR off.
        const bool* ar = std::any_cast<bool>(&payload);
        SetIsAREnable(ar && *ar);
        ResetShare();
    });
    m_eventSub[id] = "CameraChanged";
}

CameraViewMode::~CameraViewMode() {
    // A view state destroyed without Dispose must not leave callbacks that
    // point at it on the bus.
    Dispose();
}

void CameraViewMode::OnDispose() {
    for (const auto& [id, name] : m_eventSub) EventBus::unSubscribe(name, id);
    // With the map cleared, a second run, such as from the destructor after an earlier Dispose,
    // finds nothing to unsubscribe.
    m_eventSub.clear();
}

// SetScreenFrozen picks Point by itself only when the freeze changes and no plane is marked as
// found, and it runs here while that flag may still be set. The last line therefore sets the type
// in every case.
void CameraViewMode::ResetShare() {
    SetScreenFrozen(false);
    SetIsFindARPlane(false);
    SetIsPictureSharing(false);
    SetMarkType(kavrin::MarkType::Point);
}

void CameraViewMode::SetShareId(uint32_t v) { SetProperty(m_shareId, v, "ShareId"); }

void CameraViewMode::SetIsAREnable(bool v) {
    if (!SetProperty(m_isAREnable, v, "IsAREnable")) return;
    LogMessageMananger::ShowMessage(std::string("已进入") + (v ? "AR" : "摄像头") + "模式");
}

void CameraViewMode::SetIsARSupport(bool v) { SetProperty(m_isARSupport, v, "IsARSupport"); }
void CameraViewMode::SetIsFindARPlane(bool v) { SetProperty(m_isFindARPlane, v, "IsFindARPlane"); }

void CameraViewMode::SetScreenFrozen(bool v) {
    if (!SetProperty(m_screenFrozen, v, "ScreenFrozen")) return;
    if (!m_isFindARPlane && !m_screenFrozen) SetMarkType(kavrin::MarkType::Point);
    LogMessageMananger::ShowMessage(v ? "屏幕已冻结" : "已解除冻屏状态");
}

void CameraViewMode::SetScreenFrozenId(uint32_t v) { SetProperty(m_screenFrozenId, v, "ScreenFrozenId"); }
void CameraViewMode::SetIsPictureSharing(bool v) { SetProperty(m_isPictureSharing, v, "IsPictureSharing"); }
void CameraViewMode::SetPictureSharingId(uint32_t v) { SetProperty(m_pictureSharingId, v, "PictureSharingId"); }

void CameraViewMode::SetSharePause(bool v) {
    if (!SetProperty(m_sharePause, v, "SharePause")) return;
    // The notice is meant for members other than the sharer; without a channel manager the share
    // id counts as 0.
    if (v && CurrentShareId() != ChannelManager::Me.id) {
        LogMessageMananger::ShowMessage("远端用户已暂停画面传输，当再次打开时将自动恢复。");
    }
}

void CameraViewMode::SetMarkType(kavrin::MarkType v) { SetProperty(m_markType, v, "MarkType"); }
void CameraViewMode::SetLineColor(kavrin::LineColor v) { SetProperty(m_lineColor, v, "LineColor"); }

CameraViewModeHolder* CameraViewModeHolder::Find() {
    for (CameraViewModeHolder* holder : engine::FindObjectsOfType<CameraViewModeHolder>()) {
        // Inactive windows are passed over and the first active holder wins; null means there is
        // none, which FindViewMode passes on.
        if (holder->isActiveAndEnabled()) return holder;
    }
    return nullptr;
}

CameraViewMode* CameraViewModeHolder::FindViewMode() {
    CameraViewModeHolder* holder = Find();
    return holder ? holder->cameraViewMode() : nullptr;
}

}  // namespace kavrin
