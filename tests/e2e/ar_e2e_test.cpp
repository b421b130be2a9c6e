// Marks as the members of a real meeting see them: broker, meeting server,
// relay and two kavrin processes. On the plain camera a viewer's tap shows a
// point marker in the video and a stroke on a frozen view starts where the
// finger went down; on AR (the AR framework, and the handset AR engine on a
// phone of its maker) a viewer's tap on the floor places an arrow on the
// floor, where the simulated world says the tapped pixel shows it, and the
// arrow stays there while the sharer walks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/ar/display_transform.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/screen.h"
#include "platform/sim/handset.h"
#include "tests/e2e/meeting_rig.h"

using namespace std::chrono_literals;
using e2e::Client;
using e2e::MeetingRig;

namespace {

std::string At(double t, const std::string& action) {
    return "{\"at\": " + std::to_string(t) + ", " + action + "}";
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // top row first
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

std::optional<Picture> LoadPicture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = engine::DecodeImage(bytes, engine::PixelLayout::RGB24, false);
    if (!decoded.image) return std::nullopt;
    return Picture{decoded.image->width, decoded.image->height, std::move(decoded.image->pixels)};
}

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

// The guest's colour (join number 1), for marks and strokes alike.
constexpr uint8_t kGreen[3] = {67, 207, 81};

bool IsGreen(const uint8_t* p, int tolerance = 45) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(p[i]) - int(kGreen[i])) > tolerance) return false;
    }
    return true;
}

int GreenAround(const Picture& p, int cx, int cy, int radius) {
    int n = 0;
    for (int y = std::max(0, cy - radius); y <= std::min(p.height - 1, cy + radius); ++y) {
        for (int x = std::max(0, cx - radius); x <= std::min(p.width - 1, cx + radius); ++x) n += IsGreen(p.At(x, y));
    }
    return n;
}

// The leftmost column of a green run in the band of rows around `row`, or -1.
int LeftmostGreen(const Picture& p, int row, int halfBand) {
    for (int x = 0; x < p.width; ++x) {
        int run = 0;
        for (int y = std::max(0, row - halfBand); y <= std::min(p.height - 1, row + halfBand); ++y) run += IsGreen(p.At(x, y));
        if (run >= 2) return x;
    }
    return -1;
}

engine::Vector3 V3(const nlohmann::json& a) { return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}; }

TEST(ArE2E, OnThePlainCameraAViewersPointShowsInTheVideoAndAStrokeStartsWhereTheFingerWentDown) {
    MeetingRig rig;
    rig.Start();
    rig.StartRelay();
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true});
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("banner", "当前正在分享你的画面"); }, 20s))
        << host.Dump();
    Client& guest = rig.Join({.id = 2, .nick = "guest",
                              .script = {At(8, R"("touch": [0.3, 0.62])"),
                                         At(12, R"("share": "FrozenScreen")"),
                                         At(16, R"("touch": [[0.15, 0.42], [0.25, 0.42], [0.35, 0.42], [0.45, 0.42], [0.55, 0.42], [0.65, 0.42], [0.75, 0.42], [0.85, 0.42]])")},
                              .framesEvery = 4});
    auto dump = [&] { return host.Dump() + guest.Dump(); };

    // The tap: a point marker in the guest's colour where the guest tapped,
    // in the video the guest receives (720 × 1280, top row first).
    bool pointSeen = false;
    EXPECT_TRUE(MeetingRig::WaitFor([&] {
        for (const auto& f : Frames(guest, "received_1_")) {
            auto p = LoadPicture(f);
            if (p && p->width == 720 && GreenAround(*p, int(0.3 * 720), int((1 - 0.62) * 1280), 8) > 60) {
                pointSeen = true;
                return true;
            }
        }
        return false;
    }, 40s)) << dump();
    EXPECT_TRUE(pointSeen);

    // The stroke, drawn on the frozen view: it starts at the touch-down point
    // (x = 0.15 of the width), not where the drag was first recognized.
    const int row = int((1 - 0.42) * 1280);
    int left = -1;
    EXPECT_TRUE(MeetingRig::WaitFor([&] {
        auto frames = Frames(guest, "received_1_");
        if (frames.empty()) return false;
        auto p = LoadPicture(frames.back());
        if (!p || p->width != 720) return false;
        left = LeftmostGreen(*p, row, 6);
        return left >= 0 && LeftmostGreen(*p, row, 6) < 0.5 * 720;
    }, 40s)) << dump();
    EXPECT_NEAR(left, 0.15 * 720, 16) << dump();
    EXPECT_TRUE(host.HasNotice("banner", "屏幕已冻结")) << dump();
}

