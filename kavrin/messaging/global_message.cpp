/*
 * Carries the meeting's control traffic between the MQTT topics of the current channel and the
 * state held by ChannelManager. Requests go out without waiting; their effect comes back later on
 * the response topic, where OnResponse sorts answers by method number. The receive callbacks
 * filter messages and post work to the main thread, where the meeting state is changed. Answers
 * about mode, sharer, host and encoding are ignored until a channel status object exists. A
 * watchdog coroutine, armed on enable and on connection loss, ends the meeting unless a connection
 * or a status answer cancels it.
 */
#include "kavrin/messaging/global_message.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/meeting_links.h"
#include "kavrin/core/native_message_manager.h"
#include "kavrin/core/root.h"
#include "kavrin/core/user_status.h"
#include "kavrin/messaging/channel_status_message.h"
#include "kavrin/messaging/device_control_messages.h"
#include "kavrin/messaging/message_limits.h"
#include "kavrin/messaging/messaging_links.h"
#include "platform/engine/debug.h"
#include "platform/engine/statics.h"

namespace kavrin {
namespace {

const bool kRegistered = engine::Statics::Register("kavrin.GlobalMessage", [] { GlobalMessage::ResetStatics(); });

// An answer or push of the meeting server, in any layout; numbers may also
// come as decimal texts.
struct RpcAnswer {
    uint32_t method = 0;
    std::optional<int32_t> status;
    // Kept as raw JSON text because its shape depends on the method: an object for a join, a list
    // of ids for a quit, a bare number for a share change. It is read in a second step once the
    // method is known.
    std::optional<json::JsonText> data;
    KAVRIN_JSON_FIELDS(RpcAnswer, method, status, data)
};

struct JoinAnswerData {
    uint32_t id = 0;
    int32_t joinNum = 0;
    KAVRIN_JSON_FIELDS(JoinAnswerData, id, joinNum)
};

struct ModeAnswerData {
    int32_t channelModel = 0;
    uint32_t shareId = 0;
    KAVRIN_JSON_FIELDS(ModeAnswerData, channelModel, shareId)
};

constexpr const char* kMemberLimit = "会议人数已达上限";

void LogBadAnswer(uint32_t method, const std::string& error) {
    engine::Debug::LogError("RPC应答读取错误：method " + std::to_string(method) + ": " + error);
}

void HostToast(const std::string& text) {
    if (NativeMessageManager* bridge = NativeMessageManager::Instance()) bridge->Toast(text);
}

}  // namespace

void GlobalMessage::ResetStatics() { s_instance.reset(); }

void GlobalMessage::Awake() { s_instance = engine::Ref<GlobalMessage>(this); }

void GlobalMessage::OnEnable() {
    MqttMessageBase::OnEnable();
    if (!enabled()) return;  // no transport
    ArmWatchdog();
    MeetingLinks::quitChannel = [self = engine::Ref<GlobalMessage>(this)](const std::vector<uint32_t>& users) {
        if (self && self->isActiveAndEnabled()) self->QuitChannel(users);
    };
}

void GlobalMessage::OnDisable() {
    MqttMessageBase::OnDisable();
    CancelWatchdog();
    MeetingLinks::quitChannel = nullptr;
}

void GlobalMessage::OnDestroy() {
    // Clears the reference only if it still points here; Awake of a newer handler may have
    // replaced it, and that one must stay reachable.
    if (s_instance.get() == this) s_instance.reset();
}

void GlobalMessage::OnApplicationPause(bool paused) {
    MqttMessageBase::OnApplicationPause(paused);
    // The response callback throws answers away while the gate is marked as paused, so a full
    // status is requested on resume to catch up.
    if (!paused) GetChannelStatus();
}

// ---- requests -----------------------------------------------------------------

void GlobalMessage::Request(RPCMethodCode method, nlohmann::ordered_json data, const char* logText) {
    std::string text = MqttMessageModel(method, std::move(data)).ToJson();
    engine::Debug::Log(logText + text);
    if (MqttManager* manager = mqtt()) {
        manager->Send(Config::rpc_request_topic() + ChannelManager::Channel.code, text);
    }
}

void GlobalMessage::JoinChannel(bool isMaster) {
    const User& me = ChannelManager::Me;
    nlohmann::ordered_json data;
    data["id"] = me.id;
    data["nickName"] = me.nickName;
    data["platform"] = me.platform;
    data["isMaster"] = isMaster;
    Request(RPCMethodCode::JoinChannel, std::move(data), "加入频道：");
}

void GlobalMessage::QuitChannel(const std::vector<uint32_t>& users) {
    // The ids travel as a bare JSON list, for example [7,9]; leaving is the same request with the
    // user's own id in it.
    Request(RPCMethodCode::QuitChannel, nlohmann::ordered_json(users), "移除/退出频道：");
}

void GlobalMessage::GetChannelStatus() {
    Request(RPCMethodCode::ChannelStatus, ChannelManager::Me.id, "请求频道状态数据：");
}

void GlobalMessage::SetChannelModel(int32_t model) {
    nlohmann::ordered_json data;
    data["channelModel"] = model;
    data["shareId"] = ChannelManager::Me.id;
    Request(RPCMethodCode::ChannelModelChange, std::move(data), "更改频道模式：");
}

void GlobalMessage::SetShareMe() { Request(RPCMethodCode::ShareChange, ChannelManager::Me.id, "更改分享者："); }

void GlobalMessage::SetMaster(uint32_t id) { Request(RPCMethodCode::MasterChange, id, "设置主持人："); }

void GlobalMessage::SetVideoEncode(int32_t code) { Request(RPCMethodCode::VideoEncode, code, "设置视频编码："); }

void GlobalMessage::SetUserCamera(uint32_t id) {
    // Goes straight to the members on the camera topic instead of the RPC topic. Each receiver
    // compares User with its own id and SenderId with the host it knows, so both must be filled
    // in.
    CameraControlMessage message;
    message.SenderId = ChannelManager::Me.id;
    message.User = id;
    if (MqttManager* manager = mqtt()) {
        manager->Send(Config::CameraControlTopic() + ChannelManager::Channel.code, JsonHelper::ToJson(message));
    }
}

// ---- connection and watchdog ----------------------------------------------------

void GlobalMessage::OnConnectChanged(bool connected) {
    MqttMessageBase::OnConnectChanged(connected);
    if (connected) {
        GetChannelStatus();
        CancelWatchdog();
    } else {
        ArmWatchdog();
    }
}

void GlobalMessage::ArmWatchdog() {
    // A running countdown is not restarted, so repeated loss reports cannot postpone the end: with
    // 30 seconds, losses at 0 and 20 still end the meeting at 30.
    if (m_watchdog.IsRunning()) return;
    m_watchdog = StartCoroutine(Watchdog());
}

void GlobalMessage::CancelWatchdog() {
    if (m_watchdog) StopCoroutine(m_watchdog);
    m_watchdog = {};
}

engine::Routine GlobalMessage::Watchdog() {
    co_await engine::WaitForSecondsRealtime{waitingTime};
    // A meeting already being left has nothing more to guard.
    if (ChannelManager::IsExit) co_return;
    HostToast(std::string("连接错误:") + kConnectError);
    if (ChannelManager* manager = ChannelManager::Instance()) manager->Exit();
}

// ---- receiving -----------------------------------------------------------------

void GlobalMessage::Subscribe() {
    const std::string& code = ChannelManager::Channel.code;
    // The callbacks capture the shared gate instead of this, so the receive thread does not touch
    // the handler itself; PostToMain passes the handler to the queued function on the main thread.
    const std::shared_ptr<ReceiveGate>& g = gate();

    Add(Config::UserStatusTopic() + code, [g](const std::string& text) {
        auto status = JsonHelper::FromJson<UserStatus>(text, limits::kUserStatus);
        if (!status) {
            engine::Debug::LogError("用户状态序列化错误：" + status.error());
            return;
        }
        // The broker also sends a client its own publications on topics it subscribes to; the
        // local status must not be overwritten by its echo.
        if (status->SenderId() == ChannelManager::Me.id) return;
        auto received = std::make_shared<UserStatus>(std::move(*status));
        PostToMain<GlobalMessage>(g, [received](GlobalMessage&) {
            if (ChannelManager* manager = ChannelManager::Instance()) {
                manager->UpdateUserState(std::make_unique<UserStatus>(std::move(*received)));
            }
        });
    });

    Add(Config::AuidoControlTopic() + code, [g](const std::string& text) {
        auto order = JsonHelper::FromJson<AudioControlMessage>(text, limits::kDeviceControl);
        if (!order) {
            engine::Debug::LogError("设置用户音频错误：" + order.error());
            return;
        }
        if (order->SenderId == ChannelManager::Me.id) return;
        // Whether the sender is the host is decided later in OnAudioOrder, since that needs the
        // meeting state, which belongs to the main thread.
        PostToMain<GlobalMessage>(g, [order = std::move(*order)](GlobalMessage& self) {
            self.OnAudioOrder(order.SenderId, order.AudioEnable, order.Users);
        });
    });

    Add(Config::CameraControlTopic() + code, [g](const std::string& text) {
        auto invitation = JsonHelper::FromJson<CameraControlMessage>(text, limits::kDeviceControl);
        if (!invitation) {
            engine::Debug::LogError("邀请用户开启摄像头序列化错误：" + invitation.error());
            return;
        }
        if (invitation->SenderId == ChannelManager::Me.id || invitation->User != ChannelManager::Me.id) return;
        uint32_t sender = invitation->SenderId;
        PostToMain<GlobalMessage>(g, [sender](GlobalMessage& self) { self.OnInvitation(sender); });
    });

    // A readable answer changes nothing; the topic is read only to log malformed ones.
    Add(Config::CameraControlCallbackTopic() + code, [](const std::string& text) {
        auto answer = JsonHelper::FromJson<CameraControlCallbackMessage>(text, limits::kDeviceControl);
        if (!answer) engine::Debug::LogError("邀请用户开启摄像头回复序列化错误：" + answer.error());
    });

    Add(Config::rpc_response_topic() + code, [g](const std::string& text) {
        if (g->isAppPasue) return;
        PostToMain<GlobalMessage>(g, [text](GlobalMessage& self) { self.OnResponse(text); });
    });
}

// The checks are ordered by what each method needs. A join is handled before any state is
// required, a quit needs only the manager, and the remaining methods need the channel status
// object too.
void GlobalMessage::OnResponse(const std::string& text) {
    auto answer = JsonHelper::FromJson<RpcAnswer>(text, limits::kRpcAnswer);
    if (!answer) {
        LogBadAnswer(0, answer.error());
        return;
    }
    const uint32_t method = answer->method;
    if (method == static_cast<uint32_t>(RPCMethodCode::JoinChannel)) {
        // A missing status is an empty optional, which never equals 1, so it does not count as the
        // member limit. Missing data becomes an empty string, which OnJoinAnswer logs as an error.
        OnJoinAnswer(answer->data ? answer->data->text : std::string(), answer->status == 1);
        return;
    }
    // Placed before the checks below, so a status answer stops the countdown even when it has no
    // data or arrives before the join is confirmed.
    if (method == static_cast<uint32_t>(RPCMethodCode::ChannelStatus)) CancelWatchdog();

    ChannelManager* manager = ChannelManager::Instance();
    // OnChannelStatus relies on this check and on the status check below: it uses both pointers
    // without testing them again.
    if (!manager || !answer->data) return;
    const std::string& data = answer->data->text;

    if (method == static_cast<uint32_t>(RPCMethodCode::QuitChannel)) {
        auto ids = JsonHelper::FromJson<std::vector<uint32_t>>(data, limits::kRpcAnswer);
        if (!ids) return LogBadAnswer(method, ids.error());
        for (uint32_t id : *ids) {
            // The local user's own removal shows through the channel status.
            if (id != ChannelManager::Me.id) manager->RemoveUser(id);
        }
        return;
    }

    ChannelStatus* status = manager->GetChannelStatus();
    if (!status) return;  // the local join is not confirmed yet
    switch (static_cast<RPCMethodCode>(method)) {
        case RPCMethodCode::ChannelStatus:
            OnChannelStatus(data);
            break;
        case RPCMethodCode::ChannelModelChange: {
            auto mode = JsonHelper::FromJson<ModeAnswerData>(data, limits::kRpcAnswer);
            if (!mode) return LogBadAnswer(method, mode.error());
            manager->UpdateChannelState(mode->channelModel, mode->shareId);
            break;
        }
        case RPCMethodCode::ShareChange: {
            auto id = JsonHelper::FromJson<uint32_t>(data, limits::kRpcAnswer);
            if (!id) return LogBadAnswer(method, id.error());
            manager->UpdateChannelState(status->ChannelMode(), *id);
            break;
        }
        case RPCMethodCode::MasterChange: {
            auto id = JsonHelper::FromJson<uint32_t>(data, limits::kRpcAnswer);
            if (!id) return LogBadAnswer(method, id.error());
            status->SetMasterId(*id);
            break;
        }
        case RPCMethodCode::VideoEncode: {
            auto code = JsonHelper::FromJson<int32_t>(data, limits::kRpcAnswer);
            if (!code) return LogBadAnswer(method, code.error());
            status->SetVideoEncode(*code);
            break;
        }
        default:
            break;
    }
}

void GlobalMessage::OnJoinAnswer(const std::string& dataText, bool memberLimit) {
    if (memberLimit) {
        // The answer names no member and reaches the whole room.
        if (m_joinConfirmed) {
            engine::Debug::Log(kLimitIgnoredLog);
            return;
        }
        // Leaving happens in the callback of the error notice. By then this handler may be gone,
        // so the Ref guards the watchdog call, while Exit goes through the manager either way.
        // Cancelling first keeps the watchdog from ending the meeting a second time.
        LogMessageMananger::ShowError(kMemberLimit, [self = engine::Ref<GlobalMessage>(this)] {
            HostToast(kMemberLimit);
            if (self) self->CancelWatchdog();
            if (ChannelManager* manager = ChannelManager::Instance()) manager->Exit();
        });
        return;
    }
    if (dataText.empty()) {
        engine::Debug::LogError(std::string("加入频道序列化错误：") + "no data");
        return;
    }
    auto join = JsonHelper::FromJson<JoinAnswerData>(dataText, limits::kRpcAnswer);
    if (!join) {
        engine::Debug::LogError("加入频道序列化错误：" + join.error());
        return;
    }
    if (join->id != ChannelManager::Me.id) return;  // another member; the next status adds it
    ChannelManager* manager = ChannelManager::Instance();
    if (!manager) return;
    // The media side starts once; a repeated answer only updates the number.
    if (!m_joinConfirmed) {
        m_joinConfirmed = true;
        manager->JoinChannel();
    }
    if (UserStatus* me = manager->MyStatus()) me->SetJoinNum(join->joinNum);
}

// Brings the local state in line with a full or partial status; absent fields leave the present
// values alone. The member list comes first, because the local user missing from it ends the
// meeting and leaves nothing to update.
void GlobalMessage::OnChannelStatus(const std::string& dataText) {
    ChannelManager* manager = ChannelManager::Instance();
    ChannelStatus* status = manager->GetChannelStatus();
    auto answer = ChannelStatusMessage::Read(dataText);
    if (!answer) return LogBadAnswer(static_cast<uint32_t>(RPCMethodCode::ChannelStatus), answer.error());

    if (answer->user) {
        // Starts with every known id and strikes out those the server lists; what remains has
        // left. With members 1, 2, 3 and a list of 1, 3, 4, ids 1 and 3 are struck, 4 is added and
        // 2 is removed. An empty list strikes nobody, so everyone counts as gone, the local user
        // included, whereas an absent list skips this step.
        std::vector<uint32_t> gone;
        for (const auto& member : manager->UserStatuses()) gone.push_back(member->User().id);
        for (const User& listed : *answer->user) {
            auto known = std::find(gone.begin(), gone.end(), listed.id);
            if (known != gone.end()) {
                gone.erase(known);
                continue;
            }
            if (manager->FindUser(listed.id)) continue;  // listed twice
            auto member = std::make_unique<UserStatus>();
            User user;
            user.id = listed.id;
            user.nickName = listed.nickName;
            user.platform = listed.platform;
            user.joinNum = listed.joinNum;
            member->SetUser(user);
            member->SetStatus(2);
            manager->UpdateUserState(std::move(member));
        }
        bool removedMe = false;
        for (uint32_t id : gone) {
            if (id == ChannelManager::Me.id) {
                removedMe = true;
            } else {
                manager->RemoveUser(id);
            }
        }
        if (removedMe && !ChannelManager::IsExit) {
            HostToast("你已被移除会议");
            manager->Exit();
            return;
        }
    }

    // Starts from the current values, so an answer with only one of the two fields keeps the
    // other.
    int32_t mode = status->ChannelMode();
    uint32_t shareId = status->ShareId();
    if (answer->channelModel) mode = *answer->channelModel;
    if (answer->shareId) shareId = *answer->shareId;
    if (answer->masterId) status->SetMasterId(*answer->masterId);
    if (answer->videoEncode) status->SetVideoEncode(*answer->videoEncode);
    if (answer->resources && MessagingLinks::mergeResources) MessagingLinks::mergeResources(answer->resources->text);
    if (answer->whiteBoardId) ChannelManager::Channel.whiteBoradCode = *answer->whiteBoardId;

    // The other fields are already applied here; only the mode and sharer update is skipped. With
    // mode 1 and sharer 5, an answer naming just sharer 8 passes, while one naming sharer 5
    // returns.
    if (mode == status->ChannelMode() && shareId == status->ShareId()) return;
    status->SetShareId(shareId);
    status->SetChannelMode(mode);
    manager->UpdateChannelState(mode, shareId);
}

// ---- device control ---------------------------------------------------------------

bool GlobalMessage::FromHost(uint32_t sender) const {
    ChannelManager* manager = ChannelManager::Instance();
    ChannelStatus* status = manager ? manager->GetChannelStatus() : nullptr;
    // No host known yet (0): nobody may give orders.
    return status && status->MasterId() != 0 && status->MasterId() == sender;
}

void GlobalMessage::OnAudioOrder(uint32_t sender, bool enable, const std::vector<uint32_t>& users) {
    // Tested before the host check, so an order that does not name the local user is dropped
    // without a log line, whoever sent it.
    if (std::find(users.begin(), users.end(), ChannelManager::Me.id) == users.end()) return;
    if (!FromHost(sender)) {
        engine::Debug::Log(kNotHostLog + std::to_string(sender));
        return;
    }
    if (MessagingLinks::enableLocalAudio) MessagingLinks::enableLocalAudio(enable);
    LogMessageMananger::ShowMessage(enable ? "你已被解除禁言" : "你已被主持人禁言");
}

// The flag alone would stay set after a dialog is destroyed without an answer; the Ref is then
// empty, and the next invitation gets through.
bool GlobalMessage::showMessagebox() const { return m_showMessagebox && m_messageBox; }

void GlobalMessage::OnInvitation(uint32_t sender) {
    if (!FromHost(sender)) {
        engine::Debug::Log(kNotHostLog + std::to_string(sender));
        return;
    }
    if (showMessagebox()) return;  // one dialog at a time; this one is dropped
    m_showMessagebox = true;
    engine::Ref<GlobalMessage> self(this);
    m_messageBox = engine::Ref<MessageBox>(MessageBox::Show(
        Root::TopCanvas(), "主持人邀请你开启画面分享",
        [self](bool confirmed) {
            // The dialog may be answered after the handler is gone. Confirming asks the server to
            // make the local user the sharer; declining sends nothing.
            if (!self) return;
            if (confirmed) self->SetShareMe();
            self->m_showMessagebox = false;
        },
        "开启"));
}

}  // namespace kavrin
