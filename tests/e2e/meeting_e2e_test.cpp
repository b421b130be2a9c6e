// A meeting between real processes: broker, meeting server, kavrin clients.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/engine/render/image_codec.h"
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
std::string Summary(const nlohmann::json& s) {
    std::vector<uint32_t> ids;
    for (auto& m : s["members"]) ids.push_back(m["id"].get<uint32_t>());
    std::sort(ids.begin(), ids.end());
    std::string out = "members";
    for (auto id : ids) out += " " + std::to_string(id);
    out += " master " + std::to_string(s["masterId"].get<uint32_t>());
    out += " share " + std::to_string(s["shareId"].get<uint32_t>());
    out += " mode " + std::to_string(s["channelMode"].get<int>());
    return out;
}

std::string Summary(const Client& c) {
    auto s = c.LastState();
    return s ? Summary(*s) : "";
}

// Whether the client was in the state `want` at some moment, for states
// that last only until the next scripted step.
bool PassedThrough(const Client& c, const std::string& want) {
    for (auto& s : c.Events("state")) {
        if (Summary(s) == want) return true;
    }
    return false;
}

// A saved video frame, RGB, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

std::optional<Picture> LoadPicture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = engine::DecodeImage(bytes, engine::PixelLayout::RGB24, false);
    if (!decoded.image) return std::nullopt;
    return Picture{decoded.image->width, decoded.image->height, std::move(decoded.image->pixels)};
}

// The frames a client saved whose names start with `prefix`, oldest first.
std::vector<std::filesystem::path> Frames(const Client& c, const std::string& prefix) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(c.framesDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".png") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The newest frame with that prefix that decodes (the recorder renames a
// finished file into place, so a listed file is whole).
std::optional<Picture> Newest(const Client& c, const std::string& prefix) {
    auto frames = Frames(c, prefix);
    if (frames.empty()) return std::nullopt;
    return LoadPicture(frames.back());
}

// Mean absolute channel difference of two pictures of one size; `flipB`
// compares `a` with `b` upside down.
double MeanDifference(const Picture& a, const Picture& b, bool flipB = false) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        const int by = flipB ? b.height - 1 - y : y;
        for (int x = 0; x < a.width; ++x) {
            for (int ch = 0; ch < 3; ++ch) sum += std::abs(int(a.At(x, y)[ch]) - int(b.At(x, by)[ch]));
        }
    }
    return sum / (3.0 * a.width * a.height);
}

double LumaSpread(const Picture& p) {
    double sum = 0, sq = 0;
    const double n = double(p.width) * p.height;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            const double l = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
            sum += l;
            sq += l * l;
        }
    }
    return std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
}

// Pixels near `rgb` in the band of rows around the middle of the picture,
// between 35 % and 65 % of its width.
int PixelsOfColourAcrossTheMiddle(const Picture& p, const uint8_t (&rgb)[3]) {
    int count = 0;
    for (int y = p.height / 2 - 12; y <= p.height / 2 + 12; ++y) {
        for (int x = p.width * 35 / 100; x < p.width * 65 / 100; ++x) {
            const uint8_t* c = p.At(x, y);
            bool near = true;
            for (int ch = 0; ch < 3; ++ch) near = near && std::abs(int(c[ch]) - int(rgb[ch])) < 40;
            count += near;
        }
    }
    return count;
}

// How often the client's MQTT connection came up.
int Connects(const Client& c) {
    int n = 0;
    for (auto& j : c.Events("log")) n += j.value("text", "") == "mqtt连接成功";
    return n;
}

