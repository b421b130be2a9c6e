// The whiteboard between real processes: broker, meeting server with its
// whiteboard rooms, and kavrin clients whose whiteboard pages run in real
// headless browsers. Skipped when no browser is installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/engine/render/image_codec.h"
#include "tests/e2e/meeting_rig.h"

using namespace std::chrono_literals;
using e2e::Client;
using e2e::MeetingRig;
namespace fs = std::filesystem;

namespace {

bool BrowserInstalled() { return access("/usr/bin/chromium", X_OK) == 0 || access("/usr/local/bin/chromium", X_OK) == 0; }

std::string At(double t, const std::string& action) {
    return "{\"at\": " + std::to_string(t) + ", " + action + "}";
}

// The page's state every two seconds from `from` to `to`.
void TraceThePage(std::vector<std::string>& script, double from, double to) {
    for (double t = from; t <= to; t += 2) script.push_back(At(t, R"("whiteboard": "state")"));
}

// Whether some traced state of the page satisfies `pred`.
bool PageWas(const Client& c, const std::function<bool(const nlohmann::json&)>& pred) {
    for (const auto& s : c.Events("whiteboard")) {
        if (pred(s)) return true;
    }
    return false;
}

bool HasStrokeOf(const nlohmann::json& page, uint32_t user) {
    if (!page.contains("strokes")) return false;
    for (const auto& s : page["strokes"]) {
        if (s["user"] == user) return true;
    }
    return false;
}

int Mode(const Client& c) {
    auto s = c.LastState();
    return s ? (*s)["channelMode"].get<int>() : -1;
}

bool WasInMode(const Client& c, int mode) {
    for (const auto& s : c.Events("state")) {
        if (s["channelMode"] == mode) return true;
    }
    return false;
}

}  // namespace

