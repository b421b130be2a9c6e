#pragma once
// MeetingFixture: a meeting as the channel control handler sees it, with the
// broker played by a fake transport and the host app by the scripted host.
//
// SetUp makes the local user 42 ("me") in room "A1", the meeting state
// (ChannelManager, its alone time-out pushed out of the way), the transport
// (connected after one frame) and, with AddHandler, the channel control
// handler beside it. Answers of the meeting server are delivered with Respond
// and applied in the next frame.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/core/channel_manager.h"
#include "kavrin/messaging/fake_mqtt_transport.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "platform/android/scripted_host.h"
#include "testing/engine_fixture.h"

namespace kavrin::fakes {

class MeetingFixture : public testing_support::EngineFixture {
protected:
    static constexpr uint32_t kMe = 42;

    void SetUp() override;

    GlobalMessage* AddHandler();
    // The server's answer on the response topic, applied in the next frame.
    void Respond(const nlohmann::json& answer);
    void RespondText(const std::string& text);
    // The join answer for the local user.
    void ConfirmJoin(int joinNum = 0);
    // A channel status push with these members (the local user added first
    // unless `withMe` is false) and extra members of the status object.
    void PushStatus(const std::vector<std::pair<uint32_t, std::string>>& others, nlohmann::json extra = {},
                    bool withMe = true);
    // Delivers `text` on a per-room topic (prefix + room code).
    void DeliverOn(const std::string& prefix, const std::string& text);

    // The requests published on the room's request topic, parsed.
    std::vector<nlohmann::json> Requests() const;
    std::vector<std::string> Toasts() const;
    // Texts of the banners shown, with "!" in front of red ones.
    std::vector<std::string> Banners() const;

    std::shared_ptr<FakeMqttTransport> m_fake = std::make_shared<FakeMqttTransport>();
    std::shared_ptr<platform::android::ScriptedHost> m_host;
    ChannelManager* m_meeting = nullptr;
    MqttManager* m_mqtt = nullptr;
    GlobalMessage* m_handler = nullptr;
};

}  // namespace kavrin::fakes
