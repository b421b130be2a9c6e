/*
 * Walks a simulated phone through a world, has the localization service build a map from the
 * captured images, and measures localization on that map against the simulator's true poses.
 * RunMapCommand checks the options, prepares the engine, clock and log sinks, and prints the
 * report that Session fills in. Session::Run goes through fixed stages: probe the service, clear,
 * walk, construct, wait for the build, load, test. Waiting means stepping engine frames until a
 * condition holds or a limit in real time passes, and the flags of WalkClock set how fast those
 * frames follow one another.
 */
#include "veyla/app/map_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/android/permissions.h"
#include "platform/ar/ar_device.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/cli/command_line.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/screen_capture.h"
#include "platform/files/atomic_write.h"
#include "platform/location/location_plugin.h"
#include "platform/location/sim_location_source.h"
#include "platform/sim/handset.h"
#include "platform/sim/handset_config.h"
#include "platform/sim/map_capture.h"
#include "platform/sim/trajectory.h"
#include "veyla/app/terminal_progress.h"
#include "veyla/mapping/mapping_scene.h"
#include "veyla/mapping/point_cloud_renderer.h"
#include "veyla/rest/localization_jobs.h"

namespace veyla {

namespace fs = std::filesystem;
using engine::Quaternion;
using engine::Vector3;
using platform::files::Fail;
using platform::files::Result;

namespace {

constexpr double kFrame = 1.0 / 30.0;       // simulated seconds per frame
constexpr double kTurnDegrees = 40.0;       // a turn that asks for a capture
// Both limits have to hold. An error of 0.04 m and 1.2 degrees is not within.
constexpr double kWithinMetres = 0.05;      // a test "within" the truth
constexpr double kWithinDegrees = 1.0;
constexpr double kConstructSeconds = 600;   // longest wait for the service's build (real)
constexpr double kJobSeconds = 120;         // longest wait for one exchange (real)
// 45 frames of 1/30 s are 1.5 simulated seconds of walking. Frames spent standing at a test stop
// are not counted.
constexpr int kFrameEvery = 45;             // testing frames between saved screens
constexpr const char* kUsage =
    "Usage: veyla map --service URL --world FILE --trajectory FILE --data-dir D [--settings FILE] [--every METRES]\n"
    "                 [--test-trajectory FILE] [--test-every SECONDS] [--trace F] [--frames DIR]";

// Frames of a fixed simulated length; paced to real time only while the
// session waits for the service, so that walking runs as fast as the
// machine allows and waiting does not spin.
class WalkClock : public engine::Clock {
  public:
    WalkClock() : m_start(std::chrono::steady_clock::now()), m_last(m_start) {}
    // Returns the same step however long the frame really took, so the walk doesn't depend on the
    // machine's speed. When a paced frame has overrun its slot, the target time has passed and
    // sleep_until returns at once.
    double NextFrame(int) override {
        if (paced) {
            const auto next = m_last + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(kFrame));
            std::this_thread::sleep_until(next);
        } else if (idle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_last = std::chrono::steady_clock::now();
        return kFrame;
    }
    // Taken from the steady clock, so a change of the system's time of day doesn't move it.
    double RealNow() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }
    // Takes precedence over idle when both are set. The code that sets either flag clears it again
    // after its wait.
    bool paced = false;
    bool idle = false;

