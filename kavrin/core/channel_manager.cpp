/*
 * Runs a meeting from join to exit: it keeps the member list, applies the mode and sharer in
 * force, and swaps the controller template to match. JoinChannel or StartDemo has to run first,
 * since both go through InitChannel, which creates the channel status that the state queries read.
 * After that UpdateChannelState rebuilds the controller, while Update watches for a new sharer and
 * for the local user being left alone. Camera models load in a coroutine, and a generation counter
 * lets a newer state discard a load still under way. The alone timeout, the last departure and
 * disabling the component all end in Exit.
 */
#include "kavrin/core/channel_manager.h"

#include <algorithm>

#include <fmt/format.h>

#include "kavrin/core/ar_ability.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/native_message_manager.h"
#include "kavrin/core/root.h"
#include "kavrin/core/toast.h"
#include "kavrin/core/utils.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace kavrin {
namespace {

// The constant exists for its initializer, which hands the reset function to the engine's registry
// during static initialization.
const bool kRegistered = engine::Statics::Register("kavrin.ChannelManager", [] {
    ChannelManager::ResetStatics();
    MeetingLinks::Reset();
    ARAbility::Reset();
});

}  // namespace

void ChannelManager::ResetStatics() {
    PlayModel = kavrin::PlayModel::Demo;
    Me = User{};
    Channel = kavrin::Channel{};
    IsExit = false;
    s_instance.reset();
}

bool ChannelManager::IsMaster() const {
    return m_channelStatus && m_channelStatus->MasterId() == Me.id;
}

bool ChannelManager::IsSharer() const {
    return m_channelStatus && m_channelStatus->ShareId() == Me.id;
}

uint32_t ChannelManager::CurrentShareId() const {
    if (PlayModel == kavrin::PlayModel::Demo) return Me.id;
    return m_channelStatus ? m_channelStatus->ShareId() : 0;
}

UserStatus* ChannelManager::CurrentSharer() const { return FindUser(CurrentShareId()); }

// Linear search by id, null when nobody matches. The list holds unique_ptrs, so a returned pointer
// survives later joins that reallocate the vector, but not RemoveUser for that id.
UserStatus* ChannelManager::FindUser(uint32_t id) const {
    for (const auto& s : m_userStatuses) {
        if (s->User().id == id) return s.get();
    }
    return nullptr;
}

void ChannelManager::Awake() {
    s_instance = engine::Ref<ChannelManager>(this);
    // Starts the alone clock, so a meeting that nobody else joins is timed from here.
    m_time = engine::Time::realtimeSinceStartup();
    // The handler captures a raw this, so the id is kept for Exit and OnDestroy to unsubscribe
    // before the component is gone.
    std::string id = EventBus::subscribe("MasterChanged", [this](const std::any&) { OnMasterChanged(); });
    m_eventSub[id] = "MasterChanged";
}

void ChannelManager::StartDemo() {
    InitChannel();
    m_channelStatus->SetChannelMode(0);
    UpdateChannelState(0, Me.id);
    m_isInited = true;
}

void ChannelManager::JoinChannel() {
    if (MeetingLinks::createRtc) {
        m_agoraClient = MeetingLinks::createRtc();
    } else {
        engine::Debug::LogWarning("No RTC engine in this build: the meeting runs without media");
    }
    // The RTC client is created before this call because InitChannel publishes UserJoin, and
    // subscribers may already ask for agoraClient. Join comes after it, once the local member is
    // in the list.
    InitChannel();
    if (m_agoraClient) m_agoraClient->Join(Channel.token, Channel.code, Me.id);
    m_isInited = true;
}

void ChannelManager::InitChannel() {
    m_channelStatus = std::make_unique<kavrin::ChannelStatus>();
    m_channelStatus->ResourceManager = std::make_shared<kavrin::ResourceManager>();
    m_channelStatus->ResourceManager->SetOwner(this);
    auto me = std::make_unique<UserStatus>();
    me->SetUser(Me);
    me->SetJoinNum(0);
    me->SetPlatform(0);  // this client is never the iOS one
    UpdateUserState(std::move(me));
}

