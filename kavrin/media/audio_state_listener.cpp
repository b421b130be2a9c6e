/*
 * Ties a member's status object to an icon and a button. AddListener stores the member, Bind and
 * Unbind attach and detach the property handler as the component is enabled and disabled, and
 * Refresh redraws the icon from the current status. The methods reach the member through user(),
 * which checks that the meeting still holds that very object.
 */
#include "kavrin/media/audio_state_listener.h"

#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/media/agora_client.h"
#include "kavrin/messaging/device_control_messages.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"

namespace kavrin {

void AudioStateListener::Awake() {
    image = engine::Ref<engine::Image>(gameObject()->GetComponent<engine::Image>());
    button = engine::Ref<engine::Button>(gameObject()->GetComponent<engine::Button>());
    audioOpen = engine::Resources::LoadAsset<engine::Sprite>("UI/audioOpen");
    audioClose = engine::Resources::LoadAsset<engine::Sprite>("UI/audioClose");
    channelManager = engine::Ref<ChannelManager>(ChannelManager::Instance());
    Refresh();
}

void AudioStateListener::OnEnable() {
    if (engine::Button* b = button.get()) m_clickId = b->onClick().AddListener([this] { OnAudioButtonClick(); });
    m_userQuitId = EventBus::subscribe("UserQuit", [this](const std::any& payload) {
        // The member's status is destroyed right after this event.
        if (auto* const* gone = std::any_cast<UserStatus*>(&payload); gone && *gone == m_user) AddListener(nullptr);
    });
    Bind();
}

void AudioStateListener::OnDisable() {
    if (engine::Button* b = button.get()) b->onClick().RemoveListener(m_clickId);
    m_clickId = 0;
    if (!m_userQuitId.empty()) EventBus::unSubscribe("UserQuit", m_userQuitId);
    m_userQuitId.clear();
    Unbind();
}

void AudioStateListener::OnDestroy() { Unbind(); }

void AudioStateListener::AddListener(UserStatus* status) {
    Unbind();
    m_user = status;
    // The id is kept beside the pointer so that user() can look the member up without reading
    // through a pointer that may be stale.
    m_userId = status ? status->User().id : 0;
    if (isActiveAndEnabled()) Bind();
    Refresh();
}

UserStatus* AudioStateListener::user() const {
    // The statuses belong to the meeting state; when it goes first (the scene
    // is torn down), the pointer must not be followed.
    ChannelManager* manager = ChannelManager::Instance();
    // Only the pointer values are compared. A status object replaced by a new one with the same id
    // also counts as gone.
    if (!m_user || !manager || manager->FindUser(m_userId) != m_user) return nullptr;
    return m_user;
}

void AudioStateListener::Bind() {
    // OnEnable and AddListener can both get here, and m_bound keeps a second handler from being
    // added.
    if (!user() || m_bound) return;
    m_handler = m_user->AddPropertyChanged([this](ViewModelBase&, const std::string& name) {
        if (name == "AudioEnable" || name == "Status") Refresh();
    });
    m_bound = true;
    Refresh();
}

void AudioStateListener::Unbind() {
    // The handler is removed only while the status still exists, but the flags are reset either
    // way so that a later Bind can start afresh.
    if (UserStatus* u = user(); u && m_bound) u->RemovePropertyChanged(m_handler);
    m_bound = false;
    m_handler = 0;
}

void AudioStateListener::Refresh() {
    engine::Image* icon = image.get();
    if (!icon) return;
    if (!user()) {
        icon->SetEnabled(false);
        return;
    }
    icon->SetEnabled(true);
    icon->SetSprite(m_user->AudioEnable() ? audioOpen : audioClose);
    icon->SetColor(m_user->Status() == 2 ? engine::Color::white : engine::Color::grey);
}

void AudioStateListener::OnAudioButtonClick() {
    if (!user()) return;
    if (m_user->User().id == ChannelManager::Me.id) {
        if (AgoraClient* client = AgoraClient::Instance()) client->EnableLocalAudio(!m_user->AudioEnable());
        return;
    }
    ChannelManager* manager = channelManager ? channelManager.get() : ChannelManager::Instance();
    if (!manager || !manager->IsMaster() || m_user->Status() != 2) return;
    MqttManager* mqtt = MqttManager::Instance();
    if (!mqtt) return;
    AudioControlMessage order;
    order.SenderId = ChannelManager::Me.id;
    // The order asks for the opposite of the state now known, and the icon is left as it is until
    // the status notifies a change.
    order.AudioEnable = !m_user->AudioEnable();
    order.Users = {m_user->User().id};
    mqtt->Send(Config::AuidoControlTopic() + ChannelManager::Channel.code, JsonHelper::ToJson(order));
}

}  // namespace kavrin
