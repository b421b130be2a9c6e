#pragma once
// ViewerControllerMessage: a viewer's side of the operate channel.
//
// It sends the viewer's requests to the sharer on the operate request topic
// and mirrors the sharer's status (method 10 on the response topic) into the
// share view state of the camera-mode window: for each key present in "data",
// in the order "isAREnable", "isARSupport", "isFindARPlane", "screenFrozenId",
// "screenFrozen", "isPictureSharing", "sharePause", the state's setter is
// called (its toasts and resets follow); other methods and absent keys change
// nothing. A status request goes out whenever it subscribes, on every
// reconnect and when the app returns to the foreground, so a viewer that
// joins late or was away gets the full state. A status that arrives before
// the camera-mode window has its state (the answer can beat the window's
// opening) is kept, later keys over earlier ones, and applied once the state
// is there.
//
// Threads: messages arrive on the transport's receive thread and are handed
// to the main thread, where they are parsed and applied.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kavrin/messaging/mqtt_message_base.h"
#include "kavrin/share/operate_types.h"

namespace kavrin {

class ViewerControllerMessage : public MqttMessageBase {
public:
    // {"method": operate, "data": this user's id}.
    void RemoteOperateMessage(OperateMethodCode operate);
    // {"method": 2, "data": {"requestId", "touchData", "controlData"}};
    // `controlData` null for none. The records are sent with exactly the keys
    // they hold.
    void RemoteTouchControl(const nlohmann::ordered_json& touchData, const nlohmann::ordered_json& controlData);
    // The same with method 1 and "mouseData".
    void RemoteMouseControl(const nlohmann::ordered_json& mouseData, const nlohmann::ordered_json& controlData);

    void RemoteClean() { RemoteOperateMessage(OperateMethodCode::CleanScreen); }
    void RemoteUndo() { RemoteOperateMessage(OperateMethodCode::Undo); }
    void RemoteFrozenScreen() { RemoteOperateMessage(OperateMethodCode::FrozenScreen); }
    void RemoteRotateShareImage() { RemoteOperateMessage(OperateMethodCode::RotateShareImage); }
    void RemoteCloseShareImage() { RemoteOperateMessage(OperateMethodCode::CloseShareImage); }
    void GetStatus() { RemoteOperateMessage(OperateMethodCode::Status); }

    void Subscribe() override;
    void OnConnectChanged(bool connected) override;

    // Applies one status text (main thread).
    void HandleStatus(const std::string& text);

protected:
    void OnApplicationPause(bool paused) override;

private:
    // {"method": method, "data": {"requestId", inputKey: input, "controlData"}}.
    void SendInput(OperateMethodCode method, const char* inputKey, const nlohmann::ordered_json& input,
                   const nlohmann::ordered_json& controlData);

    void Send(const nlohmann::ordered_json& message);
    engine::Routine ApplyWhenTheViewStateIsThere();

    std::optional<nlohmann::ordered_json> m_pendingStatus;  // "data" of a status not yet applied
    engine::Coroutine m_pendingRoutine;
};

}  // namespace kavrin
