#pragma once
// CameraModelView: the camera-mode UI of one layout (portrait or landscape):
// its menu, the member counter, the AR button, the file badge and the panels
// and dialogs the menu opens.
//
// When enabled it takes the window's share view state; in a meeting it shows
// the header and the call bar (whose audio indicator follows this user) and
// hides the demo panel, in the demonstration the reverse. The members panel,
// the tool panel, the video quality dialog and the mode dialog start hidden;
// the picture controls are visible exactly while a picture is shared. The
// menu slides in. Once the AR ability check is over, the view state learns
// whether this device supports AR.
//
// Every frame: "成员({0})" with the number of members; the AR button only for
// the current sharer, usable when AR is supported, tinted Config's highlight
// colour while AR is on (white otherwise); the file badge with the number of
// the meeting's shared files, hidden when there are none (or no list).
//
// The menu slides in to x = 0 (landscape) or y = 0 (portrait) and out to
// x = 300 or y = −300, in 0.2 s each.
//
// PickImage (the picture button): a sharer that shows a picture is told
// "请先关闭当前共享图片!"; otherwise the gallery opens, and the picked picture
// is shown by the scene's controller when this user shares, or encoded as
// JPEG and uploaded into the meeting's file library (logged "上传图片：" with
// the backend's answer) when not.
//
// Every reference is optional: what the layout lacks is skipped.
//
// Thread rule: main thread only.

#include "kavrin/media/audio_state_listener.h"
#include "kavrin/media/video_encode_dialog.h"
#include "kavrin/share/camera_view_mode.h"
#include "kavrin/ui/change_model_dialog.h"
#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class CameraModelView : public engine::Component {
public:
    engine::Ref<engine::RectTransform> menuPanel;
    engine::Ref<engine::GameObject> toolPanel;
    engine::Ref<engine::GameObject> shareToolPanel;
    engine::Ref<engine::GameObject> userPanel;
    engine::Ref<ChangeModelDialog> modelDiglog;
    engine::Ref<engine::GameObject> demoPanel;
    engine::Ref<engine::GameObject> callbar;
    engine::Ref<engine::GameObject> header;
    engine::Ref<AudioStateListener> myAudioListener;
    engine::Ref<engine::Text> userNumText;
    engine::Ref<engine::Button> arBtn;
    engine::Ref<engine::Image> arBtnImg;
    engine::Ref<VideoEncodeDialog> videoEncodeDialog;
    engine::Ref<engine::GameObject> resouceNotifyPoint;
    engine::Ref<engine::Text> resourceNum;
    engine::Ref<engine::GameObject> resoucePanel;

    CameraViewMode* cameraViewMode() const { return m_cameraViewMode; }

    void ShowMenu();
    void HideMenu();
    void ShowTool();
    void EnableARModel();
    void ShowVideoEncodeDialog();
    void RotateShareImage();
    void CloseShareImage();
    void ShowChangeModelDialog();
    void Invite();
    void ShowUsersDiaglog();
    void ShowFolder();
    void CloseFolder() {}
    // The gallery picker: the sharer shows the picked picture over the shared
    // view (refused with kPickRefused while one is shown); anyone else
    // uploads it as JPEG into the meeting's file library.
    void PickImage();

    static constexpr float kMenuSeconds = 0.2f;
    static constexpr float kMenuHidden = 300.0f;
    static constexpr const char* kInviteToast = "该功能暂未开放!";
    static constexpr const char* kPickRefused = "请先关闭当前共享图片!";
    static constexpr const char* kUploadLog = "上传图片：";

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    engine::Routine WaitForARCheck();
    void Listen();
    void StopListening();
    void SlideMenu(float to);

    engine::Ref<engine::Component> m_window;  // the owner of the view state
    CameraViewMode* m_cameraViewMode = nullptr;
    ViewModelBase::HandlerId m_handler = 0;
};

}  // namespace kavrin
