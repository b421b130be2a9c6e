// A meeting between real processes: broker, meeting server, kavrin clients.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/e2e/meeting_rig.h"

using namespace std::chrono_literals;
using e2e::Client;
using e2e::ClientOptions;
using e2e::MeetingRig;

namespace {

std::string At(double t, const std::string& action) {
    return "{\"at\": " + std::to_string(t) + ", " + action + "}";
}

// The last state's members, host, sharer and mode as one comparable text.
std::string Summary(const Client& c) {
    auto s = c.LastState();
    if (!s) return "";
    std::vector<uint32_t> ids;
    for (auto& m : (*s)["members"]) ids.push_back(m["id"].get<uint32_t>());
    std::sort(ids.begin(), ids.end());
    std::string out = "members";
    for (auto id : ids) out += " " + std::to_string(id);
    out += " master " + std::to_string((*s)["masterId"].get<uint32_t>());
    out += " share " + std::to_string((*s)["shareId"].get<uint32_t>());
    out += " mode " + std::to_string((*s)["channelMode"].get<int>());
    return out;
}

bool Converged(const Client& a, const Client& b, const std::string& want) {
    return Summary(a) == want && Summary(b) == want;
}

TEST(MeetingE2E, TwoMembersConvergeAndFollowModeSharerAndHostChanges) {
    MeetingRig rig;
    rig.Start();
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true,
                             .script = {At(4, R"("meeting": "SetChannelModel", "value": 2)"),
                                        At(7, R"("meeting": "SetChannelModel", "value": 0)"),
                                        At(10, R"("meeting": "SetMaster", "value": 2)")}});
    Client& guest = rig.Join({.id = 2, .nick = "guest", .script = {At(8.5, R"("meeting": "SetShareMe")"),
                                                                   At(13, R"("meeting": "Leave")")}});
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };

    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(host).rfind("members 1 2 master 1", 0) == 0 &&
                                                 Summary(guest) == Summary(host); }, 15s))
        << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(host).find("mode 2") != std::string::npos &&
                                                 Summary(guest) == Summary(host); }, 15s))
        << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Converged(host, guest, "members 1 2 master 1 share 2 mode 0"); },
                                    15s))
        << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Converged(host, guest, "members 1 2 master 2 share 2 mode 0"); },
                                    15s))
        << dump();
    EXPECT_TRUE(host.HasNotice("banner", "guest已成为主持人")) << dump();
    EXPECT_TRUE(guest.HasNotice("banner", "你已成为主持人")) << dump();

    // The guest leaves: the host sees it go and, alone, ends its meeting too.
    EXPECT_EQ(guest.process.Wait(20s), 0) << dump();
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("toast", "guest离开会议"); }, 10s)) << dump();
    EXPECT_EQ(host.process.Wait(15s), 0) << dump();
    EXPECT_TRUE(host.HasLogContaining("加入频道：")) << dump();
    // The password is a secret: it reaches no trace.
    for (const Client* c : {&host, &guest}) {
        for (auto& line : c->Trace()) EXPECT_EQ(line.dump().find("s3cret-for-tests"), std::string::npos);
    }
}

TEST(MeetingE2E, HostRemovesAMemberWhoLeavesAndTheHostAloneLeavesToo) {
    MeetingRig rig;
    rig.Start();
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true,
                             .script = {At(5, R"("meeting": "RemoveMember", "value": 2)")}});
    Client& guest = rig.Join({.id = 2, .nick = "guest"});
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };
    EXPECT_EQ(guest.process.Wait(25s), 0) << dump();
    EXPECT_TRUE(guest.HasHostToast("你已被移除会议")) << dump();
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("toast", "guest离开会议"); }, 10s)) << dump();
    EXPECT_EQ(host.process.Wait(15s), 0) << dump();
}

TEST(MeetingE2E, MemberLimitRefusesAThirdClientWhileTheFirstTwoStay) {
    MeetingRig rig;
    rig.Start({"--member-limit", "2"});
    Client& a = rig.Join({.id = 1, .nick = "a", .caller = true});
    Client& b = rig.Join({.id = 2, .nick = "b"});
    auto dump = [&] { return a.Dump() + b.Dump() + rig.server().Output(); };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(a).rfind("members 1 2 ", 0) == 0 &&
                                                 Summary(b) == Summary(a); }, 15s))
        << dump();
    Client& c = rig.Join({.id = 3, .nick = "c"});
    EXPECT_EQ(c.process.Wait(25s), 0) << dump() << c.Dump();
    EXPECT_TRUE(c.HasNotice("banner", "会议人数已达上限")) << c.Dump();
    EXPECT_TRUE(c.HasHostToast("会议人数已达上限")) << c.Dump();
    EXPECT_TRUE(a.process.IsRunning()) << dump();
    EXPECT_TRUE(b.process.IsRunning()) << dump();
    EXPECT_EQ(Summary(a).rfind("members 1 2 ", 0), 0u) << dump();
}

