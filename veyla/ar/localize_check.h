#pragma once
// The headless localization check: `veyla localize`.
//
//   veyla localize --world W --map FILE [--server URL] [--map-id N]
//                  [--trajectory T] [--duration S] [--engine framework|handset]
//                  [--trace F]
//
// It puts the simulated handset into a world (W: a handset file naming its
// world and trajectory, or a world description with --trajectory), opens a
// localization scene on it (LocalizationScene: settings, AR rig, AR space,
// the map FILE, the localizer) and lets the handset walk for S seconds of
// real time (default 30). With --server the localizer asks the
// localization service; the map's id there is --map-id, or else the id of
// the service's map whose file has the same SHA-256 as FILE.
//
// At the end it prints the attempts, the successes and how far the AR
// space lies from the truth: mean and largest error of the map's points in
// metres, and of the visible ones in pixels of the camera picture; --trace
// writes JSON lines of the log and one "localize" event with the figures.
//
// Exit status: 0 the map localized; 1 it never did; 2 the check could not
// start (unreadable files, no such map on the service).
//
// Thread rule: runs the engine on the calling thread, which becomes the
// main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace veyla::ar {

struct LocalizeCheckOptions {
    std::filesystem::path world;
    std::filesystem::path map;
    std::string server;
    std::int32_t mapId = -1;
    std::filesystem::path trajectory;
    double duration = 30;
    std::string engine = "framework";
    std::filesystem::path trace;
};

// The figures of one run.
struct LocalizeCheckReport {
    std::int32_t attempts = 0;
    std::int32_t successes = 0;
    double meanMetres = 0, maxMetres = 0;
    double meanPixels = 0, maxPixels = 0;
    int points = 0, pixelPoints = 0;
    bool measured = false;
};

// Adds the "localize" subcommand to `app`, filling `options`.
CLI::App* AddLocalizeCheckCommand(CLI::App& app, LocalizeCheckOptions& options);

// Runs the check; prints to `out` (stdout by default) and errors to stderr.
int RunLocalizeCheck(const LocalizeCheckOptions& options);
int RunLocalizeCheck(const LocalizeCheckOptions& options, std::ostream& out, LocalizeCheckReport* report);

}  // namespace veyla::ar