// The keep-alive messages the client sent since its `connect`-th connection
// came up.
int AliveSendsSinceConnect(const Client& c, int connect) {
    int connects = 0;
    int sends = 0;
    for (auto& j : c.Events("log")) {
        const std::string text = j.value("text", "");
        if (text == "mqtt连接成功") ++connects;
        if (connects >= connect && text.rfind("mqtt发送： kavrin/7f1c9e42b0a86d35e4c2a91f06b8d7e3/rpc/alive:", 0) == 0) {
            ++sends;
        }
    }
    return sends;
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
                                        At(14, R"("meeting": "SetMaster", "value": 2)")}});
    // Script times count from each client's own start, and the guest starts
    // later than the host: the guest's share comes well before the host's
    // hand-over even on a loaded machine.
    Client& guest = rig.Join({.id = 2, .nick = "guest", .script = {At(8.5, R"("meeting": "SetShareMe")"),
                                                                   At(18, R"("meeting": "Leave")")}});
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };

    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(host).rfind("members 1 2 master 1", 0) == 0 &&
                                                 Summary(guest) == Summary(host); }, 15s))
        << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return PassedThrough(host, "members 1 2 master 1 share 1 mode 2") &&
                                                 PassedThrough(guest, "members 1 2 master 1 share 1 mode 2"); },
                                    15s))
        << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return PassedThrough(host, "members 1 2 master 1 share 2 mode 0") &&
                                                 PassedThrough(guest, "members 1 2 master 1 share 2 mode 0"); },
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
    // Both have found the broker gone (a failed attempt each) before it is back.
    ASSERT_TRUE(MeetingRig::WaitFor([&] {
        return a.HasLogContaining("mqtt connect error: ") && b.HasLogContaining("mqtt connect error: ");
    }, 10s)) << dump();
    ASSERT_TRUE(rig.broker().Start());
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Connects(a) >= 2 && Connects(b) >= 2; }, 15s)) << dump();
    // Well past the 30-second watchdog of the drop: the keep-alive loop that
    // each reconnect starts sends at once (logged just before the connection
    // is) and then every 15 s, so the second send logged after the reconnect
    // comes 30 s after it.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return AliveSendsSinceConnect(a, 2) >= 2 && AliveSendsSinceConnect(b, 2) >= 2; },
                                    45s))
        << dump();
    EXPECT_TRUE(a.process.IsRunning()) << dump();
    EXPECT_TRUE(b.process.IsRunning()) << dump();
    EXPECT_FALSE(a.HasHostToast("连接错误:MQTT_CONNECT_ERROR")) << dump();
    EXPECT_FALSE(b.HasHostToast("连接错误:MQTT_CONNECT_ERROR")) << dump();
}

TEST(MeetingE2E, MeetingServerKilledAndRestartedKeepsTheMeeting) {
    MeetingRig rig;
    rig.Start();
    Client& a = rig.Join({.id = 1, .nick = "a", .caller = true});
    Client& b = rig.Join({.id = 2, .nick = "b"});
    auto dump = [&] { return a.Dump() + b.Dump() + rig.server().Output(); };
    // (Who shares first depends on whose join the server heard first.)
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(a).rfind("members 1 2 master 1 ", 0) == 0 &&
                                                 Summary(b) == Summary(a); }, 15s))
        << dump();

    rig.KillAndRestartServer();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return rig.server().Output().find("restored 1 rooms") != std::string::npos; },
                                    10s))
        << dump();
    // The restarted server's first answers reach the whole room: a status
    // request, then a change of mode and sharer.
    ASSERT_TRUE(MeetingRig::WaitFor([&] {
        return rig.server().Output().find("connected to the broker") != std::string::npos;
    }, 10s)) << dump();
    ASSERT_TRUE(rig.Request("R100", R"({"method":3,"data":1})"));
    ASSERT_TRUE(rig.Request("R100", R"({"method":4,"data":{"channelModel":2,"shareId":1}})"));
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return Converged(a, b, "members 1 2 master 1 share 1 mode 2"); }, 15s))
        << dump();
    for (const Client* c : {&a, &b}) {
        EXPECT_FALSE(c->HasHostToast("你已被移除会议")) << dump();
        EXPECT_TRUE(const_cast<Client*>(c)->process.IsRunning()) << dump();
    }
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

