// Picture sharing between real processes: broker, meeting server with its
// backend, relay and two kavrin clients. The sharer lays a gallery picture
// over its camera view; the viewer pinches, twists, turns and closes it by
// requests over the operate channel, which the received video shows; the
// viewer's own picked picture goes into both members' file libraries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/engine/render/image_codec.h"
#include "tests/e2e/meeting_rig.h"

using namespace std::chrono_literals;
using e2e::Client;
using e2e::MeetingRig;
namespace fs = std::filesystem;

namespace {

std::string At(double t, const std::string& action) {
    return "{\"at\": " + std::to_string(t) + ", " + action + "}";
}

// `t` seconds after the viewer has been told that a picture is shown.
std::string After(double t, const std::string& action) {
    return At(t, R"("after": "\"isPictureSharing\":true", )" + action);
}

void WritePicture(const fs::path& file, int width, int height, const uint8_t (&rgb)[3]) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgb[0], rgba[i + 1] = rgb[1], rgba[i + 2] = rgb[2], rgba[i + 3] = 255;
    }
    fs::create_directories(file.parent_path());
    auto png = engine::EncodePng(rgba, width, height, engine::PixelLayout::RGBA32, false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

fs::path GalleryOf(const Client& c) { return fs::path(c.traceFile).parent_path() / "data" / "gallery"; }

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where a colour lies in a saved frame: the box around its pixels, as
// fractions of the frame, and how many pixels have it.
struct Extent {
    int pixels = 0;
    double width = 0, height = 0;  // of the box, fractions of the frame's width and height
    double aspect = 0;             // box width / height in pixels
};

std::optional<Extent> ExtentOf(const fs::path& file, const uint8_t (&rgb)[3]) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = engine::DecodeImage(bytes, engine::PixelLayout::RGB24, false);
    if (!decoded.image) return std::nullopt;
    const int w = decoded.image->width, h = decoded.image->height;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    Extent e;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = &decoded.image->pixels[(static_cast<size_t>(y) * w + x) * 3];
            bool near = true;
            for (int ch = 0; ch < 3; ++ch) near = near && std::abs(int(c[ch]) - int(rgb[ch])) < 50;
            if (!near) continue;
            ++e.pixels;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (e.pixels > 0) {
        e.width = double(x1 - x0 + 1) / w;
        e.height = double(y1 - y0 + 1) / h;
        e.aspect = double(x1 - x0 + 1) / double(y1 - y0 + 1);
    }
    return e;
}

