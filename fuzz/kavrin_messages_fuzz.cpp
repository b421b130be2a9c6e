// The collaboration client as a peer on the broker reaches it: a meeting in
// camera mode (the local user 42 in room "A1" with members 7 and 8, the
// channel control handler, the share layer and, when the local user shares,
// the model with its share controller), and messages delivered on the room's
// topics and handled frame by frame as on a phone.
//
// Input: the first byte picks who shares (even: the local user, odd: member
// 7, so the local user is a viewer). The rest is one message a line; a
// line's first byte picks the topic ('0' member status, '1' audio orders,
// '2' camera invitations, '3' their answers, '4' the RPC answers, '5' operate
// requests, '6' operate status), the rest of the line is the message text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/engine_support.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/messaging/fake_mqtt_transport.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_controller_message.h"
#include "kavrin/share/share_test_fixture.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/resources.h"

namespace {

using kavrin::Config;

constexpr std::uint32_t kMe = 42;
constexpr std::uint32_t kAlice = 7;

void Step() { engine::Engine::Get().Frame(); }

// '0' member status ... '6' operate status (any byte picks one).
std::string TopicOf(char selector) {
    switch (static_cast<std::uint8_t>(selector - '0') % 7) {
        case 0: return Config::UserStatusTopic();
        case 1: return Config::AuidoControlTopic();
        case 2: return Config::CameraControlTopic();
        case 3: return Config::CameraControlCallbackTopic();
        case 4: return Config::rpc_response_topic();
        case 5: return Config::operate_request_topic();
        default: return Config::operate_response_topic();
    }
}

void Folders() {
    static bool ready = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("orvel_fuzz_kavrin_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "cache");
        engine::Application::SetPersistentDataPath((dir / "data").string());
        engine::Application::SetTemporaryCachePath((dir / "cache").string());
        return true;
    }();
    (void)ready;
}

// The meeting as the share tests set it up.
std::shared_ptr<kavrin::fakes::FakeMqttTransport> StartMeeting(bool iShare,
                                                               std::shared_ptr<platform::android::ScriptedHost>& host) {
    fuzz_support::QuietEngine();
    Folders();
    auto fake = std::make_shared<kavrin::fakes::FakeMqttTransport>();
    host = platform::android::ScriptedHost::Install();
    kavrin::ChannelManager::PlayModel = kavrin::PlayModel::Meeting;
    kavrin::User me;
    me.id = kMe;
    me.nickName = "me";
    kavrin::ChannelManager::Me = me;
    kavrin::ChannelManager::Channel.code = "A1";
    kavrin::ChannelManager::Channel.token = "room-token";
    Config::mqttIP = "broker.test";
    kavrin::MqttManager::transportFactory = [fake] { return fake; };
    auto* meeting = engine::GameObject::Create("ChannelManager")->AddComponent<kavrin::ChannelManager>();
    meeting->waitingTime = 1e9f;
    auto* mqtt = engine::GameObject::Create("MqttManager")->AddComponent<kavrin::MqttManager>();
    Step();

    // The portrait screen of the share tests, small: every frame is rendered.
    engine::Screen::SetResolution(108, 192);
    kavrin::RegisterShareTemplates();
    engine::EventSystem::EnsureInstalled();
    auto* canvas = engine::RectTransform::Create("Canvas");
    canvas->gameObject()->AddComponent<engine::Canvas>();
    (void)kavrin::AddShareStage(canvas);
    mqtt->gameObject()->AddComponent<kavrin::GlobalMessage>();
    auto deliver = [&](const std::string& prefix, const nlohmann::json& message) {
        fake->Deliver(prefix + "A1", message.dump());
        Step();
    };
    deliver(Config::rpc_response_topic(), {{"method", 1}, {"data", {{"id", kMe}, {"joinNum", 0}}}});
    const std::uint32_t sharer = iShare ? kMe : kAlice;
    nlohmann::json users = {{{"id", kMe}, {"nickName", "me"}, {"platform", 0}, {"joinNum", 0}},
                            {{"id", kAlice}, {"nickName", "alice"}, {"platform", 1}, {"joinNum", 1}},
                            {{"id", 8}, {"nickName", "bob"}, {"platform", 1}, {"joinNum", 2}}};
    deliver(Config::rpc_response_topic(),
            {{"method", 3}, {"data", {{"channelModel", 0}, {"shareId", sharer}, {"user", users}}}});

    auto* holder = engine::GameObject::CreateDormant("CameraModelWindow");
    holder->AddComponent<kavrin::testing_share::TestViewModeHolder>()->shareId = sharer;
    holder->Resume();
    if (iShare) {
        engine::GameObject* model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
        Step();
        if (auto* controller = model->GetComponentInChildren<kavrin::ShareController>()) {
            controller->enableControl = true;
        }
    } else {
        Step();
    }
    Step();
    return fake;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::shared_ptr<platform::android::ScriptedHost> host;
    auto fake = StartMeeting(data[0] % 2 == 0, host);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        if (!line.empty()) {
            fake->Deliver(TopicOf(line.front()) + "A1", std::string(line.substr(1)));
            Step();
        }
        start = end + 1;
    }
    Step();
    engine::Engine::Get().Reset();
    return 0;
}