TEST(MeetingE2E, SharedCameraFramesAndViewerRequestsCrossThroughTheRelay) {
    MeetingRig rig;
    rig.Start();
    rig.StartRelay();
    // The host is the first member, so the sharer in camera mode: its phone
    // camera's picture goes out. The guest views it, freezes the view, draws
    // a stroke across its middle and releases the freeze.
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true, .framesEvery = 10});
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Summary(host) == "members 1 master 1 share 1 mode 0"; }, 20s))
        << host.Dump();
    Client& guest = rig.Join({.id = 2, .nick = "guest",
                              .script = {At(6, R"("share": "FrozenScreen")"),
                                         At(9.5, R"("touch": [[0.1, 0.5], [0.2, 0.5], [0.3, 0.5], [0.4, 0.5], [0.5, 0.5], [0.6, 0.5], [0.7, 0.5], [0.8, 0.5], [0.9, 0.5]])"),
                                         At(14, R"("share": "FrozenScreen")")},
                              .framesEvery = 10});
    auto dump = [&] { return host.Dump() + guest.Dump(); };

    // The viewer asks for the sharer's state when it subscribes.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return host.HasLogContaining("发送当前摄像模式下所有数据："); }, 20s))
        << dump();
    // The first frames go out before the camera's first picture; wait for
    // the picture.
    std::optional<Picture> sent, received;
    ASSERT_TRUE(MeetingRig::WaitFor([&] {
        sent = Newest(host, "sent_");
        received = Newest(guest, "received_1_");
        return sent && received && LumaSpread(*sent) > 10 && LumaSpread(*received) > 10;
    }, 20s)) << dump();
    // Encoder configuration 2 is 720 × 1280 in portrait: the sharer's
    // screen-sized frame arrives at that size, upright and alike.
    ASSERT_EQ(received->width, 720);
    ASSERT_EQ(received->height, 1280);
    ASSERT_EQ(sent->width, received->width);
    ASSERT_EQ(sent->height, received->height);
    const double alike = MeanDifference(*received, *sent);
    EXPECT_LT(alike, 12.0);
    EXPECT_GT(MeanDifference(*received, *sent, true), 3 * alike) << "the picture arrived upside down";

    // (The stroke waits for the freeze banner to go: a banner over the
    // picture takes the touch.)
    // The freeze request reaches the sharer, whose state the viewer mirrors.
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("banner", "屏幕已冻结"); }, 20s)) << dump();
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return guest.HasNotice("banner", "屏幕已冻结"); }, 10s)) << dump();
    // The guest's stroke is drawn by the sharer, in the guest's colour (join
    // number 1: the second line colour), and comes back in the video.
    const uint8_t green[3] = {67, 207, 81};
    const int before = PixelsOfColourAcrossTheMiddle(*received, green);
    EXPECT_TRUE(MeetingRig::WaitFor([&] {
        auto now = Newest(guest, "received_1_");
        return now && PixelsOfColourAcrossTheMiddle(*now, green) > before + 500;
    }, 20s)) << dump();
    // The release clears the marks and the live picture comes back.
    EXPECT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("banner", "已解除冻屏状态"); }, 20s)) << dump();
    EXPECT_TRUE(MeetingRig::WaitFor([&] {
        auto now = Newest(guest, "received_1_");
        return now && PixelsOfColourAcrossTheMiddle(*now, green) <= before + 50;
    }, 20s)) << dump();
}

TEST(MeetingE2E, DemoRunsWithoutAnyServer) {
    MeetingRig rig;  // nothing started
    // Script times count from the process's start: a loaded machine may
    // take seconds to its first frames.
    Client& demo = rig.Join({.id = 0, .nick = "demo", .script = {At(6, R"("quit": 0)")}, .demo = true});
    EXPECT_EQ(demo.process.Wait(20s), 0) << demo.Dump();
    EXPECT_TRUE(demo.HasLog("native call: start demo")) << demo.Dump();
    EXPECT_EQ(Summary(demo), "members 0 master 0 share 0 mode 0") << demo.Dump();
}

}  // namespace