void ChannelManager::UpdateUserState(std::unique_ptr<UserStatus> status) {
    UserStatus* added = nullptr;
    {
        // The lock covers the lookup and the insert but not the publish below: the mutex is not
        // recursive, so a UserJoin subscriber that called back into this method would otherwise
        // deadlock.
        std::lock_guard lock(s_locker);
        if (UserStatus* found = FindUser(status->User().id)) {
            status->CopyTo(*found);
            return;
        }
        // Taken before the move. Moving the unique_ptr leaves the object where it is, so the
        // pointer stays good for m_myStatus and the event.
        added = status.get();
        m_userStatuses.push_back(std::move(status));
        if (added->User().id == Me.id) m_myStatus = added;
    }
    EventBus::publish("UserJoin", added);
}

void ChannelManager::RemoveUser(uint32_t id) {
    auto it = std::find_if(m_userStatuses.begin(), m_userStatuses.end(),
                           [id](const auto& s) { return s->User().id == id; });
    if (it == m_userStatuses.end()) {
        engine::Debug::LogError("存在幽灵用户: " + std::to_string(id));
        return;
    }
    // Ownership moves to a local so that UserQuit subscribers and the toast text can still read
    // the member, while the list already excludes it.
    std::unique_ptr<UserStatus> removed = std::move(*it);
    m_userStatuses.erase(it);
    if (removed.get() == m_myStatus) m_myStatus = nullptr;
    EventBus::publish("UserQuit", removed.get());
    engine::Ref<ChannelManager> self(this);
    Toast::Show(Root::TopCanvas(), removed->User().nickName + "离开会议",
                [self] {
                    // Runs when the toast ends. The Ref guards against the component having gone
                    // by then, and the size is checked again because someone may have joined
                    // during those 1.5 seconds.
                    if (self && self->m_userStatuses.size() <= 1) self->Exit();
                },
                1.5f);
}

void ChannelManager::UpdateChannelState(int32_t model, uint32_t shareId) {
    ++m_loadGeneration;  // a camera-model load still pending is abandoned
    // m_model starts at 2147483647, so the first real mode, even 0 with sharer 0, differs and is
    // applied.
    if (model == m_model && shareId == m_shareId) return;
    // Both fields are stored before the setters publish, so a subscriber that calls back with the
    // same state returns at the check above. The channel status must also hold the new sharer
    // before ChangeARModel, which tests CurrentShareId.
    m_shareId = shareId;
    m_model = model;
    if (m_channelStatus) {
        m_channelStatus->SetChannelMode(model);
        m_channelStatus->SetShareId(shareId);
    }

    engine::DestroyImmediate(m_controllerRoot.get());
    m_controllerRoot.reset();
    engine::Transform* t = transform();
    // Counts down because each immediate destroy shortens the child list; counting up would skip
    // children.
    for (int i = t->childCount() - 1; i >= 0; --i) engine::DestroyImmediate(t->GetChild(i)->gameObject());

    if (model != 0) {
        Utils::SetToLandscape();
    } else {
        Utils::SetToPortrait();
    }

    if (shareId == Me.id) {
        if (model == 0) {
            // ChangeARModel flips this flag first, so setting it to true makes a new sharer start
            // with the plain camera, not AR.
            m_useAR = true;
            ChangeARModel();
        }
    } else if (model == 0) {
        auto viewer = engine::Resources::Load("prefabs/Viewer");
        if (viewer) {
            m_controllerRoot = engine::Ref<engine::GameObject>(engine::Instantiate(viewer, t));
        } else {
            engine::Debug::LogWarning("No template prefabs/Viewer: no viewer is placed");
        }
    }
    engine::Debug::Log(fmt::format("切换模式 - {0}, 分享者 - {1}", model, shareId));
}