// The sharer switches to AR, walks a metre and stands still looking at the
// floor; the guest chooses the arrow and taps the floor; the sharer walks
// a metre to the side, turning to keep the spot in view, and stands still.
void FloorArrowStaysOnTheFloor(const std::string& model, bool handsetEngine) {
    MeetingRig rig;
    rig.Start();
    rig.StartRelay();
    const nlohmann::json a = {{"position", {3.0, 1.45, 3.0}}, {"lookAt", {4.2, 0.0, 2.4}}};
    // A metre to the side, still looking at the part of the floor tapped.
    const nlohmann::json b = {{"position", {3.45, 1.45, 3.9}}, {"lookAt", {4.1, 0.0, 2.45}}};
    nlohmann::json walk = {{"loop", false}, {"keyframes", nlohmann::json::array()}};
    // It comes to that spot walking a metre with AR on, so the tracking
    // error has built up before the tap.
    const nlohmann::json a0 = {{"position", {2.0, 1.45, 3.0}}, {"lookAt", {3.2, 0.0, 2.4}}};
    for (auto [t, pose] : {std::pair{0.0, a0}, {6.0, a0}, {11.0, a}, {24.0, a}, {27.0, b}, {600.0, b}}) {
        nlohmann::json k = pose;
        k["time"] = t;
        walk["keyframes"].push_back(k);
    }
    nlohmann::json phone = {{"model", model},
                            {"camera", {{"noise", 0}}},
                            {"arFramework", {{"supported", true}}},
                            {"handsetAr", {{"supported", handsetEngine}, {"serviceInstalled", handsetEngine}}},
                            {"tracking", {{"drift", 0.002}, {"planeNoise", 0.003}, {"seed", 3}}}};
    const std::string handsetFile = rig.UseHandset(phone, walk);
    Client& host = rig.Join({.id = 1, .nick = "host", .caller = true, .script = {At(5, R"("tap": "*/ARBtn")")},
                             .framesEvery = 30});
    // The host is the first member, so the sharer.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("banner", "当前正在分享你的画面"); }, 20s))
        << host.Dump();
    rig.UseHandset({{"camera", {{"noise", 0}}}});
    Client& guest = rig.Join({.id = 2, .nick = "guest",
                              // The guest taps once it knows the host is in AR and its
                              // video has had time to show that view.
                              .script = {At(6, R"("after": "已进入AR模式", "share": "MarkType", "value": 0)"),
                                         At(8, R"("after": "已进入AR模式", "touch": [0.5, 0.4])")},
                              .framesEvery = 6});
    auto dump = [&] { return host.Dump() + guest.Dump(); };

    EXPECT_TRUE(MeetingRig::WaitFor([&] { return host.HasLog("device: " + model); }, 20s)) << dump();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return host.HasNotice("banner", "已进入AR模式"); }, 30s)) << dump();
    // The maker's phone runs the handset AR engine's template.
    EXPECT_TRUE(host.HasLog(handsetEngine ? "AR Ability: 3" : "AR Ability: 2")) << dump();
    EXPECT_EQ(host.HasLog("支持华为AR"), handsetEngine) << dump();
    std::optional<nlohmann::json> mark;
    ASSERT_TRUE(MeetingRig::WaitFor([&] {
        for (const auto& e : host.Events("mark")) {
            if (e.value("name", "") == "Arrow" && e.contains("world")) mark = e;
        }
        return mark.has_value();
    }, 40s)) << dump();

    // Ground truth: the true floor point under the tapped pixel, from where
    // the phone truly was for that picture.
    auto handset = platform::sim::Handset::Load(handsetFile);
    ASSERT_TRUE(handset) << handset.error();
    const auto& phoneConfig = (*handset)->config();
    const auto res = phoneConfig.camera.resolutions.front();
    const platform::sim::CameraModel camera = phoneConfig.camera.ModelFor(res.first, res.second);
    const platform::ar::CameraIntrinsics intrinsics{
        {float(camera.fx), float(camera.fy)}, {float(camera.ox), float(camera.oy)}, camera.width, camera.height};
    const int screenW = (*mark)["screenSize"][0], screenH = (*mark)["screenSize"][1];
    const platform::ar::DisplayTransform view(intrinsics, screenW, screenH, engine::ScreenOrientation::Portrait);
    const engine::Vector2 screen((*mark)["screen"][0].get<float>(), (*mark)["screen"][1].get<float>());
    const engine::Vector3 ray = view.ScreenRay(screen);
    // The sharer's own view ray agrees with this one.
    const engine::Vector3 traced = V3((*mark)["deviceRay"]);
    EXPECT_LT((traced - ray / ray.z).magnitude(), 2e-3f) << dump();
    const double tapTime = (*mark)["frameTime"];
    const platform::sim::Pose atTap = (*handset)->PoseAt(tapTime);
    const auto truth = (*handset)->world().Raycast(atTap.position, atTap.TransformDirection(ray));
    ASSERT_TRUE(truth);
    EXPECT_NEAR(truth->point.y, 0.0f, 1e-3f) << "the tap did not land on the floor";
    const float placement = (V3((*mark)["world"]) - truth->point).magnitude();
    std::printf("[ placement ] %s: %.4f m from the true floor point\n", model.c_str(), placement);
    EXPECT_LT(placement, 0.02f) << dump();

    // After the walk: the arrow is drawn where the true point projects from
    // where the phone now truly is.
    std::optional<nlohmann::json> later;
    ASSERT_TRUE(MeetingRig::WaitFor([&] {
        for (const auto& e : host.Events("markView")) {
            if (e["frameTime"].get<double>() > 29.0 && !e["marks"].empty()) later = e;
        }
        return later.has_value();
    }, 60s)) << dump();
    // Frames received from now on show the sharer standing at its new place
    // (a moment allowed for frames on their way).
    const auto settled = std::filesystem::file_time_type::clock::now() + 2s;
    const double viewTime = (*later)["frameTime"];
    const platform::sim::Pose atB = (*handset)->PoseAt(viewTime);
    EXPECT_GT((atB.position - atTap.position).magnitude(), 0.95f);
    const auto picture = camera.Project(atB.InverseTransformPoint(truth->point));
    ASSERT_TRUE(picture);
    const engine::Vector2 expected = view.PictureToScreen(*picture);
    const nlohmann::json& drawn = (*later)["marks"].back()["screen"];
    const float reprojection =
        (engine::Vector2(drawn[0].get<float>(), drawn[1].get<float>()) - expected).magnitude();
    std::printf("[ reprojection ] %s: %.2f px on the sharer's %dx%d screen\n", model.c_str(), reprojection, screenW,
                screenH);
    EXPECT_LT(reprojection, 8.0f) << dump();

    // And in the video the guest receives: the arrow's tip (its lowest green
    // pixels) is at that point, scaled to the video.
    const double sx = 720.0 / screenW, sy = 1280.0 / screenH;
    const int ex = int(expected.x * sx), ey = int((screenH - expected.y) * sy);
    int tipRow = -1, near = 0;
    EXPECT_TRUE(MeetingRig::WaitFor([&] {
        auto frames = Frames(guest, "received_1_");
        if (frames.empty() || std::filesystem::last_write_time(frames.back()) < settled) return false;
        auto p = LoadPicture(frames.back());
        if (!p || p->width != 720) return false;
        near = GreenAround(*p, ex, ey - 30, 40);
        // The lowest row of the arrow's head: green in it and in the rows
        // above it (a speck of green floor texture is not an arrow).
        auto greenInRow = [&](int y) {
            int run = 0;
            for (int x = std::max(0, ex - 12); x <= std::min(p->width - 1, ex + 12); ++x) run += IsGreen(p->At(x, y), 30);
            return run >= 2;
        };
        tipRow = -1;
        for (int y = std::min(p->height - 1, ey + 40); y >= std::max(6, ey - 40) && tipRow < 0; --y) {
            bool head = true;
            for (int k = 0; k < 6 && head; ++k) head = greenInRow(y - k);
            if (head) tipRow = y;
        }
        return near > 100 && tipRow >= 0;
    }, 30s)) << "green near the point: " << near << "\n" << dump();
    std::printf("[ video ] %s: the arrow's tip %d px from where the true point shows in the 720x1280 video\n",
                model.c_str(), std::abs(tipRow - ey));
    EXPECT_NEAR(tipRow, ey, 8) << dump();
    if (::testing::Test::HasFailure() && std::getenv("ORVEL_E2E_KEEP")) {
        const std::filesystem::path keep = std::getenv("ORVEL_E2E_KEEP");
        std::filesystem::create_directories(keep);
        for (const Client* c : {&host, &guest}) {
            const auto frames = Frames(*c, "");
            if (!frames.empty()) std::filesystem::copy_file(frames.back(), keep / (c->name + "_" + model + ".png"),
                                                            std::filesystem::copy_options::overwrite_existing);
        }
    }
}

TEST(ArE2E, AViewersArrowOnTheFloorStaysThereWhileTheSharerWalks) {
    FloorArrowStaysOnTheFloor("Orvel SimPhone", false);
}

TEST(ArE2E, TheSameOnTheHandsetEngineOfItsMakersPhone) { FloorArrowStaysOnTheFloor("HUAWEI P40 Pro", true); }

}  // namespace
