#pragma once
// GlobalMessage: the channel control handler of a meeting.
//
// It sends the meeting's requests to the meeting server as numbered RPC
// methods on the room's request topic, applies the server's answers and pushes
// (response topic) to the meeting state, keeps the member list in step with
// the server (member-status topic), obeys the host's device orders (audio and
// camera topics) and guards the meeting with a watchdog: without a channel
// status within `waitingTime` seconds of being enabled or of a connection
// loss, the meeting ends.
//
// Who may order what: audio orders and invitations to share are obeyed only
// when their sender is the meeting's current host; anything else is logged and
// ignored. A member-limit answer ("status" 1) names no member and reaches the
// whole room: it ends the meeting only for a client whose own join has not
// been confirmed yet; members already in the meeting log it and stay.
//
// Answers that concern the meeting state (methods 3 to 7) are applied only
// once the local join is confirmed and the state exists; the channel status
// that the server pushes after the join carries everything missed before.
//
// Requests made while the connection is down are lost; without a transport
// nothing is sent. While it is enabled the handler serves
// MeetingLinks::quitChannel.
//
// Threads: main thread only, except the receive callbacks, which read records
// on the receive thread and queue every change for the main thread, so the
// meeting state changes in arrival order.

#include <cstdint>
#include <string>
#include <vector>

#include "kavrin/core/message_box.h"
#include "kavrin/messaging/mqtt_message_base.h"
#include "kavrin/messaging/mqtt_message_model.h"
#include "platform/engine/component.h"

namespace kavrin {

class GlobalMessage : public MqttMessageBase {
public:
    static GlobalMessage* Instance() { return s_instance.get(); }
    static void ResetStatics();

    // The error name of the watchdog's notice.
    static constexpr const char* kConnectError = "MQTT_CONNECT_ERROR";
    // Logged (followed by the sender id) for an order from someone other than
    // the host.
    static constexpr const char* kNotHostLog = "忽略非主持人的指令：";
    // Logged by a member already in the meeting that receives a member-limit
    // answer.
    static constexpr const char* kLimitIgnoredLog = "忽略人数上限应答：已在会议中";

    // Seconds without a channel status before the meeting ends.
    float waitingTime = 30.0f;

    // Requests (method numbers in RPCMethodCode).
    void JoinChannel(bool isMaster);
    void QuitChannel(const std::vector<uint32_t>& users);
    void GetChannelStatus();
    void SetChannelModel(int32_t model);
    void SetShareMe();
    void SetMaster(uint32_t id);
    void SetVideoEncode(int32_t code);
    // Invites member `id` to share (camera topic).
    void SetUserCamera(uint32_t id);

    void OnConnectChanged(bool connected) override;
    void Subscribe() override;

    bool watchdogArmed() const { return m_watchdog.IsRunning(); }
    // The server has confirmed the local user's join.
    bool joinConfirmed() const { return m_joinConfirmed; }
    // An invitation dialog is open.
    bool showMessagebox() const;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

private:
    void Request(RPCMethodCode method, nlohmann::ordered_json data, const char* logText);
    void ArmWatchdog();
    void CancelWatchdog();
    engine::Routine Watchdog();

    // Main thread, in arrival order.
    void OnResponse(const std::string& text);
    void OnJoinAnswer(const std::string& text, bool memberLimit);
    void OnChannelStatus(const std::string& dataText);
    void OnAudioOrder(uint32_t sender, bool enable, const std::vector<uint32_t>& users);
    void OnInvitation(uint32_t sender);
    bool FromHost(uint32_t sender) const;

    static inline engine::Ref<GlobalMessage> s_instance;

    engine::Coroutine m_watchdog;
    bool m_joinConfirmed = false;
    bool m_showMessagebox = false;
    // The open invitation dialog; a dialog destroyed without an answer counts
    // as closed.
    engine::Ref<MessageBox> m_messageBox;
};

}  // namespace kavrin