TEST(MeetingE2E, BrokerRestartedWithinTenSecondsKeepsTheMeeting) {
    MeetingRig rig;
    rig.Start();
    Client& a = rig.Join({.id = 1, .nick = "a", .caller = true});
    Client& b = rig.Join({.id = 2, .nick = "b"});
    auto dump = [&] { return a.Dump() + b.Dump() + rig.server().Output(); };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(a).rfind("members 1 2 ", 0) == 0 &&
                                                 Summary(b) == Summary(a); }, 15s))
        << dump();
    ASSERT_TRUE(rig.broker().Stop());
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return a.HasLog("mqtt disconnect") && b.HasLog("mqtt disconnect"); }, 10s))
        << dump();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(rig.broker().Start());
    auto connects = [](const Client& c) {
        int n = 0;
        for (auto& j : c.Events("log")) n += j.value("text", "") == "mqtt连接成功";
        return n;
    };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return connects(a) >= 2 && connects(b) >= 2; }, 15s)) << dump();
    // Well past the 30-second watchdog of the drop, both are still in.
    std::this_thread::sleep_for(25s);
    EXPECT_TRUE(a.process.IsRunning()) << dump();
    EXPECT_TRUE(b.process.IsRunning()) << dump();
    EXPECT_FALSE(a.HasHostToast("连接错误:MQTT_CONNECT_ERROR")) << dump();
}

TEST(MeetingE2E, BrokerGoneForOverThirtySecondsEndsTheMeeting) {
    MeetingRig rig;
    rig.Start();
    Client& a = rig.Join({.id = 1, .nick = "a", .caller = true});
    Client& b = rig.Join({.id = 2, .nick = "b"});
    auto dump = [&] { return a.Dump() + b.Dump() + rig.server().Output(); };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(a).rfind("members 1 2 ", 0) == 0; }, 15s)) << dump();
    ASSERT_TRUE(rig.broker().Stop());
    EXPECT_EQ(a.process.Wait(45s), 0) << dump();
    EXPECT_TRUE(a.HasHostToast("连接错误:MQTT_CONNECT_ERROR")) << dump();
    EXPECT_EQ(b.process.Wait(10s), 0) << dump();
}

TEST(MeetingE2E, MediaThroughTheRelayCarriesPresenceAndAudioStateAndRefusesBadTokens) {
    MeetingRig rig;
    rig.Start();
    rig.StartRelay();
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true,
                             .script = {At(5, R"("meeting": "Mute", "value": 2)")}});
    Client& guest = rig.Join({.id = 2, .nick = "guest"});
    auto dump = [&] { return host.Dump() + guest.Dump(); };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return host.HasLog("用户上线：id - 2") && guest.HasLog("用户上线：id - 1"); },
                                    15s))
        << dump();
    // The host's audio order switches the guest's microphone off; the host
    // sees the guest's audio stop through the relay.
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return guest.HasNotice("banner", "你已被主持人禁言"); }, 15s)) << dump();
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return host.HasLogContaining("远程音频状态：id - 2, Stopped"); }, 15s))
        << dump();

    Client& intruder = rig.Join({.id = 3, .nick = "intruder", .roomToken = "not-a-token"});
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return intruder.HasLogContaining("InvalidToken"); }, 15s))
        << intruder.Dump();
    EXPECT_FALSE(host.HasLog("用户上线：id - 3")) << dump();
}

TEST(MeetingE2E, DemoRunsWithoutAnyServer) {
    MeetingRig rig;  // nothing started
    Client& demo = rig.Join({.id = 0, .nick = "demo", .script = {At(1.5, R"("quit": 0)")}, .demo = true});
    EXPECT_EQ(demo.process.Wait(20s), 0) << demo.Dump();
    EXPECT_TRUE(demo.HasLog("native call: start demo")) << demo.Dump();
    EXPECT_EQ(Summary(demo), "members 0 master 0 share 0 mode 0") << demo.Dump();
}

}  // namespace
