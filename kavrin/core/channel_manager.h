#pragma once
// ChannelManager: the single owner of the meeting.
//
// Who the local user is (Me), which room this is (Channel), who is in it
// (UserStatuses), and which mode, sharer and host are in force
// (GetChannelStatus). It places the controller template for the local role:
// the sharer's camera model or the viewer. The identity fields are static so
// the host bridge can fill them before the meeting starts.
//
// Events it raises on the event bus: "UserJoin" and "UserQuit" (with the
// member's UserStatus*, valid during the call), "CameraChanged" (bool: the AR
// camera model was placed); ChannelStatus raises the mode, sharer and host
// events.
//
// Thread rule: main thread only. Message handlers queue their work on the
// main-thread action queue before calling here.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kavrin/core/channel_status.h"
#include "kavrin/core/meeting_links.h"
#include "kavrin/core/meeting_types.h"
#include "kavrin/core/user_status.h"
#include "platform/engine/component.h"

namespace kavrin {

class ChannelManager : public engine::Component {
public:
    static ChannelManager* Instance() { return s_instance.get(); }

    static inline kavrin::PlayModel PlayModel = kavrin::PlayModel::Demo;
    static inline User Me;
    static inline kavrin::Channel Channel;
    static inline bool IsExit = false;
    static void ResetStatics();

    // Derived state.
    bool IsMaster() const;
    bool IsSharer() const;
    uint32_t CurrentShareId() const;
    UserStatus* CurrentSharer() const;
    const std::vector<std::unique_ptr<UserStatus>>& UserStatuses() const { return m_userStatuses; }
    UserStatus* MyStatus() const { return m_myStatus; }
    UserStatus* FindUser(uint32_t id) const;
    kavrin::ChannelStatus* GetChannelStatus() const { return m_channelStatus.get(); }
    MeetingRtc* agoraClient() const { return m_agoraClient.get(); }
    bool isInited() const { return m_isInited; }
    bool useAR() const { return m_useAR; }
    engine::GameObject* controllerRoot() const { return m_controllerRoot.get(); }

    // The local demonstration: the local user alone, sharing in camera mode.
    void StartDemo();
    // The server confirmed the local user's join: start the media side.
    void JoinChannel();
    void InitChannel();
    void UpdateChannelState(int32_t model, uint32_t shareId);
    void ChangeARModel();
    // Takes ownership of a new member, or copies identity fields into a
    // known one (by id).
    void UpdateUserState(std::unique_ptr<UserStatus> status);
    void RemoveUser(uint32_t id);
    // Leaves the meeting and closes the app's engine activity (the process
    // ends with code 0 once the frame is over).
    void Exit();

    // Seconds of being alone before the meeting ends.
    float waitingTime = 30.0f;

protected:
    void Awake() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    engine::Routine LoadCameraModel(std::string path, uint64_t generation);
    void OnMasterChanged();
    void ShowBanner(const std::string& text);

    static inline engine::Ref<ChannelManager> s_instance;
    static inline std::mutex s_locker;

    std::unique_ptr<MeetingRtc> m_agoraClient;
    std::vector<std::unique_ptr<UserStatus>> m_userStatuses;
    std::unique_ptr<kavrin::ChannelStatus> m_channelStatus;
    UserStatus* m_myStatus = nullptr;
    std::map<std::string, std::string> m_eventSub;  // subscription id -> event name
    engine::Ref<engine::GameObject> m_controllerRoot;
    uint32_t m_preShareId = 0;
    uint32_t m_shareId = 0;
    int32_t m_model = 2147483647;
    bool m_useAR = false;
    double m_time = 0;
    bool m_isInited = false;
    uint64_t m_loadGeneration = 0;
};

}  // namespace kavrin
