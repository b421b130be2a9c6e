/*
 * Links the operate channel to the share controller in both directions. Incoming text is posted to
 * the main thread, where HandleRequest bounds it, parses it and picks a controller call by method
 * code. Going out, changes of the view mode's properties are sent as small status messages, and
 * SendAllStatus sends the whole state at once. BindViewMode connects the change handler once a
 * view mode exists and Unbind takes it off; in between, the stored view mode pointer is used only
 * through boundViewMode, which checks it first.
 */
#include "kavrin/share/share_controller_message.h"

#include <optional>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/messaging/message_limits.h"
#include "platform/engine/debug.h"
#include "platform/files/bounded_json.h"

namespace kavrin {
namespace {

using Json = json::Json;

// A record of the request's "data" object, or nothing when it is absent,
// null or not an object. `dataText` is the text of "data" as it arrived, so
// that the record's any-value members keep theirs.
template <class T>
std::optional<T> ReadRecord(const Json& data, const char* key, std::string_view dataText) {
    // The parsed tree decides whether the record exists; the raw text only accompanies it. If the
    // raw member can't be found, conversion still runs with an empty view.
    auto it = data.find(key);
    if (it == data.end() || !it->is_object()) return std::nullopt;
    std::string_view text = JsonHelper::RawMember(dataText, key).value_or(std::string_view());
    auto record = JsonHelper::ParuseToObject<T>(*it, text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// Accepts a bare JSON integer that isn't negative: 7 gives 7, while -1, "7", an object or null
// give nothing, so callers can tell a missing id from id 0.
std::optional<uint32_t> ReadUserId(const Json& data) {
    if (data.is_number_unsigned()) return data.get<uint32_t>();
    if (data.is_number_integer() && data.get<int64_t>() >= 0) return static_cast<uint32_t>(data.get<int64_t>());
    return std::nullopt;
}

}  // namespace

// ---- subscription and binding ------------------------------------------------

void ShareControllerMessage::Subscribe() {
    // The lambda copies the shared pointer, not the reference, so the gate lives as long as the
    // subscription does. The text is copied as well, because the posted work runs after this
    // callback may have returned.
    const std::shared_ptr<ReceiveGate>& g = gate();
    Add(Config::operate_request_topic() + ChannelManager::Channel.code, [g](const std::string& text) {
        PostToMain<ShareControllerMessage>(g, [text](ShareControllerMessage& self) { self.HandleRequest(text); });
    });
    m_controller = engine::Ref<ShareController>(GetComponent<ShareController>());
    // A repeated Subscribe replaces the waiting routine, so two of them never wait to bind at the
    // same time.
    if (m_bindRoutine.IsRunning()) StopCoroutine(m_bindRoutine);
    m_bindRoutine = StartCoroutine(BindViewMode());
}

engine::Routine ShareControllerMessage::BindViewMode() {
    co_await engine::WaitUntil([] { return CameraViewModeHolder::FindViewMode() != nullptr; });
    CameraViewModeHolder* holder = CameraViewModeHolder::Find();
    CameraViewMode* mode = holder ? holder->cameraViewMode() : nullptr;
    if (!mode) co_return;
    // When this mode is already bound its handler stays; adding a second would send every change
    // twice. The full status below goes out either way.
    if (boundViewMode() != mode) {
        Unbind();
        m_holder = engine::Ref<CameraViewModeHolder>(holder);
        m_viewMode = mode;
        // The handler holds a Ref instead of `this`, so a change raised after the component is
        // gone finds null and does nothing.
        engine::Ref<ShareControllerMessage> self(this);
        m_handlerId = mode->AddPropertyChanged([self](ViewModelBase&, const std::string& name) {
            if (ShareControllerMessage* handler = self.get()) handler->OnViewModeChanged(name);
        });
    }
    // Changes made before the handler was attached were not reported, so the whole state is sent
    // once here.
    SendAllStatus(ChannelManager::Me.id);
}

// The stored pointer is compared with the holder's current mode before anyone dereferences it. If
// the holder is gone or now has another mode, the result is null and the old pointer is never
// touched.
CameraViewMode* ShareControllerMessage::boundViewMode() const {
    if (!m_holder || m_holder->cameraViewMode() != m_viewMode) return nullptr;
    return m_viewMode;
}

void ShareControllerMessage::Unbind() {
    // Removal has to come before the fields are cleared, since boundViewMode reads them. With no
    // valid mode only the fields are reset, so calling this twice is harmless.
    if (CameraViewMode* mode = boundViewMode(); mode && m_handlerId) mode->RemovePropertyChanged(m_handlerId);
    m_handlerId = 0;
    m_viewMode = nullptr;
    m_holder.reset();
}

void ShareControllerMessage::OnDisable() {
    // Stopped before Unbind, otherwise the routine could still resume and attach a handler to a
    // disabled component.
    if (m_bindRoutine.IsRunning()) StopCoroutine(m_bindRoutine);
    m_bindRoutine = {};
    MqttMessageBase::OnDisable();
    Unbind();
}

void ShareControllerMessage::OnApplicationPause(bool paused) {
    MqttMessageBase::OnApplicationPause(paused);
    if (CameraViewMode* mode = CameraViewModeHolder::FindViewMode()) mode->SetSharePause(paused);
}

// ---- status --------------------------------------------------------------------

void ShareControllerMessage::SendStatus(nlohmann::ordered_json data) {
    nlohmann::ordered_json message;
    message["method"] = static_cast<int32_t>(OperateMethodCode::Status);
    message["data"] = std::move(data);
    // Without a manager the message is dropped, not queued.
    if (MqttManager* manager = mqtt()) {
        manager->Send(Config::operate_response_topic() + ChannelManager::Channel.code, message.dump());
    }
}

void ShareControllerMessage::SendAllStatus(uint32_t requestId) {
    CameraViewMode* mode = CameraViewModeHolder::FindViewMode();
    if (!mode) return;
    // kSelfRequestId stands for "no particular requester" and is replaced by this member's own id
    // before it goes on the wire.
    if (requestId == kSelfRequestId) requestId = ChannelManager::Me.id;
    nlohmann::ordered_json data;
    data["requsetId"] = requestId;
    data["shareId"] = ChannelManager::Me.id;
    data["isAREnable"] = mode->IsAREnable();
    data["screenFrozen"] = mode->ScreenFrozen();
    data["screenFrozenId"] = mode->ScreenFrozenId();
    data["isPictureSharing"] = mode->IsPictureSharing();
    data["sharePause"] = mode->SharePause();
    data["isFindARPlane"] = mode->IsFindARPlane();
    // Built only for the log, hence the copy of `data`; SendStatus wraps the original again
    // itself.
    nlohmann::ordered_json message;
    message["method"] = static_cast<int32_t>(OperateMethodCode::Status);
    message["data"] = data;
    engine::Debug::Log(kAllStatusLog + message.dump());
    SendStatus(std::move(data));
}

void ShareControllerMessage::OnViewModeChanged(const std::string& name) {
    CameraViewMode* mode = boundViewMode();
    if (!mode) return;
    // Carries only what changed, without the requester and sharer ids of a full status.
    nlohmann::ordered_json data;
    if (name == "IsAREnable") {
        data["isAREnable"] = mode->IsAREnable();
    } else if (name == "IsFindARPlane") {
        data["isFindARPlane"] = mode->IsFindARPlane();
    } else if (name == "ScreenFrozen") {
        // The holder's id travels with the flag, so a receiver never has to pair a new state with
        // an old holder.
        data["screenFrozen"] = mode->ScreenFrozen();
        data["screenFrozenId"] = mode->ScreenFrozenId();
    } else if (name == "IsPictureSharing") {
        data["isPictureSharing"] = mode->IsPictureSharing();
    } else if (name == "SharePause") {
        data["sharePause"] = mode->SharePause();
    } else {
        // Leaves before SendStatus, so an unlisted property doesn't produce a message with null
        // data.
        return;
    }
    SendStatus(std::move(data));
}

// ---- requests ------------------------------------------------------------------

void ShareControllerMessage::HandleRequest(const std::string& text) {
    // Bounded before anything is built: a request nested deep enough to
    // exhaust the stack when its tree is walked never becomes one.
    if (auto bounds = platform::files::CheckJsonBounds(text, limits::kOperateRequest); !bounds) {
        engine::Debug::LogError("操作请求读取错误：" + bounds.error());
        return;
    }
    auto parsed = JsonHelper::Parse(text, limits::kOperateRequest);
    if (!parsed || !parsed->is_object()) {
        engine::Debug::LogError("操作请求读取错误：not JSON");
        return;
    }
    const Json& request = *parsed;
    const std::string_view dataText = JsonHelper::RawMember(text, "data").value_or(std::string_view());
    auto methodIt = request.find("method");
    if (methodIt == request.end() || !methodIt->is_number_integer()) {
        engine::Debug::LogError("操作请求读取错误：no method");
        return;
    }
    const auto method = static_cast<OperateMethodCode>(methodIt->get<int64_t>());
    static const Json kNull;
    auto dataIt = request.find("data");
    // An absent "data" is read as null: methods that need no data still run, while the object
    // checks and ReadUserId turn it down.
    const Json& data = dataIt != request.end() ? *dataIt : kNull;
    ShareController* controller = m_controller.get();

    switch (method) {
        case OperateMethodCode::TouchControl: {
            if (!controller || !data.is_object()) return;
            // A missing or unreadable record becomes a default TouchData; anything whose type is
            // None stops here and never reaches the controller.
            TouchData touch = ReadRecord<TouchData>(data, "touchData", dataText).value_or(TouchData{});
            if (touch.type == GestureType::None) return;
            // "controlData" is optional, and its presence alone selects the overload.
            if (auto control = ReadRecord<RemoteControlData>(data, "controlData", dataText)) {
                controller->RemoteTouchControl(touch, *control);
            } else {
                controller->RemoteTouchControl(touch);
            }
            return;
        }
        case OperateMethodCode::MouseControl: {
            if (!controller || !data.is_object()) return;
            MouseData mouse = ReadRecord<MouseData>(data, "mouseData", dataText).value_or(MouseData{});
            if (mouse.mouseType == MouseType::None) return;
            if (auto control = ReadRecord<RemoteControlData>(data, "controlData", dataText)) {
                controller->RemoteMouseControl(mouse, *control);
            } else {
                controller->RemoteMouseControl(mouse);
            }
            return;
        }
        case OperateMethodCode::CleanScreen:
            if (controller) controller->ClearScreen();
            return;
        case OperateMethodCode::FrozenScreen: {
            auto sender = ReadUserId(data);
            if (!controller || !sender) return;
            CameraViewMode* mode = CameraViewModeHolder::FindViewMode();
            // The request carries no wanted state, so it acts as a toggle. With no view mode and
            // frozen_controller at 7, `frozen` is true and the controller is asked to release; it
            // also gets the sender's id, to judge against the holder.
            const bool frozen = mode ? mode->ScreenFrozen() : controller->frozen_controller != 0;
            controller->FrozenScreen(!frozen, *sender);
            return;
        }
        case OperateMethodCode::Undo:
            if (controller) controller->Undo();
            return;
        case OperateMethodCode::RotateShareImage:
            if (controller) controller->RotateShareImage();
            return;
        case OperateMethodCode::CloseShareImage:
            if (controller) controller->CloseShareImage();
            return;
        case OperateMethodCode::Status: {
            auto requester = ReadUserId(data);
            // A status request without a usable id is still answered, under this member's own id.
            SendAllStatus(requester.value_or(kSelfRequestId));
            return;
        }
        // Unknown method codes are ignored without a log entry.
        default:
            return;
    }
}

}  // namespace kavrin
