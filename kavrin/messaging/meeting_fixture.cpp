/*
 * Builds the meeting around the handler and turns test calls into broker traffic. SetUp fills the
 * static state (user, room, broker address, transport factory) before it adds MqttManager, and its
 * last Step lets the connection come up. Respond, ConfirmJoin and PushStatus all end in
 * RespondText, so an answer has had its frame when they return. Requests, Toasts and Banners read
 * back what came out.
 */
#include "kavrin/messaging/meeting_fixture.h"

#include "kavrin/core/config.h"
#include "platform/engine/game_object.h"

namespace kavrin::fakes {

void MeetingFixture::SetUp() {
    EngineFixture::SetUp();
    m_host = platform::android::ScriptedHost::Install();
    ChannelManager::PlayModel = PlayModel::Meeting;
    User me;
    me.id = kMe;
    me.nickName = "me";
    ChannelManager::Me = me;
    ChannelManager::Channel.code = "A1";
    ChannelManager::Channel.token = "room-token";
    Config::mqttIP = "broker.test";
    // Hands out the same fake each time, so tests keep control of it across reconnects.
    MqttManager::transportFactory = [this] { return m_fake; };

    m_meeting = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
    m_meeting->waitingTime = 1e9f;  // the alone time-out is not under test here
    m_mqtt = engine::GameObject::Create("MqttManager")->AddComponent<MqttManager>();
    Step();
}

GlobalMessage* MeetingFixture::AddHandler() {
    // Goes on the transport's own game object, as StartChannelControl does.
    m_handler = m_mqtt->gameObject()->AddComponent<GlobalMessage>();
    return m_handler;
}

void MeetingFixture::Respond(const nlohmann::json& answer) { RespondText(answer.dump()); }

void MeetingFixture::RespondText(const std::string& text) {
    m_fake->Deliver(Config::rpc_response_topic() + "A1", text);
    Step();
}

void MeetingFixture::ConfirmJoin(int joinNum) {
    Respond({{"method", 1}, {"data", {{"id", kMe}, {"joinNum", joinNum}}}});
}

void MeetingFixture::PushStatus(const std::vector<std::pair<uint32_t, std::string>>& others,
                                nlohmann::json extra, bool withMe) {
    nlohmann::json users = nlohmann::json::array();
    if (withMe) users.push_back({{"id", kMe}, {"nickName", "me"}, {"platform", 0}, {"joinNum", 0}});
    int joinNum = 1;
    for (const auto& [id, nick] : others) {
        // Join numbers follow list order after the local user's 0: {7, 8} gives 7 number 1 and 8
        // number 2.
        users.push_back({{"id", id}, {"nickName", nick}, {"platform", 1}, {"joinNum", joinNum++}});
    }
    // The default `extra` is a null value, not an object, and is replaced by an empty one.
    nlohmann::json data = extra.is_object() ? extra : nlohmann::json::object();
    // Set last, so the built list wins over a "user" in `extra`.
    data["user"] = users;
    Respond({{"method", 3}, {"data", data}});
}

void MeetingFixture::DeliverOn(const std::string& prefix, const std::string& text) {
    m_fake->Deliver(prefix + "A1", text);
    Step();
}

std::vector<nlohmann::json> MeetingFixture::Requests() const {
    std::vector<nlohmann::json> out;
    for (const auto& p : m_fake->publicationsOn(Config::rpc_request_topic() + "A1")) {
        out.push_back(nlohmann::json::parse(p.text));
    }
    return out;
}

std::vector<std::string> MeetingFixture::Toasts() const { return m_host->Toasts(); }

std::vector<std::string> MeetingFixture::Banners() const {
    std::vector<std::string> out;
    // The cast is there because logs() is called from a const method.
    for (const auto& fields : const_cast<MeetingFixture*>(this)->logs().EventFields("banner")) {
        auto j = nlohmann::json::parse(fields);
        out.push_back((j.value("error", false) ? "!" : "") + j.value("text", std::string()));
    }
    return out;
}

}  // namespace kavrin::fakes
