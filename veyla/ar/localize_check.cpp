/*
 * Runs a map against the simulated handset in real time and reports whether, and how exactly, it
 * localized. Input files are read and checked first, the handset is installed and, for a service
 * without a given map id, the id is looked up by digest. Then the scene is built, frames are
 * stepped for the asked duration, and the alignment is measured once at the end. Everything shares
 * the single global engine, which is reset before the run and again on the way out, so two checks
 * cannot overlap.
 */
#include "veyla/ar/localize_check.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/cli/command_line.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/time.h"
#include "platform/files/digest.h"
#include "platform/poseplugin/map_format.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/sim/handset.h"
#include "platform/sim/handset_config.h"
#include "veyla/ar/localization_scene.h"
#include "veyla/rest/localization_jobs.h"

namespace veyla::ar {

namespace fs = std::filesystem;
using platform::files::Fail;
using platform::files::Result;

namespace {

// Map points compared with the truth: the best observed ones come first.
constexpr std::size_t kMeasuredPoints = 500;

Result<std::vector<std::uint8_t>> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + path.string());
    return bytes;
}

Result<std::shared_ptr<platform::sim::Handset>> LoadHandset(const LocalizeCheckOptions& options) {
    auto text = ReadFile(options.world);
    if (!text) return Fail(text.error());
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns into an ordinary error.
    const auto json = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Fail(options.world.string() + " is not JSON");

    platform::sim::HandsetConfig config;
    fs::path worldFile = options.world;
    std::optional<fs::path> trajectoryFile;
    std::optional<platform::sim::Pose> pose;
    // The "world" key tells the two accepted kinds of file apart. A handset file names its world,
    // and perhaps a trajectory or pose; without the key, the file itself is loaded as the world
    // and the trajectory must come from the command line.
    if (json.contains("world")) {
        auto setup = platform::sim::HandsetSetup::Load(options.world);
        if (!setup) return Fail(setup.error());
        config = setup->config;
        worldFile = setup->world;
        trajectoryFile = setup->trajectory;
        pose = setup->pose;
    }
    // The command line wins over the file's trajectory, and a fixed pose is used only when neither
    // gives one.
    if (!options.trajectory.empty()) trajectoryFile = options.trajectory;
    if (!trajectoryFile && !pose) return Fail("no trajectory: give --trajectory, or a handset file that names one");
    // Asking for the handset engine overrides the file's settings, so that a handset described
    // without that engine can still be checked with it.
    if (options.engine == "handset") {
        config.handsetAr.supported = true;
        config.handsetAr.serviceInstalled = true;
    }
    auto world = platform::sim::World::Load(worldFile);
    if (!world) return Fail(world.error());
    auto handset = std::make_shared<platform::sim::Handset>(
        std::make_shared<const platform::sim::World>(std::move(*world)), config);
    if (trajectoryFile) {
        auto trajectory = platform::sim::Trajectory::Load(*trajectoryFile);
        if (!trajectory) return Fail(trajectory.error());
        handset->SetTrajectory(std::move(*trajectory));
    } else {
        handset->HoldAt(*pose);
    }
    return handset;
}

// Steps real-clock frames until `done` or `seconds` pass.
template <typename F>
bool FramesUntil(F done, double seconds) {
    // `done` is tested before the clock, so work that finishes in the last frame still counts as a
    // success. The clock is read only between frames, so a slow frame can run past the limit.
    const double end = engine::Time::unscaledTime() + seconds;
    while (!done()) {
        if (engine::Time::unscaledTime() >= end) return false;
        engine::Engine::Get().Frame();
    }
    return true;
}

// The id of the service's built map whose file is `mapBytes`.
Result<std::int32_t> FindServiceMap(const std::string& server, const std::vector<std::uint8_t>& mapBytes) {
    // A temporary settings component carries the server address for the requests. It is destroyed
    // at once before both returns that follow, so it is gone when the scene adds its own.
    engine::GameObject* holder = engine::GameObject::Create("Service lookup");
    holder->AddComponent<VAZidoviroZavezODO>()->SetLocalizationServer(server);
    // Lower case matters, because the digest is compared with the service's as plain text.
    const std::string digest = platform::files::Sha256Hex(mapBytes, platform::files::HexCase::Lower);

    std::vector<std::int32_t> built;
    JobListJobsAsync list;
    list.OnResult = [&](const SDKResultBase& r) {
        // A reply that is not a successful job list leaves `built` empty; if the task itself did
        // not fault, the lookup then ends with the "holds no map" error.
        if (const auto* jobs = dynamic_cast<const SDKJobsResult*>(&r); jobs && jobs->Succeeded()) {
            for (const SDKJob& j : jobs->jobs) {
                if (j.status == "done") built.push_back(j.id);
            }
        }
    };
    engine::Task<void> listed = list.RunJobAsync();
    if (!FramesUntil([&] { return listed.IsDone(); }, 120) || listed.IsFaulted()) {
        engine::DestroyImmediate(holder);
        return Fail("the localization service at " + server + " did not answer");
    }
    std::int32_t found = -1;
    for (std::int32_t id : built) {
        JobLoadMapAsync load;
        load.id = id;
        load.OnResult = [&](const SDKResultBase& r) {
            if (const auto* m = dynamic_cast<const SDKMapResult*>(&r); m && m->Succeeded() && m->sha256_al == digest) {
                found = id;
            }
        };
        engine::Task<void> loaded = load.RunJobAsync();
        FramesUntil([&] { return loaded.IsDone(); }, 120);
        // The first match ends the search, so of several identical maps the one listed earliest by
        // the service is used.
        if (found > 0) break;
    }
    engine::DestroyImmediate(holder);
    if (found <= 0) return Fail("the localization service holds no map like " + digest);
    return found;
}

