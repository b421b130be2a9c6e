#pragma once
// UserStatus: one member of the meeting as the UI observes it.
//
// Notifying properties raise their name only when the value changes. The
// member-status message of the wire is this record's JSON form (property
// names as below, matched without regard to case on reading).
//
// Thread rule: main thread only.

#include <cstdint>
#include <string>

#include "kavrin/core/meeting_types.h"
#include "kavrin/core/view_model_base.h"

namespace kavrin {

class UserStatus : public ViewModelBase, public IMqttMessage {
public:
    const kavrin::User& User() const { return m_user; }
    void SetUser(const kavrin::User& user) { m_user = user; }
    kavrin::User& MutableUser() { return m_user; }

    bool AudioEnable() const { return m_audioEnable; }
    void SetAudioEnable(bool v) { SetProperty(m_audioEnable, v, "AudioEnable"); }
    bool AudioPermission() const { return m_audioPermission; }
    void SetAudioPermission(bool v) { SetProperty(m_audioPermission, v, "AudioPermission"); }
    bool VideoEnable() const { return m_videoEnable; }
    void SetVideoEnable(bool v) { SetProperty(m_videoEnable, v, "VideoEnable"); }
    bool VideoPermission() const { return m_videoPermission; }
    void SetVideoPermission(bool v) { SetProperty(m_videoPermission, v, "VideoPermission"); }
    // Reads and writes User().platform, without notification.
    int32_t Platform() const { return m_user.platform; }
    void SetPlatform(int32_t v) { m_user.platform = v; }
    // 0 left the RTC channel, 1 offline or reconnecting, 2 online.
    int32_t Status() const { return m_status; }
    void SetStatus(int32_t v) { SetProperty(m_status, v, "Status"); }
    int64_t JoinTime() const { return m_joinTime; }
    void SetJoinTime(int64_t v) { m_joinTime = v; }
    uint32_t SenderId() const { return m_senderId; }
    void SetSenderId(uint32_t v) { m_senderId = v; }
    // Reads and writes User().joinNum.
    int32_t JoinNum() const { return m_user.joinNum; }
    void SetJoinNum(int32_t v) { SetProperty(m_user.joinNum, v, "JoinNum"); }

    uint32_t senderId() const override { return m_senderId; }

    // Copies nick name, phone and platform into `target` without notification,
    // then sets its join number (notifying on change). Flags, status and join
    // time are not copied.
    void CopyTo(UserStatus& target) const;
    // Orders by join time: negative, zero or positive. (The sign is that of
    // the whole difference: no truncation to 32 bits.)
    int CompareTo(const UserStatus& other) const;

    static constexpr auto JsonFields() {
        using namespace kavrin::json;
        return std::make_tuple(
            Property("User", &UserStatus::User, &UserStatus::SetUser),
            Property("AudioEnable", &UserStatus::AudioEnable, &UserStatus::SetAudioEnable),
            Property("AudioPermission", &UserStatus::AudioPermission, &UserStatus::SetAudioPermission),
            Property("VideoEnable", &UserStatus::VideoEnable, &UserStatus::SetVideoEnable),
            Property("VideoPermission", &UserStatus::VideoPermission, &UserStatus::SetVideoPermission),
            Property("Platform", &UserStatus::Platform, &UserStatus::SetPlatform),
            Property("Status", &UserStatus::Status, &UserStatus::SetStatus),
            Property("JoinTime", &UserStatus::JoinTime, &UserStatus::SetJoinTime),
            Property("SenderId", &UserStatus::SenderId, &UserStatus::SetSenderId),
            Property("JoinNum", &UserStatus::JoinNum, &UserStatus::SetJoinNum));
    }

private:
    kavrin::User m_user;
    bool m_audioEnable = false;
    bool m_audioPermission = false;
    bool m_videoEnable = false;
    bool m_videoPermission = false;
    int32_t m_status = 0;
    int64_t m_joinTime = 0;
    uint32_t m_senderId = 0;
};

}  // namespace kavrin