  private:
    std::chrono::steady_clock::time_point m_start, m_last;
};

// Accepts both kinds of file. If neither loader takes it, the error of the first one, the plain
// trajectory, is reported.
Result<platform::sim::Trajectory> LoadTrajectory(const fs::path& file) {
    auto trajectory = platform::sim::Trajectory::Load(file);
    if (trajectory) return trajectory;
    // A capture path is a trajectory with capture times.
    auto path = platform::sim::CapturePath::Load(file);
    // The capture times are dropped: Session::Walk chooses its own captures by distance and turn.
    if (path) return path->trajectory;
    return Fail(trajectory.error());
}

// Walks the keyframes from last to first and mirrors their times, so the times still rise: keys at
// 0, 2 and 5 become 0, 3 and 5. The poses stay as they are, so the phone goes backwards while
// facing the way it faced before and sees the views it mapped.
platform::sim::Trajectory Reversed(const platform::sim::Trajectory& t) {
    std::vector<platform::sim::Keyframe> keys;
    const double end = t.endTime();
    for (auto it = t.keyframes().rbegin(); it != t.keyframes().rend(); ++it) {
        keys.push_back({end - it->time, it->pose});
    }
    return platform::sim::Trajectory(std::move(keys));
}

// What a session needs from the input files: the phone in its world, the mapping walk, and the
// walk of the tests.
struct Setup {
    std::shared_ptr<platform::sim::Handset> handset;
    platform::sim::Trajectory walk;
    platform::sim::Trajectory back;
};

// Reads the input files before the engine is touched, so that a bad file ends the command without
// a session. An error comes back as text for the user.
Result<Setup> LoadSetup(const MapCommandOptions& options) {
    std::ifstream in(options.world, std::ios::binary);
    if (!in) return Fail("cannot open " + options.world.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The false turns exceptions off: broken text gives a discarded value, which is tested next.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Fail(options.world.string() + " is not JSON");
    platform::sim::HandsetConfig config;
    fs::path worldFile = options.world;
    // A "world" key marks a handset file, which brings its own configuration and names the world
    // to load. Without the key the file itself is the world, and the handset keeps its default
    // configuration.
    if (json.contains("world")) {
        auto setup = platform::sim::HandsetSetup::Load(options.world);
        if (!setup) return Fail(setup.error());
        config = setup->config;
        worldFile = setup->world;
    }
    auto world = platform::sim::World::Load(worldFile);
    if (!world) return Fail(world.error());
    Setup out;
    auto walk = LoadTrajectory(options.trajectory);
    if (!walk) return Fail(walk.error());
    // Building a new trajectory from the keyframes leaves the looping behind, so that the walk has
    // an end to reach.
    if (walk->loop()) {
        out.walk = platform::sim::Trajectory(walk->keyframes());  // walked once
    } else {
        out.walk = std::move(*walk);
    }
    if (!options.testTrajectory.empty()) {
        auto back = LoadTrajectory(options.testTrajectory);
        if (!back) return Fail(back.error());
        out.back = platform::sim::Trajectory(back->keyframes());
    } else {
        // Needs out.walk, so the mapping walk has to be loaded first.
        out.back = Reversed(out.walk);
    }
    out.handset = std::make_shared<platform::sim::Handset>(
        std::make_shared<const platform::sim::World>(std::move(*world)), config);
    return out;
}

double Degrees(const Quaternion& a, const Quaternion& b) { return Quaternion::Angle(a, b); }

// One mapping run from start to finish. It holds the options by reference and the clock as a plain
// pointer, so both have to outlive it. SetSetup must be called before Run, which uses the handset
// and the walks straight away.
class Session {
  public:
    Session(const MapCommandOptions& options, WalkClock* clock) : m_options(options), m_clock(clock) {}

    int Run(MapCommandReport& report);

  private:
    // Steps frames until `done` or `seconds` of real time pass.
    template <typename F>
    bool FramesUntil(F done, double seconds) {
        // The condition is asked before the limit and before a frame is stepped: one that already
        // holds costs no frame. The limit is looked at between frames, so one long frame can
        // overrun it.
        const double end = engine::Time::realtimeSinceStartup() + seconds;
        while (!done()) {
            if (engine::Time::realtimeSinceStartup() >= end) return false;
            Frame();
        }
        return true;
    }
    // The pose is set before the engine frame, so callers change m_pose first and then step; the
    // phone stands still for as long as m_pose is left alone.
    void Frame() {
        m_handset->HoldAt(m_pose);
        engine::Engine::Get().Frame();
    }
    void Progress(float value, const std::string& text) {
        if (m_bar) m_bar->Show(value, text);
    }
    bool ProbeService(std::string& why);
    // True once the mapper has no jobs left, at once if it had none; false if the time ran out
    // first.
    bool WaitForQueue(double seconds) {
        return FramesUntil([&] { return m_scene.mapper()->jobCount() == 0; }, seconds);
    }
    bool Walk(MapCommandReport& report);
    std::string WaitForBuild(std::int32_t id);
    void Test(MapCommandReport& report);
    void Judge(const MapperTestResult& r, MapCommandReport& report);
    void SaveScreen(MapCommandReport& report);

    const MapCommandOptions& m_options;
    WalkClock* m_clock;
    Setup m_setup;
    std::shared_ptr<platform::sim::Handset> m_handset;
    platform::sim::Pose m_pose;
    MappingScene m_scene;
    std::shared_ptr<TerminalProgress> m_bar;
    // Sums over the successful tests, kept apart for device and service. Run divides them by the
    // counts below to get the mean errors.
    double m_deviceMetres = 0, m_serverMetres = 0;
    int m_deviceSucc = 0, m_serverSucc = 0;
    int m_testFrames = 0;
    double m_walkTime = 0;  // where on the test walk the phone is

  public:
    void SetSetup(Setup setup) {
        m_setup = std::move(setup);
        m_handset = m_setup.handset;
    }
    void SetBar(std::shared_ptr<TerminalProgress> bar) { m_bar = std::move(bar); }
};

// Sends one status request and returns true if a result came back, whatever that result says.
// Otherwise `why` tells the user what happened: an HTTP status, no answer in time, or the text of
// an exception.
bool Session::ProbeService(std::string& why) {
    JobStatusAsync probe;
    bool answered = false;
    probe.OnResult = [&](const SDKResultBase&) { answered = true; };
    probe.OnError = [&](const platform::net::HttpResponse& r) { why = "it answered HTTP " + std::to_string(r.statusCode); };
    engine::Task<void> task = probe.RunJobAsync();
    m_clock->paced = true;
    FramesUntil([&] { return task.IsDone(); }, kJobSeconds);
    m_clock->paced = false;
    if (!task.IsDone()) why = "it did not answer";
    if (task.IsFaulted()) {
        // The task keeps its failure as an exception pointer; throwing it again is the way to get
        // at the message.
        try {
            std::rethrow_exception(task.Error());
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    return answered;
}

// Each pass of the loop does one of three things: wait for a running capture, start a capture, or
// move on by one frame. The walk time stands still during the first two, so the phone holds its
// pose until the capture is over. Returns false if the last captures or uploads didn't finish in
// time.
bool Session::Walk(MapCommandReport& report) {
    Mapper* mapper = m_scene.mapper();
    engine::Button* anchor = m_scene.button("Anchor");
    const platform::sim::Trajectory& walk = m_setup.walk;
    double t = walk.startTime();
    std::optional<platform::sim::Pose> last;
    int asked = 0;
    while (true) {
        if (mapper->captureBusy()) {
            m_clock->idle = true;
            Frame();
            continue;
        }
        m_clock->idle = false;
        // True at the first pose, where there is no last capture. After that the distance is the
        // straight line from the last capture, not the length walked: at 1 m/s and 0.5 m that is
        // about every 15 frames. A turn of 40 degrees on the spot also counts.
        const bool moved = !last || (m_pose.position - last->position).magnitude() >= m_options.every ||
                           Degrees(m_pose.rotation, last->rotation) >= kTurnDegrees;
        if (moved) {
            // Set before the press, so that the next pass sees no movement and doesn't ask for the
            // same pose twice.
            last = m_pose;
            anchor->Press();
            ++asked;
            // The lower bound avoids a division by zero for a walk without duration, such as a
            // single keyframe.
            Progress(static_cast<float>((t - walk.startTime()) / std::max(1e-9, walk.duration())),
                     fmt::format("capturing: {} images", asked));
            Frame();
            continue;
        }
        // Tested after the capture check, so the final pose can still get its capture. The clamp
        // below makes the last step land exactly on the end time.
        if (t >= walk.endTime()) break;
        t = std::min(t + kFrame, walk.endTime());
        m_pose = walk.PoseAt(t);
        Frame();
    }
    // The last uploads.
    m_clock->idle = true;
    // First the running capture, then the job queue, each with its own limit. If the capture
    // doesn't end, the queue isn't waited for.
    const bool done = FramesUntil([&] { return !mapper->captureBusy(); }, kJobSeconds) && WaitForQueue(kJobSeconds);
    m_clock->idle = false;
    // Set on failure too, as RunMapCommand prints the image count of a failed run.
    report.images = mapper->imageIndex();
    return done;
}

// Asks the service for its job list about once a second until the job with this id is "done" or
// "failed", and returns that word, or "timed out" after kConstructSeconds.
std::string Session::WaitForBuild(std::int32_t id) {
    std::string state;
    double nextAsk = 0;
    std::optional<engine::Task<void>> asking;
    m_clock->paced = true;
    const bool ended = FramesUntil(
        [&] {
            if (state == "done" || state == "failed") return true;
            // One request at a time: a slow answer delays the next question instead of piling up
            // requests. nextAsk starts at 0, so the first one goes out at once.
            if (asking && !asking->IsDone()) return false;
            if (engine::Time::realtimeSinceStartup() < nextAsk) return false;
            nextAsk = engine::Time::realtimeSinceStartup() + 1.0;
            auto list = std::make_shared<JobListJobsAsync>();
            list->OnResult = [&state, id](const SDKResultBase& r) {
                const auto* jobs = dynamic_cast<const SDKJobsResult*>(&r);
                // An answer of another type or without success leaves the state as it was, and the
                // next question a second later tries again.
                if (jobs == nullptr || !jobs->Succeeded()) return;
                for (const SDKJob& j : jobs->jobs) {
                    if (j.id == id) state = j.status;
                }
            };
            asking = list->RunJobAsync();
            Progress(0.5f, "constructing map " + std::to_string(id) + (state.empty() ? "" : ": " + state));
            return false;
        },
        kConstructSeconds);
    m_clock->paced = false;
    return ended ? state : "timed out";
}

// Called for a test result of either kind. Measures it against the true pose, counts it in the
// report and writes a trace line.
void Session::Judge(const MapperTestResult& r, MapCommandReport& report) {
    // Where the phone truly was, in the session space the map was built in.
    const auto device = platform::ar::ArDevice::Current();
    // The pose at the time of the picture, not of the answer, which can arrive many frames later.
    const platform::sim::Pose world = m_handset->PoseAt(r.imageTimestamp);
    platform::ar::Pose truth{world.position, world.rotation};
    // The handset's pose is in world coordinates; the inverse of the session-to-world transform
    // brings it into the session's space, where the result is given.
    if (device) truth = device->sessionToWorld().Inverse() * truth;
    // The -1 stays in the trace for a failed test, where there is no error to measure.
    double metres = -1, degrees = -1;
    bool within = false;
    if (r.success) {
        metres = (r.position - truth.position).magnitude();
        degrees = Degrees(r.rotation, truth.rotation);
        within = metres <= kWithinMetres && degrees <= kWithinDegrees;
    }
    // A failed test raises the number of tests but not the sums, so it lowers the share within the
    // limits and leaves the mean error alone.
    if (r.server) {
        ++report.serverTests;
        if (within) ++report.serverWithin;
        if (r.success) {
            m_serverMetres += metres;
            ++m_serverSucc;
        }
    } else {
        ++report.deviceTests;
        if (within) ++report.deviceWithin;
        if (r.success) {
            m_deviceMetres += metres;
            ++m_deviceSucc;
        }
    }
    nlohmann::json fields = {{"path", r.server ? "service" : "device"},
                             {"walkSeconds", m_walkTime},
                             {"success", r.success},
                             {"map", r.map},
                             {"errorMetres", metres},
                             {"errorDegrees", degrees},
                             {"within", within}};
    engine::Debug::Trace("maptest", fields.dump());
}

// Writes the current screen as a PNG named after the frame number. With six digits the names sort
// in time order: frame 1234 is map_001234.png. A failed write is logged and the run goes on.
void Session::SaveScreen(MapCommandReport& report) {
    auto shot = engine::ScreenCapture::Capture();
    if (!shot) return;
    const int w = shot->width(), h = shot->height();
    const auto* texels = reinterpret_cast<const std::uint8_t*>(shot->colorBuffer());
    // The screen's colour buffer has its bottom row first, so the encoder is told to turn it over.
    const auto png = engine::EncodePng(std::span<const std::uint8_t>(texels, static_cast<std::size_t>(w) * h * 4), w,
                                       h, engine::PixelLayout::RGBA32, /*bottomUp=*/true);
    const fs::path file = m_options.frames / fmt::format("map_{:06d}.png", engine::Time::frameCount());
    const auto saved = platform::files::WriteFileAtomic(file, png);
    if (saved) {
        ++report.framesSaved;
        engine::Debug::Trace("screen", nlohmann::json{{"file", file.filename().string()}}.dump());
    } else {
        engine::Debug::LogError("screen not saved: " + saved.error());
    }
}

// Walks the test path and stops at regular times to localize, once on the device and once through
// the service. The results arrive through onTestResult while the phone stands still, and Judge
// compares them with the truth.
void Session::Test(MapCommandReport& report) {
    Mapper* mapper = m_scene.mapper();
    mapper->onTestResult.Subscribe([this, &report](const MapperTestResult& r) { Judge(r, report); });
    const platform::sim::Trajectory& back = m_setup.back;
    double t = back.startTime();
    double nextTest = t;
    // Counts the stop at the start as well: 10 seconds with a test every second give 11 stops. It
    // just serves the progress display.
    const int total = std::max(1, static_cast<int>(back.duration() / m_options.testEvery) + 1);
    int stops = 0;
    // A stop is over when no test is running and the job queue is empty.
    auto idle = [&] { return !mapper->testBusy() && mapper->jobCount() == 0; };
    auto frame = [&] {
        Frame();
        if (!m_options.frames.empty() && ++m_testFrames % kFrameEvery == 0) SaveScreen(report);
    };
    m_pose = back.PoseAt(t);
    // The first stop sees the picture of its own pose.
    Frame();
    while (true) {
        // Checked before the end of the walk, so a stop that falls on the last pose still takes
        // place.
        if (t >= nextTest) {
            ++stops;
            Progress(static_cast<float>(stops) / total, fmt::format("testing: {}/{} stops", stops, total));
            m_clock->idle = true;
            // Both tests of a stop read the same picture.
            m_scene.button("Localize")->Press();
            m_scene.button("LocalizeServer")->Press();
            FramesUntil(idle, kJobSeconds);
            m_clock->idle = false;
            // Counted on from the planned time, not from t. A stop that came a fraction of a frame
            // late doesn't push back the ones after it.
            nextTest += m_options.testEvery;
        }
        if (t >= back.endTime()) break;
        t = std::min(t + kFrame, back.endTime());
        // Judge writes this to the trace, where it tells at which point of the walk a test was
        // made.
        m_walkTime = t - back.startTime();
        m_pose = back.PoseAt(t);
        frame();
    }
    if (!m_options.frames.empty()) SaveScreen(report);
}

// Returns 0 when all stages were gone through, 1 when one failed and 2 when the service can't be
// reached. A 0 doesn't mean that a test succeeded: RunMapCommand decides that from the counts.
int Session::Run(MapCommandReport& report) {
    m_pose = m_setup.walk.PoseAt(m_setup.walk.startTime());
    // The phone is placed at the start of the walk before it is installed, so the camera starts
    // with the view from there.
    m_handset->HoldAt(m_pose);
    platform::sim::Handset::Install(m_handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();
    platform::location::SimLocationSource::UseForSimulatedHandset();
    platform::location::LocationPlugin::Register();
    platform::android::Permission::SetPolicy(
        {{platform::android::kCamera, platform::android::kFineLocation}, true});

    MappingSceneOptions sceneOptions;
    sceneOptions.server = m_options.service;
    sceneOptions.showCamera = !m_options.frames.empty();
    m_scene = MappingScene::Build(sceneOptions);
    Mapper* mapper = m_scene.mapper();
    mapper->onConnect.Subscribe([&report] { ++report.connected; });
    mapper->onFailedToConnect.Subscribe([&report] { ++report.notConnected; });

    std::string why;
    // Asked first, so that an unreachable service ends the run before the phone has taken a step.
    if (!ProbeService(why)) {
        std::fprintf(stderr, "veyla map: cannot reach the localization service at %s: %s\n",
                     m_options.service.c_str(), why.c_str());
        return 2;
    }
    // The camera follows the settings' resolution, once they are read.
    Frame();
    // The number comes from the settings, so it is clamped to 0 to 3 before it is cast to the
    // enumeration: a 7 becomes 3.
    m_scene.sdk()->SetAndroidResolution(static_cast<VAZidoviroZavezODO::CameraResolution>(
        std::clamp(m_scene.settings()->resolution(), 0, 3)));
    if (!FramesUntil([] { return platform::ar::ArSession::state() == platform::ar::ArSessionState::SessionTracking; },
                     kJobSeconds)) {
        std::fprintf(stderr, "veyla map: the AR session does not track\n");
        return 1;
    }

    m_scene.button("Clear")->Press();
    m_clock->idle = true;
    // The clearing has to leave the queue before the first capture joins it.
    WaitForQueue(kJobSeconds);
    m_clock->idle = false;

    if (!Walk(report) || report.images == 0) {
        if (m_bar) m_bar->Finish();
        std::fprintf(stderr, "veyla map: the captures did not reach the service\n");
        return 1;
    }
    m_scene.button("Construct")->Press();
    m_clock->idle = true;
    WaitForQueue(kJobSeconds);
    m_clock->idle = false;
    // Read after the queue has emptied, when the answer to the construct job is in. Zero or less
    // means that no build was started.
    const std::int32_t id = mapper->lastConstructedMap();
    if (id <= 0) {
        if (m_bar) m_bar->Finish();
        std::fprintf(stderr, "veyla map: the service did not start constructing a map\n");
        return 1;
    }
    const std::string state = WaitForBuild(id);
    if (state != "done") {
        if (m_bar) m_bar->Finish();
        std::fprintf(stderr, "veyla map: map %d was not built (%s)\n", id, state.c_str());
        return 1;
    }
    Progress(0.6f, "loading map " + std::to_string(id));
    mapper->LoadMap(id);
    m_clock->paced = true;
    // Both parts are needed: the id shows that the record belongs to this map, the flag that its
    // load has ended, well or badly.
    FramesUntil([&] { return mapper->lastLoad().id == id && mapper->lastLoad().finished; }, kJobSeconds);
    m_clock->paced = false;
    // Filled in before the check below, so the map's id and digests are printed even when it
    // doesn't load.
    report.mapId = id;
    report.sha256 = mapper->lastLoad().sha256;
    report.serviceSha256 = mapper->lastLoad().sha256_al;
    // No entry for the id means that the finished load brought no map.
    if (mapper->pcr.count(id) == 0) {
        if (m_bar) m_bar->Finish();
        std::fprintf(stderr, "veyla map: map %d does not load\n", id);
        return 1;
    }
    if (!m_options.frames.empty()) {
        Frame();
        SaveScreen(report);
    }
    Test(report);
    if (m_bar) m_bar->Finish();
    report.locSucc = mapper->Stats().locSucc;
    report.locFail = mapper->Stats().locFail;
    // The last success, refreshed with the camera every frame since.
    const LocalizerPose& last = mapper->lastLocalizedPose;
    report.lastPoseValid = last.valid;
    report.lastLatitude = last.vLatitude;
    report.lastLongitude = last.vLongitude;
    engine::Debug::Trace("lastpose", nlohmann::json{{"valid", last.valid},
                                                    {"latitude", last.vLatitude},
                                                    {"longitude", last.vLongitude},
                                                    {"altitude", last.vAltitude}}
                                         .dump());
    // Guards against dividing by zero: without a success the mean keeps the report's initial
    // value.
    if (m_deviceSucc > 0) report.deviceMeanMetres = m_deviceMetres / m_deviceSucc;
    if (m_serverSucc > 0) report.serverMeanMetres = m_serverMetres / m_serverSucc;
    return 0;
}

// 3 of 4 gives "3/4 (75.0 %)". No tests give "0/0" without a percentage, which would divide by
// zero.
std::string Share(int within, int tests) {
    return tests > 0 ? fmt::format("{}/{} ({:.1f} %)", within, tests, 100.0 * within / tests) : "0/0";
}

}  // namespace

// The options are bound by reference and have to outlive the parsing. The returned subcommand lets
// the caller ask whether it was the one given.
CLI::App* AddMapCommand(CLI::App& app, MapCommandOptions& options) {
    CLI::App* command = app.add_subcommand(
        "map",
        "walk the simulated phone through a world capturing images, have the localization service build a map\n"
        "of them, load it and test localization against it on the way back");
    command->footer(platform::cli::ExitCodesFooter(
        {{0, "the map localizes"},
         {1, "construction or every localization test failed"},
         {2, "bad command line, or an unreachable service"}}));
    // The values are checked by RunMapCommand, which answers a bad one with
    // the usage line and exit status 2.
    command->add_option("--service", options.service, "base URL of the localization service (http:// or https://)")
        ->required();
    command->add_option("--world", options.world, "world description, or a handset file naming its world")
        ->required();
    command->add_option("--trajectory", options.trajectory, "the mapping walk (trajectory or capture path file)")
        ->required();
    command->add_option("--data-dir", options.dataDir, "persistent data folder: settings.json and the captured images")
        ->required();
    command->add_option("--settings", options.settings, "the tool's settings file (copied to the data folder)");
    // The 0.5 is help text; the value used without the option is the initial one in
    // MapCommandOptions. The same goes for --test-every below.
    command->add_option("--every", options.every, "metres walked between captures")->default_str("0.5");
    command->add_option("--test-trajectory", options.testTrajectory,
                        "the walk of the tests (default: the mapping walk, backwards)");
    command->add_option("--test-every", options.testEvery, "seconds walked between tests")->default_str("1");
    command->add_option("--trace", options.trace, "write JSON lines of what happened");
    command->add_option("--frames", options.frames, "save screens with the point cloud as PNG into this folder");
    return command;
}

int RunMapCommand(const MapCommandOptions& options) { return RunMapCommand(options, std::cout, nullptr); }

// Returns the first problem found as text for the user, or an empty string when the options can be
// used.
static std::string CheckOptions(const MapCommandOptions& o) {
    if (o.service.rfind("http://", 0) != 0 && o.service.rfind("https://", 0) != 0) {
        return "--service: not an http:// or https:// URL: " + o.service;
    }
    std::error_code ec;
    for (const auto& [flag, file] : {std::pair<const char*, const fs::path*>{"--world", &o.world},
                                     {"--trajectory", &o.trajectory},
                                     {"--settings", &o.settings},
                                     {"--test-trajectory", &o.testTrajectory}}) {
        // An optional file may be left out. An empty --world or --trajectory is not skipped and
        // fails the file check below.
        if (file->empty() && std::string(flag) != "--world" && std::string(flag) != "--trajectory") continue;
        if (!fs::is_regular_file(*file, ec)) return std::string(flag) + ": no such file: " + file->string();
    }
    if (o.dataDir.empty()) return "--data-dir: a folder is needed";
    // Written as !(x > 0) because comparisons with NaN are false, so this form refuses NaN along
    // with zero and negative numbers. Infinity needs the second test.
    if (!(o.every > 0) || !std::isfinite(o.every)) return "--every: a positive number of metres is needed";
    if (!(o.testEvery > 0) || !std::isfinite(o.testEvery)) return "--test-every: a positive number of seconds is needed";
    return {};
}

// Sets up process-wide state (the engine, its clock, the log sinks), runs one session and writes
// the results to `out`. Exit status 2 covers what is wrong before the walk, 1 a failed stage or no
// successful localization. reportOut may be null; it is left untouched when the command ends
// before a session.
int RunMapCommand(const MapCommandOptions& options, std::ostream& out, MapCommandReport* reportOut) {
    auto fatal = [](const std::string& message) {
        std::fprintf(stderr, "veyla map: %s\n", message.c_str());
        return 2;
    };
    if (const std::string bad = CheckOptions(options); !bad.empty()) {
        std::fprintf(stderr, "veyla map: %s\n%s\n", bad.c_str(), kUsage);
        return 2;
    }
    std::error_code ec;
    fs::create_directories(options.dataDir, ec);
    if (ec) return fatal("cannot make " + options.dataDir.string() + ": " + ec.message());
    if (!options.frames.empty()) {
        fs::create_directories(options.frames, ec);
        if (ec) return fatal("cannot make " + options.frames.string() + ": " + ec.message());
    }
    // Copied before the session starts, because the tool takes its settings from the data folder.
    // An existing settings.json there is replaced.
    if (!options.settings.empty()) {
        std::ifstream in(options.settings, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) return fatal("cannot read " + options.settings.string());
        const auto copied = platform::files::WriteFileAtomic(options.dataDir / "settings.json", text);
        if (!copied) return fatal(copied.error());
    }
    auto setup = LoadSetup(options);
    if (!setup) return fatal(setup.error());

    engine::MainThread::Adopt();
    engine::Engine& e = engine::Engine::Get();
    auto clock = std::make_unique<WalkClock>();
    // The engine takes ownership of the clock; this pointer lets the session switch its flags.
    WalkClock* clockView = clock.get();
    e.SetClock(std::move(clock));
    e.Reset();
    engine::Application::SetAppName("veyla");
    // Made absolute, so the folder stays the same if the working directory changes.
    engine::Application::SetPersistentDataPath(fs::absolute(options.dataDir).string());
    // A phone held upright: the picture's rows run across the screen.
    engine::Screen::SetResolution(480, 640);

    std::shared_ptr<TerminalProgress> bar;
    if (options.progressBar || ::isatty(STDERR_FILENO) == 1) {
        bar = std::make_shared<TerminalProgress>(stderr);
        // The other sinks go, so that log lines pass through the bar's sink and don't cut into the
        // bar.
        engine::Debug::RemoveAllSinks();
        engine::Debug::AddSink(std::make_shared<TerminalLogSink>(bar, false));
    }
    std::shared_ptr<engine::TraceFileSink> trace;
    if (!options.trace.empty()) {
        trace = std::make_shared<engine::TraceFileSink>(options.trace.string());
        if (!trace->ok()) return fatal("cannot write " + options.trace.string());
        engine::Debug::AddSink(trace);
    }

    MapCommandReport report;
    int code = 0;
    {
        // The block ends the session, with its scene and mapper, before the engine is reset below.
        Session session(options, clockView);
        session.SetSetup(std::move(*setup));
        session.SetBar(bar);
        code = session.Run(report);
    }
    e.Reset();
    if (trace) engine::Debug::RemoveSink(trace);
    if (bar) engine::Debug::ResetSinks();

    // A failed run still reports how many images it captured, if there were any.
    if (code == 0 || report.images > 0) {
        out << fmt::format("images: {} (connected {} / not connected {})\n", report.images, report.connected,
                           report.notConnected);
    }
    if (report.mapId > 0) {
        out << fmt::format("map: {}\n", report.mapId);
        out << fmt::format("sha256: {}\n", report.sha256);
        out << fmt::format("service sha256_al: {}\n", report.serviceSha256);
    }
    if (code == 0) {
        out << fmt::format("locSucc: {} / locFail: {}\n", report.locSucc, report.locFail);
        out << fmt::format("device tests within 5 cm and 1 degree: {}, mean error {:.4f} m\n",
                           Share(report.deviceWithin, report.deviceTests), report.deviceMeanMetres);
        out << fmt::format("service tests within 5 cm and 1 degree: {}, mean error {:.4f} m\n",
                           Share(report.serverWithin, report.serverTests), report.serverMeanMetres);
        if (report.lastPoseValid) {
            out << fmt::format("last localized pose: latitude {:.7f}, longitude {:.7f}\n", report.lastLatitude,
                               report.lastLongitude);
        }
        if (!options.frames.empty()) out << fmt::format("frames: {} in {}\n", report.framesSaved, options.frames.string());
        // All stages went through, but not one localization succeeded: the map is of no use, so
        // the status becomes 1.
        if (report.locSucc == 0) code = 1;
    }
    if (reportOut) *reportOut = report;
    return code;
}

}  // namespace veyla