// The walk's progress on stderr: on a terminal one line redrawn every
// second ("veyla localize: 12 s of 30 s, 9 attempts, 7 localized"),
// elsewhere such a line every 10 seconds.
class WalkProgress {
public:
    explicit WalkProgress(double duration) : m_duration(duration), m_terminal(::isatty(STDERR_FILENO) == 1) {}
    ~WalkProgress() { Finish(); }

    void Update(double elapsed, int attempts, int successes) {
        // The fraction is cut off, so 12.9 s shows as 12. m_shown starts at -1, which lets second
        // 0 print. Away from a terminal the lines come at 0, 10, 20 and so on, and one is skipped
        // if no frame falls within that second.
        const int second = static_cast<int>(elapsed);
        if (second == m_shown || (!m_terminal && second % 10 != 0)) return;
        m_shown = second;
        std::string line = fmt::format("veyla localize: {} s of {:g} s, {} attempts, {} localized", second,
                                       m_duration, attempts, successes);
        if (m_terminal) {
            // The cursor goes back to the start and the whole line is erased, so a shorter line
            // leaves no remains of a longer one.
            std::fprintf(stderr, "\r\033[2K%s", line.c_str());
            m_open = true;
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fflush(stderr);
    }
    // Closes the redrawn line so that later output starts on its own. Clearing m_open makes a
    // second call, such as the destructor's, print nothing.
    void Finish() {
        if (m_open) std::fprintf(stderr, "\n");
        m_open = false;
    }

private:
    double m_duration;
    bool m_terminal;
    bool m_open = false;
    int m_shown = -1;
};

}  // namespace

// The options are bound by reference and filled in during parsing, so `options` must outlive the
// returned command. The default_str texts only appear in the help; the values used when an option
// is absent are those `options` already holds.
CLI::App* AddLocalizeCheckCommand(CLI::App& app, LocalizeCheckOptions& options) {
    CLI::App* command = app.add_subcommand(
        "localize",
        "localize a map on the simulated handset along a trajectory and report how well it lines up");
    command->footer(platform::cli::ExitCodesFooter(
        {{0, "the map localized"},
         {1, "it never did"},
         {2, "bad command line, or the check could not start (unreadable files, no such map on the service)"}}));
    command->add_option("--world", options.world, "handset file (world and trajectory) or world description")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("--map", options.map, "map file of the world")->required()->check(CLI::ExistingFile);
    command->add_option("--server", options.server, "localize on this localization service (base URL)");
    command->add_option("--map-id", options.mapId, "the map's id on the service (default: found by its digest)");
    command->add_option("--trajectory", options.trajectory, "trajectory file (overrides the handset file's)")
        ->check(CLI::ExistingFile);
    command->add_option("--duration", options.duration, "seconds to walk")->default_str("30")->check(CLI::PositiveNumber);
    command->add_option("--engine", options.engine, "camera provider: framework (AR framework) or handset")
        ->default_str("framework")
        ->check(CLI::IsMember({"framework", "handset"}));
    command->add_option("--trace", options.trace, "write JSON lines of what happened");
    return command;
}

int RunLocalizeCheck(const LocalizeCheckOptions& options) { return RunLocalizeCheck(options, std::cout, nullptr); }

