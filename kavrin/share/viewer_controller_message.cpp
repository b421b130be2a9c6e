/*
 * Carries requests out and status in over the two operate topics of the current channel. Requests
 * are built as JSON with a numeric method and sent through the MQTT manager, or dropped when there
 * is none. Incoming status text is posted to the main thread, checked and parsed there, then
 * applied to the share view state. If that state does not exist yet, the data is merged into
 * m_pendingStatus and a coroutine applies it later.
 */
#include "kavrin/share/viewer_controller_message.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/messaging/message_limits.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "platform/engine/debug.h"

namespace kavrin {
namespace {

using Json = nlohmann::ordered_json;

// A key that is missing or holds something other than a boolean leaves the state as it is, so one
// bad value does not stop the rest.
void ApplyBool(const Json& data, const char* key, CameraViewMode& mode, void (CameraViewMode::*setter)(bool)) {
    auto it = data.find(key);
    if (it != data.end() && it->is_boolean()) (mode.*setter)(it->get<bool>());
}

void ApplyStatus(const Json& data, CameraViewMode& mode) {
    ApplyBool(data, "isAREnable", mode, &CameraViewMode::SetIsAREnable);
    ApplyBool(data, "isARSupport", mode, &CameraViewMode::SetIsARSupport);
    ApplyBool(data, "isFindARPlane", mode, &CameraViewMode::SetIsFindARPlane);
    // The holder is set before "screenFrozen", so the state already names the new holder when the
    // frozen flag changes. Negative or fractional ids are ignored.
    if (auto it = data.find("screenFrozenId"); it != data.end() && it->is_number_unsigned()) {
        mode.SetScreenFrozenId(it->get<uint32_t>());
    }
    ApplyBool(data, "screenFrozen", mode, &CameraViewMode::SetScreenFrozen);
    ApplyBool(data, "isPictureSharing", mode, &CameraViewMode::SetIsPictureSharing);
    ApplyBool(data, "sharePause", mode, &CameraViewMode::SetSharePause);
}

}  // namespace

void ViewerControllerMessage::Send(const Json& message) {
    if (MqttManager* manager = mqtt()) {
        manager->Send(Config::operate_request_topic() + ChannelManager::Channel.code, message.dump());
    }
}

void ViewerControllerMessage::RemoteOperateMessage(OperateMethodCode operate) {
    Json message;
    message["method"] = static_cast<int32_t>(operate);
    message["data"] = ChannelManager::Me.id;
    Send(message);
}

void ViewerControllerMessage::RemoteTouchControl(const Json& touchData, const Json& controlData) {
    SendInput(OperateMethodCode::TouchControl, "touchData", touchData, controlData);
}

void ViewerControllerMessage::RemoteMouseControl(const Json& mouseData, const Json& controlData) {
    SendInput(OperateMethodCode::MouseControl, "mouseData", mouseData, controlData);
}

void ViewerControllerMessage::SendInput(OperateMethodCode method, const char* inputKey, const Json& input,
                                        const Json& controlData) {
    Json data;
    data["requestId"] = ChannelManager::Me.id;
    data[inputKey] = input;
    data["controlData"] = controlData;
    Json message;
    message["method"] = static_cast<int32_t>(method);
    message["data"] = std::move(data);
    Send(message);
}

void ViewerControllerMessage::Subscribe() {
    const std::shared_ptr<ReceiveGate>& g = gate();
    // The callback runs on the receive thread, so it captures the gate and not this object; the
    // text is copied into the posted task.
    Add(Config::operate_response_topic() + ChannelManager::Channel.code, [g](const std::string& text) {
        PostToMain<ViewerControllerMessage>(g, [text](ViewerControllerMessage& self) { self.HandleStatus(text); });
    });
    // Asked for only after the topic has been added, so that the answer finds a handler.
    GetStatus();
}

void ViewerControllerMessage::OnConnectChanged(bool connected) {
    MqttMessageBase::OnConnectChanged(connected);
    if (connected) GetStatus();
}

void ViewerControllerMessage::OnApplicationPause(bool paused) {
    MqttMessageBase::OnApplicationPause(paused);
    if (!paused) GetStatus();
}

void ViewerControllerMessage::HandleStatus(const std::string& text) {
    // The limits are checked on the raw text before any parsing, so an oversized message is
    // rejected without building its tree.
    if (auto bounds = platform::files::CheckJsonBounds(text, limits::kOperateStatus); !bounds) {
        engine::Debug::LogError("操作状态读取错误：" + bounds.error());
        return;
    }
    auto parsed = JsonHelper::Parse(text, limits::kOperateStatus);
    if (!parsed || !parsed->is_object()) {
        engine::Debug::LogError("操作状态读取错误：not JSON");
        return;
    }
    const Json& message = *parsed;
    auto method = message.find("method");
    if (method == message.end() || !method->is_number_integer() ||
        method->get<int64_t>() != static_cast<int64_t>(OperateMethodCode::Status)) {
        return;
    }
    auto dataIt = message.find("data");
    if (dataIt == message.end() || !dataIt->is_object()) return;
    CameraViewMode* mode = CameraViewModeHolder::FindViewMode();
    if (!mode) {
        // The sharer's updates name only what changed: later keys win.
        if (m_pendingStatus) {
            // For example, picture sharing true with pause true, followed by pause false alone,
            // leaves picture sharing true and pause false.
            m_pendingStatus->update(*dataIt);
        } else {
            m_pendingStatus = *dataIt;
        }
        // One waiting coroutine is enough: it reads m_pendingStatus when it resumes and so sees
        // everything merged up to then.
        if (!m_pendingRoutine.IsRunning()) m_pendingRoutine = StartCoroutine(ApplyWhenTheViewStateIsThere());
        return;
    }
    m_pendingStatus.reset();
    ApplyStatus(*dataIt, *mode);
}

engine::Routine ViewerControllerMessage::ApplyWhenTheViewStateIsThere() {
    co_await engine::WaitUntil([] { return CameraViewModeHolder::FindViewMode() != nullptr; });
    CameraViewMode* mode = CameraViewModeHolder::FindViewMode();
    if (mode && m_pendingStatus) {
        // Moved out and reset before the setters run, so nothing they trigger finds this data
        // still pending.
        const Json data = std::move(*m_pendingStatus);
        m_pendingStatus.reset();
        ApplyStatus(data, *mode);
    }
}

}  // namespace kavrin
