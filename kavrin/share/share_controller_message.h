#pragma once
// ShareControllerMessage: the sharer's side of the operate channel.
//
// It sits beside the ShareController and executes viewers' requests there:
// marks, strokes, touches and mouse input, clean, undo, freeze and picture
// control; a status request (method 10) is answered with the full share view
// state. Every property change of the share view state that viewers mirror
// goes out as a partial status: {"isAREnable"}, {"isFindARPlane"},
// {"screenFrozen", "screenFrozenId"}, {"isPictureSharing"}, {"sharePause"}.
//
// Subscribing (whenever MQTT is connected, so again on every reconnect)
// registers the request topic and starts a routine that waits for the
// camera-mode window, binds the status sender to its view state (once, however
// often the subscription is renewed) and sends the full status. Going to the
// background or returning sets SharePause, which viewers are told.
//
// Threads: messages arrive on the transport's receive thread and are handed,
// unparsed, to the main thread; all parsing and scene work happens there. A
// request over the operate request limits (limits::kOperateRequest: size and
// nesting, checked on the text before parsing), not JSON or without "method"
// is dropped with an error log. The control data's "Data" keeps the text it
// arrived as.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "kavrin/messaging/mqtt_message_base.h"
#include "kavrin/share/camera_view_mode.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/share/share_controller.h"

namespace kavrin {

class ShareControllerMessage : public MqttMessageBase {
public:
    static constexpr const char* kAllStatusLog = "发送当前摄像模式下所有数据：";
    // The request id that stands for this user's own id.
    static constexpr uint32_t kSelfRequestId = 0xFFFFFFFFu;

    void Subscribe() override;
    // Sends the full status; 0xFFFFFFFF stands for this user's id. Nothing
    // without a share view state.
    void SendAllStatus(uint32_t requestId);

    ShareController* controller() const { return m_controller.get(); }
    // The view state the status sender is bound to, or null.
    CameraViewMode* boundViewMode() const;

    // Executes one request text (main thread).
    void HandleRequest(const std::string& text);

protected:
    void OnDisable() override;
    void OnApplicationPause(bool paused) override;

private:
    engine::Routine BindViewMode();
    void Unbind();
    void OnViewModeChanged(const std::string& propertyName);
    void SendStatus(nlohmann::ordered_json data);

    engine::Ref<ShareController> m_controller;
    engine::Coroutine m_bindRoutine;
    engine::Ref<CameraViewModeHolder> m_holder;
    CameraViewMode* m_viewMode = nullptr;  // valid while m_holder still holds it
    ViewModelBase::HandlerId m_handlerId = 0;
};

}  // namespace kavrin