void ChannelManager::ChangeARModel() {
    if (CurrentShareId() != Me.id) return;
    engine::DestroyImmediate(m_controllerRoot.get());
    m_controllerRoot.reset();
    m_useAR = !m_useAR;
    std::string path;
    if (m_useAR) {
        path = (ARAbility::AREngineType() & HuaweiAR) ? "prefabs/HuaWeiARModel" : "prefabs/ARModel";
    } else {
        path = engine::Application::isEditor() ? "prefabs/WebCameraModel" : "prefabs/NatDeviceCameraModel";
    }
    ++m_loadGeneration;
    StartCoroutine(LoadCameraModel(path, m_loadGeneration));
}

// The path is taken by value because the coroutine outlives the caller's local string across the
// co_await. For generation, a load started with 2 finds the counter at 3 after another state
// change and places nothing.
engine::Routine ChannelManager::LoadCameraModel(std::string path, uint64_t generation) {
    engine::TemplatePtr t = co_await engine::Resources::LoadAsync(path);
    if (generation != m_loadGeneration) co_return;  // a later state took over
    if (!t) {
        engine::Debug::LogWarning("No template " + path + ": no camera model is placed");
        co_return;
    }
    m_controllerRoot = engine::Ref<engine::GameObject>(engine::Instantiate(t, transform()));
    // The flag still describes the model just placed, since flipping it also raises the
    // generation, which would have ended this load above.
    EventBus::publish("CameraChanged", m_useAR);
}

void ChannelManager::Update() {
    double now = engine::Time::realtimeSinceStartup();
    if (m_isInited && CurrentShareId() != m_preShareId) {
        m_preShareId = CurrentShareId();
        if (PlayModel == kavrin::PlayModel::Meeting) {
            if (UserStatus* sharer = FindUser(m_preShareId)) {
                std::string who = m_preShareId == Me.id ? "你" : sharer->User().nickName;
                ShowBanner("当前正在分享" + who + "的画面");
            }
        }
    }
    // While others are present the clock is pushed forward every frame, so waitingTime counts from
    // the last frame with company: last company at 100 s means leaving on the first frame past 130
    // s.
    if (m_userStatuses.size() > 1) {
        m_time = now;
    } else if (PlayModel == kavrin::PlayModel::Meeting && !IsExit && now - m_time > waitingTime) {
        NativeMessageManager::Instance()->Toast("退出会议:无成员参与");
        Exit();
    }
}

void ChannelManager::OnMasterChanged() {
    if (!m_channelStatus) return;
    UserStatus* master = FindUser(m_channelStatus->MasterId());
    if (!master || master->User().nickName.empty()) return;
    engine::Debug::Log(fmt::format("当前主持人变化：id - {0}, name - {1}", master->User().id,
                                   master->User().nickName));
    ShowBanner(master->User().id == Me.id ? "你已成为主持人"
                                          : master->User().nickName + "已成为主持人");
}

void ChannelManager::ShowBanner(const std::string& text) { LogMessageMananger::ShowMessage(text); }

void ChannelManager::Exit() {
    // Leaving twice would send a second quit request; the meeting is left once.
    if (IsExit) return;
    // Set before any teardown, so that a nested or later call, such as OnDisable during shutdown,
    // returns at once.
    IsExit = true;
    if (PlayModel == kavrin::PlayModel::Meeting) {
        // The quit request goes out before stopTransport below. The demo skips this whole block.
        if (MeetingLinks::quitChannel) MeetingLinks::quitChannel({Me.id});
        if (m_agoraClient) {
            m_agoraClient->LeaveAndDestroy();
            m_agoraClient.reset();
        }
        if (MeetingLinks::stopTransport) MeetingLinks::stopTransport();
    }
    for (const auto& [id, name] : m_eventSub) EventBus::unSubscribe(name, id);
    m_eventSub.clear();
    engine::Application::Quit(0);
}

void ChannelManager::OnDisable() { Exit(); }

void ChannelManager::OnDestroy() {
    // Finds an empty map after a full Exit, but still matters when Exit returned early because
    // IsExit was already set.
    for (const auto& [id, name] : m_eventSub) EventBus::unSubscribe(name, id);
    m_eventSub.clear();
    // Clears the static only if it still points here, so destroying an older manager does not
    // unset a newer one.
    if (s_instance.get() == this) s_instance.reset();
}

}  // namespace kavrin