// The received frames of a client from one sender, oldest first.
std::vector<fs::path> ReceivedFrames(const Client& c, uint32_t from) {
    std::vector<fs::path> out;
    std::error_code ec;
    const std::string prefix = "received_" + std::to_string(from) + "_";
    for (const auto& e : fs::directory_iterator(c.framesDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".png") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The library of a client from its last state: name -> origin.
std::map<std::string, std::string> Files(const Client& c) {
    std::map<std::string, std::string> out;
    auto state = c.LastState();
    if (!state || !state->contains("files")) return out;
    for (const auto& f : (*state)["files"]) {
        if (f["isDownload"].get<bool>()) out[f["name"]] = f["comeFrom"];
    }
    return out;
}

constexpr uint8_t kMagenta[3] = {255, 0, 255};
constexpr uint8_t kOrange[3] = {255, 140, 0};

// The phases the viewer should see in the video, in this order.
enum class Phase { Fitted, Pinched, Twisted, TurnedBack, Closed, Done };

const char* Name(Phase p) {
    switch (p) {
        case Phase::Fitted: return "a landscape picture fitted to 90 % of the width";
        case Phase::Pinched: return "the picture smaller after the pinch";
        case Phase::Twisted: return "the picture upright (a quarter turn) after the twist";
        case Phase::TurnedBack: return "the picture landscape again, refitted, after RotateShareImage";
        case Phase::Closed: return "no picture after CloseShareImage";
        default: return "done";
    }
}

bool Shows(Phase p, const Extent& e) {
    const bool present = e.pixels > 400;
    switch (p) {
        case Phase::Fitted:
        case Phase::TurnedBack: return present && e.aspect > 1.6 && e.width > 0.85 && e.width < 0.95;
        case Phase::Pinched: return present && e.aspect > 1.6 && e.width < 0.75;
        case Phase::Twisted: return present && e.aspect < 0.65;
        case Phase::Closed: return e.pixels < 50;
        default: return false;
    }
}

// How far through the phases the received frames went. Each frame is
// looked at once (the test polls while frames keep coming).
class Phases {
public:
    Phases(const Client& c, uint32_t from) : m_client(c), m_from(from) {}

    Phase Progress() {
        for (const auto& file : ReceivedFrames(m_client, m_from)) {
            if (m_seen.count(file)) continue;
            auto e = ExtentOf(file, kMagenta);
            if (!e) continue;  // still being written
            m_seen.insert(file);
            std::ostringstream line;
            line << file.filename().string() << ": " << e->pixels << " px, " << e->width << " x " << e->height
                 << ", aspect " << e->aspect << "\n";
            m_log += line.str();
            if (m_phase != Phase::Done && Shows(m_phase, *e)) m_phase = static_cast<Phase>(static_cast<int>(m_phase) + 1);
        }
        return m_phase;
    }
    const std::string& log() const { return m_log; }

private:
    const Client& m_client;
    uint32_t m_from;
    std::set<fs::path> m_seen;
    Phase m_phase = Phase::Fitted;
    std::string m_log;
};

std::vector<e2e::BackendAccount> Accounts() { return {{"ana", "ana-password", 1, "Ana"}, {"ben", "ben-password", 2, "Ben"}}; }

// Two fingers round the middle of the screen: `spread` (fractions of the
// width) from `from` to `to`, turned from `fromDeg` to `toDeg`, in `steps`.
std::string Fingers(double fromSpread, double toSpread, double fromDeg, double toDeg, int steps) {
    nlohmann::json pairs = nlohmann::json::array();
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double r = (fromSpread + (toSpread - fromSpread) * t) / 2;
        const double a = (fromDeg + (toDeg - fromDeg) * t) * 3.14159265358979 / 180.0;
        // The screen is portrait (about 9:16): keep the pair's angle in pixels.
        const double dx = r * std::cos(a), dy = r * std::sin(a) * 9.0 / 16.0;
        pairs.push_back({{0.5 - dx, 0.5 - dy}, {0.5 + dx, 0.5 + dy}});
    }
    return "\"fingers\": " + pairs.dump();
}

TEST(PictureE2E, ASharedPictureFollowsTheViewersGesturesAndRequestsAndAViewersPictureReachesBothLibraries) {
    MeetingRig rig;
    rig.UseBackend(Accounts());
    rig.Start();
    rig.StartRelay();
    // Ana comes first, so she shares her camera; she lays a picture over it.
    Client& ana = rig.Join({.id = 1,
                            .nick = "Ana",
                            .caller = true,
                            .script = {At(6, R"("tap": "*/Menu/PickImageBtn", "wait": 60)"),
                                       At(7, R"("gallery": "pick", "name": "photo.png", "wait": 60)")},
                            .token = rig.BackendLogin("ana", "ana-password")});
    WritePicture(GalleryOf(ana) / "photo.png", 600, 300, kMagenta);
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return !ana.Events("gallery").empty(); }, 90s)) << ana.Dump();

    // Ben joins while the picture is shown: he learns it from the status.
    const std::string pinch = Fingers(0.6, 0.2, 0, 0, 10);
    const std::string twist = Fingers(0.3, 0.3, 0, 90, 9);
    Client& ben = rig.Join({.id = 2,
                            .nick = "Ben",
                            // Each state lasts ten seconds from when Ben learns that a
                            // picture is shown, so that a loaded machine still saves
                            // frames of it.
                            .script = {After(10, pinch), After(20, twist),
                                       After(30, R"("tap": "*/ShareToolPanel/RotateBtn", "wait": 30)"),
                                       After(40, R"("tap": "*/ShareToolPanel/CloseBtn", "wait": 30)"),
                                       After(50, R"("tap": "*/Menu/PickImageBtn", "wait": 30)"),
                                       After(51, R"("gallery": "pick", "name": "ben.png", "wait": 30)"),
                                       After(56, R"("tap": "*/Menu/ToolBtn", "wait": 30)"),
                                       After(58, R"("tap": "*/ToolPanel/Bar/MarkTog", "wait": 30)")},
                            .framesEvery = 8,
                            .token = rig.BackendLogin("ben", "ben-password")});
    WritePicture(GalleryOf(ben) / "ben.png", 320, 240, kOrange);
    Phases phases(ben, 1);
    auto dump = [&] { return ana.Dump() + ben.Dump() + rig.server().Output() + "\nframes:\n" + phases.log(); };

    ASSERT_TRUE(MeetingRig::WaitFor([&] { return phases.Progress() == Phase::Done; }, 150s))
        << "the video never showed " << Name(phases.Progress()) << "\n" << dump();
    // The viewer's gestures reached the sharer as picture requests without
    // control data.
    for (const char* type : {"\"type\":25", "\"type\":23", "\"type\":17"}) {
        EXPECT_TRUE(ana.HasLogContaining(type)) << type;
    }
    EXPECT_TRUE(ana.HasLogContaining("{\"data\":2,\"method\":6}") || ana.HasLogContaining("\"method\":6"));
    EXPECT_TRUE(ana.HasLogContaining("\"method\":7"));

    // Ben's own picture is uploaded, not shown: it reaches the meeting's
    // library on the backend and Ana's library (a member does not download
    // its own uploads).
    const fs::path stored = fs::path(rig.storageFolder()) / "R100" / "ben.png";
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Files(ana).count("ben.png") > 0; }, 60s)) << dump();
    EXPECT_EQ(Files(ana)["ben.png"], "Ben");
    EXPECT_TRUE(ben.HasLogContaining("上传图片：{\"data\":{\"fileName\":\"ben.png\"")) << ben.Dump();
    EXPECT_TRUE(ben.HasNotice("banner", "文件上传成功")) << ben.Dump();
    EXPECT_TRUE(Files(ben).empty());
    // It travelled as JPEG, and Ana has the same bytes as the backend.
    const std::string bytes = ReadText(stored);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xD8);
    EXPECT_EQ(ReadText(fs::path(ana.traceFile).parent_path() / "data" / "Resources" / "ben.png"), bytes);
    // The viewer's tool panel opens from the menu, with its mark list.
    ASSERT_TRUE(MeetingRig::WaitFor(
        [&] {
            for (const auto& t : ben.Events("tap")) {
                if (t.dump().find("*/ToolPanel/Bar/MarkTog") != std::string::npos) return true;
            }
            return false;
        },
        40s))
        << ben.Dump();
    // The viewer never showed it: no orange in the video.
    for (const auto& file : ReceivedFrames(ben, 1)) {
        auto e = ExtentOf(file, kOrange);
        if (e) {
            EXPECT_LT(e->pixels, 50) << file;
        }
    }
}

}  // namespace
