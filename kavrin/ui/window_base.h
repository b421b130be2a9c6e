#pragma once
// WindowBase: the window of a meeting mode (a UIView).
//
// `mainImg` is the raw image of the shared view (the scene's main image,
// found when the window is enabled unless set). Exit() asks whether to leave
// the meeting, as the back key does.
//
// ScreenCapture(moveTo) saves what the main image shows, when it shows a
// texture and no capture is running (`canCaptureImg`):
//   1. canCaptureImg = false; wait for the end of the frame;
//   2. take the texture (a render target is first read into a new texture;
//      failing that logs "error:" + the reason and ends the capture), flip it
//      left-right when the image's x scale is −1 and top-bottom when its y
//      scale is −1, so the picture looks as shown;
//   3. play the capture effect (a shrinking copy flying from this window to
//      `moveTo`) and save the picture as JPEG under the app's save location as
//      "screenshot_{yyyyMMddHHmmss}.jpg" (local time); the file is written on
//      a worker thread;
//   4. the toast "截图保存成功", or "截图保存错误，请检查文件读写权限" when
//      saving failed; then canCaptureImg = true.
// A capture stopped by the window going away (disabled or destroyed) frees
// the flag again when the window comes back.
//
// The concrete windows derive a component and this, and call
// OnWindowEnable / OnWindowDisable from their OnEnable / OnDisable.
//
// Thread rule: main thread only.

#include <memory>

#include "kavrin/ui/ui_view.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/raw_image.h"

namespace kavrin {

class WindowBase : public UIView {
public:
    engine::Ref<engine::RawImage> mainImg;
    bool canCaptureImg = true;

    virtual void ScreenCapture(engine::Transform* moveTo);
    void Exit();

    // The toasts of the capture.
    static constexpr const char* kSavedToast = "截图保存成功";
    static constexpr const char* kSaveErrorToast = "截图保存错误，请检查文件读写权限";

protected:
    void OnWindowEnable();
    void OnWindowDisable();

private:
    engine::Routine Capture(engine::Ref<engine::Transform> moveTo);
    engine::Coroutine m_capture;
};

// The raw image of the scene's main image, or null.
engine::RawImage* FindMainImage();

}  // namespace kavrin