int RunLocalizeCheck(const LocalizeCheckOptions& options, std::ostream& out, LocalizeCheckReport* report) {
    engine::MainThread::Adopt();
    engine::Engine& e = engine::Engine::Get();
    e.SetClock(std::make_unique<engine::RealClock>());
    e.Reset();
    engine::Application::SetAppName("veyla");
    std::shared_ptr<engine::TraceFileSink> trace;
    if (!options.trace.empty()) {
        trace = std::make_shared<engine::TraceFileSink>(options.trace.string());
        if (!trace->ok()) {
            std::fprintf(stderr, "veyla localize: cannot write %s\n", options.trace.string().c_str());
            // Returns without `finish`, since no sink has been added and no scene built yet.
            return 2;
        }
        engine::Debug::AddSink(trace);
    }
    auto finish = [&](int code) {
        // The reset comes before the sink is removed, so that messages logged while the scene is
        // torn down still reach the trace.
        e.Reset();
        if (trace) engine::Debug::RemoveSink(trace);
        return code;
    };
    auto fatal = [&](const std::string& message) {
        std::fprintf(stderr, "veyla localize: %s\n", message.c_str());
        return finish(2);
    };

    auto mapBytes = ReadFile(options.map);
    if (!mapBytes) return fatal(mapBytes.error());
    std::string why;
    auto map = platform::poseplugin::ParseMap(*mapBytes, &why);
    if (!map) return fatal(options.map.string() + " is not a map: " + why);
    std::vector<engine::Vector3> points;
    // At most kMeasuredPoints are taken: a map of 1200 points gives 500, one of 80 gives all 80.
    for (std::size_t i = 0; i < map->points.size() && i < kMeasuredPoints; ++i) {
        points.emplace_back(map->points[i].x, map->points[i].y, map->points[i].z);
    }

    auto handset = LoadHandset(options);
    if (!handset) return fatal(handset.error());
    // The handset must be in place before the scene is built, because the scene's AR device is the
    // one of the installed handset.
    platform::sim::Handset::Install(*handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();

    LocalizationSceneOptions sceneOptions;
    // The bytes are moved, so `mapBytes` must not be read from here on; the service lookup below
    // uses the shared copy in `sceneOptions`.
    sceneOptions.mapBytes = std::make_shared<const MapBytes>(std::move(*mapBytes));
    sceneOptions.handsetEngine = options.engine == "handset";
    if (!options.server.empty()) {
        sceneOptions.server = options.server;
        sceneOptions.serverMapId = options.mapId;
        // A positive id from the command line is taken as given, with no digest check against the
        // service.
        if (sceneOptions.serverMapId <= 0) {
            auto id = FindServiceMap(options.server, *sceneOptions.mapBytes);
            if (!id) return fatal(id.error());
            sceneOptions.serverMapId = *id;
        }
    }
    // Taken after the service lookup, so waiting for the service does not use up the walk.
    // Building the scene does count.
    const double start = engine::Time::unscaledTime();
    LocalizationScene scene = LocalizationScene::Build(sceneOptions);
    // A negative handle means the map did not load, although its file parsed above. This ends as a
    // failed start, code 2, rather than as a walk without success.
    if (scene.map()->mapHandle() < 0) return fatal(options.map.string() + " does not load");

    {
        WalkProgress progress(options.duration);
        // Time is read after each frame, so the walk ends with the first frame that reaches the
        // duration, and the elapsed time reported may be slightly longer than asked.
        for (double elapsed = 0; elapsed < options.duration; elapsed = engine::Time::unscaledTime() - start) {
            e.Frame();
            const auto& stats = scene.localizer()->stats();
            progress.Update(elapsed, stats.localizationAttemptCount, stats.localizationSuccessCount);
        }
    }
    const double elapsed = engine::Time::unscaledTime() - start;

    LocalizeCheckReport r;
    r.attempts = scene.localizer()->stats().localizationAttemptCount;
    r.successes = scene.localizer()->stats().localizationSuccessCount;
    // The alignment describes the moment the walk ends, not an average over it. Without a sample
    // the two alignment lines are left out, but the trace record below is still written.
    if (auto sample = scene.Measure(points)) {
        r.measured = true;
        r.points = sample->points;
        r.meanMetres = sample->meanMetres;
        r.maxMetres = sample->maxMetres;
        r.pixelPoints = sample->pixelPoints;
        r.meanPixels = sample->meanPixels;
        r.maxPixels = sample->maxPixels;
    }
    out << "path: " << (options.server.empty() ? "device" : "service " + options.server) << " ("
        << (sceneOptions.handsetEngine ? "handset AR engine" : "AR framework") << ")\n";
    out << "attempts: " << r.attempts << "\n";
    out << "successes: " << r.successes << "\n";
    out << fmt::format("elapsed: {:.1f} s\n", elapsed);
    if (r.measured) {
        out << fmt::format("alignment: mean {:.4f} m, max {:.4f} m over {} map points\n", r.meanMetres, r.maxMetres,
                           r.points);
        out << fmt::format("projection: mean {:.2f} px, max {:.2f} px over {} visible map points\n", r.meanPixels,
                           r.maxPixels, r.pixelPoints);
    }
    nlohmann::json fields = {{"attempts", r.attempts},          {"successes", r.successes},
                             {"meanMetres", r.meanMetres},      {"maxMetres", r.maxMetres},
                             {"meanPixels", r.meanPixels},      {"maxPixels", r.maxPixels},
                             {"points", r.points},              {"visiblePoints", r.pixelPoints},
                             {"server", !options.server.empty()}, {"duration", options.duration}};
    // Must come before `finish`, which takes the trace sink away.
    engine::Debug::Trace("localize", fields.dump());
    if (report) *report = r;
    // One localization is enough for code 0; the measured alignment has no influence on the
    // result.
    return finish(r.successes > 0 ? 0 : 1);
}

}  // namespace veyla::ar
