#pragma once
// `veyla visit`: a shop visit on the simulated phone, headless.
//
//   veyla visit --shop-server URL --data-dir D --cache-dir C [--handset FILE]
//               [--gps LAT,LON] [--shop NAME] [--trace F] [--frames DIR]
//               [--timeout S] [--verbose] [--target NAME]
//
// It opens the shop scene on the phone of the handset file (default: the
// sample phone in the sample shop): the loading panel patches the content
// (with a progress bar on a terminal), the main page asks the location
// service for a fix (--gps puts the phone's fixes at LAT,LON instead of
// where the phone truly is), the shop server for the shops near it and for
// the selected shop's scene (--shop picks that shop from the list, as the
// user would, once the default one is set up; otherwise the default, the
// last usable shop of the list), the shop's map comes from the cache in the
// data folder or is downloaded and checked, and the AR session localizes
// against it while the phone walks its trajectory. Each step is reported on
// stdout with the seconds since the start; --trace writes JSON lines of the
// log and "visit.step" / "visit.result" events; --frames saves the phone's
// screen at each step as PNG.
//
// Exit status: 0 once localized (or whatever a later step of the visit
// returns); 1 when a step fails (patching stopped, location off or timed
// out, no usable shop, no scene, the map failed or failed its check, not
// localized within --timeout seconds, default 120); 2 on a bad argument
// (with the usage line); 130/143 interrupted.
//
// Later steps of the visit hook in at two places: the shop's content is
// placed whenever a usable scene arrives ("LoadModelAndNavigation", before
// its map is loaded) by the loader installed with
// MainPageView::SetShopContentLoader; and VisitHooks::afterLocalized runs
// once the phone is localized (navigation, say), on the main thread, and
// ends the visit with its exit code.
//
// Thread rule: call from the process's main thread; it runs the engine.

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace veyla {

struct VisitCommandOptions {
    std::string shopServer;
    std::string dataDir;
    std::string cacheDir;
    std::string handset;
    std::string gps;
    std::string shop;
    std::string trace;
    std::string frames;
    double timeout = 120;
    bool verbose = false;
    // Navigate to the NavigationTarget of this name once localized
    // (visit_navigation.h).
    std::string target;
};

// What the visit knows when the phone is localized.
struct VisitState {
    std::string shopName;
    int mapId = 0;
    double secondsToLocalized = 0;  // from the start of the run
    // Reports a step of the visit as the visit's own steps are (stdout,
    // trace, screen).
    std::function<void(const std::string& step, const std::string& text)> report;
};

struct VisitHooks {
    // Called every frame once the phone is localized, until it returns an
    // exit code, which ends the visit. Without it the visit ends with 0.
    std::function<std::optional<int>(const VisitState& state)> afterLocalized;
};

// The usage line printed with argument errors.
inline constexpr const char* kVisitUsage =
    "usage: veyla visit --shop-server URL --data-dir D --cache-dir C [--handset FILE] [--gps LAT,LON] "
    "[--shop NAME] [--target NAME] [--trace F] [--frames DIR] [--timeout S] [--verbose]";

// Adds the "visit" subcommand to `app`, filling `options`.
CLI::App* AddVisitCommand(CLI::App& app, VisitCommandOptions& options);

int RunVisitCommand(const VisitCommandOptions& options, VisitHooks hooks = {});

}  // namespace veyla