TEST(WhiteboardE2E, MembersDrawTogetherLatePagesGetTheHistoryAndTheCloseSwitchesBack) {
    if (!BrowserInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    MeetingRig rig;
    rig.UseWhiteboard();
    rig.Start();

    const std::string shot = rig.folder() + "/host-page.png";
    // The host's picture of its page is taken well after the guest drew.
    std::vector<std::string> hostScript = {At(4, R"("meeting": "SetChannelModel", "value": 2)"),
                                           At(28, R"("whiteboard": "screenshot", "file": ")" + shot + "\"")};
    TraceThePage(hostScript, 6, 60);
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true, .script = hostScript});
    // The guest draws once its page has joined, captures the board, then
    // closes it; the later steps leave room for a loaded machine.
    std::vector<std::string> guestScript = {
        At(12, R"("whiteboard": "draw", "points": [[0.3, 0.4], [0.4, 0.42], [0.5, 0.45], [0.6, 0.47], [0.7, 0.5]])"),
        At(30, R"("whiteboard": "press", "value": "capture")"),
        At(40, R"("whiteboard": "press", "value": "close")"),
        At(41, R"("whiteboard": "press", "value": "hide")")};
    TraceThePage(guestScript, 6, 44);
    Client& guest = rig.Join({.id = 2, .nick = "guest", .script = guestScript});
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };

    // Both pages load in their browsers and join the room.
    auto joined = [](const nlohmann::json& p) { return p.value("joined", false) && p.value("connected", false); };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return PageWas(host, joined) && PageWas(guest, joined); }, 40s)) << dump();
    EXPECT_TRUE(host.HasLog("load webview")) << dump();
    EXPECT_TRUE(host.HasLogContaining("send to web: join(")) << dump();
    EXPECT_TRUE(guest.HasLogContaining("send to web: safeArea(")) << dump();

    // The guest's stroke reaches the host's page.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return PageWas(host, [](const nlohmann::json& p) { return HasStrokeOf(p, 2); }); },
                                    40s))
        << dump();

    // ... and its pixels: the host's page where the stroke passes has the
    // guest's colour.
    std::string guestColor;
    for (const auto& s : guest.Events("whiteboard")) {
        if (s.value("joined", false)) guestColor = s.value("color", "");
    }
    ASSERT_EQ(guestColor.size(), 7u) << dump();
    // A member who joins now gets the stroke from the room's history.
    std::vector<std::string> lateScript;
    TraceThePage(lateScript, 3, 40);
    Client& late = rig.Join({.id = 3, .nick = "late", .script = lateScript});
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return PageWas(late, [](const nlohmann::json& p) { return HasStrokeOf(p, 2); }); },
                                    40s))
        << late.Dump() << dump();

    ASSERT_TRUE(MeetingRig::WaitFor([&] { return !host.Events("whiteboard-screenshot").empty(); }, 40s)) << dump();
    std::ifstream in(shot, std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    auto decoded = engine::DecodeImage(png, engine::PixelLayout::RGB24, false);
    ASSERT_TRUE(decoded.image) << decoded.error;
    const auto& picture = *decoded.image;
    const int r = std::stoi(guestColor.substr(1, 2), nullptr, 16), g = std::stoi(guestColor.substr(3, 2), nullptr, 16),
              b = std::stoi(guestColor.substr(5, 2), nullptr, 16);
    // Somewhere on the stroke's middle segment (it is a few pixels wide).
    bool found = false;
    const int cx = static_cast<int>(0.5 * picture.width), cy = static_cast<int>(0.45 * picture.height);
    for (int dy = -4; dy <= 4 && !found; ++dy) {
        const uint8_t* p = &picture.pixels[(static_cast<size_t>(cy + dy) * picture.width + cx) * 3];
        found = std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
    }
    EXPECT_TRUE(found) << "no " << guestColor << " at the stroke's middle in " << shot;
    const uint8_t* corner = &picture.pixels[(static_cast<size_t>(picture.height / 4) * picture.width + picture.width / 8) * 3];
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255) << "the board is white away from the stroke";

    // The guest's capture is saved into its library as "截屏".
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return guest.HasLogContaining("截图： "); }, 40s)) << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] {
        auto s = guest.LastState();
        if (!s || !s->contains("files")) return false;
        for (const auto& f : (*s)["files"]) {
            if (f["comeFrom"] == "截屏" && f["isDownload"] == true) return true;
        }
        return false;
    }, 20s))
        << dump();
    EXPECT_TRUE(guest.HasLog("send to web: saveImage(1)")) << dump();
    std::ifstream datas(fs::path(guest.traceFile).parent_path() / "data" / "datas.json");
    const std::string records((std::istreambuf_iterator<char>(datas)), {});
    EXPECT_NE(records.find("截屏"), std::string::npos) << records;

    // The guest's close → "Hide": everyone is back in camera mode.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Mode(host) == 0 && Mode(guest) == 0 && Mode(late) == 0; }, 40s))
        << dump();
    EXPECT_TRUE(WasInMode(host, 2) && WasInMode(guest, 2));
    EXPECT_TRUE(host.HasLog("send to web: quit()")) << dump();
}

TEST(WhiteboardE2E, AMissingBrowserIsALoadErrorAndTheMeetingGoesOn) {
    MeetingRig rig;
    rig.UseWhiteboard();
    rig.Start();
    const std::string missing = rig.folder() + "/no-such-browser";
    setenv("KAVRIN_WEBVIEW_BROWSER", missing.c_str(), 1);
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true,
                             .script = {At(4, R"("meeting": "SetChannelModel", "value": 2)"),
                                        At(9, R"("meeting": "SetChannelModel", "value": 0)")}});
    Client& guest = rig.Join({.id = 2, .nick = "guest"});
    unsetenv("KAVRIN_WEBVIEW_BROWSER");
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };

    ASSERT_TRUE(MeetingRig::WaitFor([&] { return host.HasLog("load webview error") && guest.HasLog("load webview error"); },
                                    30s))
        << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return WasInMode(host, 2) && WasInMode(guest, 2); }, 30s)) << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Mode(host) == 0 && Mode(guest) == 0 && WasInMode(guest, 2); }, 30s))
        << dump();
    auto s = guest.LastState();
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["members"].size(), 2u) << dump();
    EXPECT_TRUE(host.process.IsRunning() && guest.process.IsRunning());
}
