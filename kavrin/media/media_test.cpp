#include "kavrin/media/media.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/meeting_links.h"
#include "kavrin/media/agora_client.h"
#include "kavrin/messaging/messaging_links.h"
#include "platform/engine/game_object.h"
#include "platform/rtc/fake_rtc_engine.h"
#include "platform/rtc/relay_rtc_engine.h"
#include "testing/engine_fixture.h"

using namespace kavrin;
using testing::ElementsAre;

namespace {

class MediaTest : public testing_support::EngineFixture {};

TEST_F(MediaTest, TheRtcSectionOfTheConfig) {
    struct Case {
        nlohmann::json rtc;
        bool ok;
        std::string host;
        int port;
        std::string token;
    };
    const Case cases[] = {
        {{{"relay", "127.0.0.1:7400"}, {"token", "t"}}, true, "127.0.0.1", 7400, "t"},
        {{{"relay", "localhost:1"}}, true, "localhost", 1, ""},
        {{{"relay", "[::1]:7400"}}, true, "::1", 7400, ""},
        {{{"other", 1}}, true, "127.0.0.1", 0, ""},  // unknown keys are ignored
        {nullptr, true, "127.0.0.1", 0, ""},
        {{{"relay", "127.0.0.1"}}, false, "", 0, ""},
        {{{"relay", "127.0.0.1:0"}}, false, "", 0, ""},
        {{{"relay", "127.0.0.1:65536"}}, false, "", 0, ""},
        {{{"relay", "127.0.0.1:74x"}}, false, "", 0, ""},
        {{{"relay", 7400}}, false, "", 0, ""},
        {{{"relay", "127.0.0.1:7400"}, {"token", 5}}, false, "", 0, ""},
        {"text", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        MediaSettings settings;
        const platform::files::Status applied = ApplyMediaSettings(c.rtc, settings);
        EXPECT_EQ(static_cast<bool>(applied), c.ok) << c.rtc.dump();
        if (!c.ok) {
            EXPECT_EQ(settings.relayPort, 0) << "nothing applied from " << c.rtc.dump();
            continue;
        }
        EXPECT_EQ(settings.relayHost, c.host) << c.rtc.dump();
        EXPECT_EQ(settings.relayPort, c.port) << c.rtc.dump();
        EXPECT_EQ(settings.token, c.token) << c.rtc.dump();
    }
}

TEST_F(MediaTest, TheEnvironmentOverridesTheConfig) {
    MediaSettings settings;
    settings.relayPort = 1;
    ::setenv("KAVRIN_RTC_RELAY", "10.1.2.3:99", 1);
    ::setenv("KAVRIN_RTC_TOKEN", "from-env", 1);
    ApplyMediaEnvironment(settings);
    ::unsetenv("KAVRIN_RTC_RELAY");
    ::unsetenv("KAVRIN_RTC_TOKEN");
    EXPECT_EQ(settings.relayHost, "10.1.2.3");
    EXPECT_EQ(settings.relayPort, 99);
    EXPECT_EQ(settings.token, "from-env");
}

TEST_F(MediaTest, RegisteringFillsTheMeetingsLinks) {
    MediaSettings settings;
    settings.relayPort = 1;  // nothing listens there; the engine is only made
    RegisterMedia(settings);
    ASSERT_TRUE(MeetingLinks::createRtc);
    EXPECT_NE(dynamic_cast<AgoraClient*>(MeetingLinks::createRtc().get()), nullptr);
    auto engine = platform::rtc::RtcEngine::GetOrCreate("app");
    EXPECT_NE(dynamic_cast<platform::rtc::RelayRtcEngine*>(engine.get()), nullptr);
    engine.reset();
    platform::rtc::RtcEngine::Destroy();

    RegisterMedia(MediaSettings{});  // no relay: no engine
    EXPECT_EQ(platform::rtc::RtcEngine::GetOrCreate("app"), nullptr);

    // The host's audio orders reach the meeting's client.
    platform::rtc::FakeRtcEngine::Install();
    ChannelManager::PlayModel = PlayModel::Meeting;
    ChannelManager::Me.id = 42;
    ChannelManager::Channel.code = "A1";
    auto* meeting = engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
    meeting->JoinChannel();
    auto* fake = platform::rtc::FakeRtcEngine::Current();
    ASSERT_NE(fake, nullptr);
    fake->ClearCalls();
    ASSERT_TRUE(MessagingLinks::enableLocalAudio);
    MessagingLinks::enableLocalAudio(false);
    EXPECT_THAT(fake->Calls(), ElementsAre("EnableLocalAudio 0", "MuteLocalAudioStream 1"));
}

}  // namespace
