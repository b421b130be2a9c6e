#pragma once
// The headless mapping session: `veyla map`.
//
//   veyla map --service URL --world FILE --trajectory FILE --data-dir D
//             [--settings FILE] [--every METRES] [--test-trajectory FILE]
//             [--test-every SECONDS] [--trace F] [--frames DIR]
//
// It puts the simulated phone into a world (FILE: a world description, or
// a handset file naming its world), opens the mapping tool's scene on it
// against the localization service at URL, and plays the operator:
//   1. clears the service's workspace ("Clear");
//   2. walks the trajectory, tapping "Anchor" whenever the camera has moved
//      METRES (default 0.5) or turned 40° since the last capture, standing
//      still while a capture runs;
//   3. taps "Construct", waits for the service to build the map and loads
//      it (its point cloud is drawn over the camera picture);
//   4. walks back (the trajectory reversed, or --test-trajectory), stopping
//      every SECONDS (default 1) of walking for one test on the device
//      ("Localize") and one on the service ("LocalizeServer"), each judged
//      against where the phone truly was.
// The settings file (--settings, else the one in D) is the tool's
// "settings.json"; the data folder D holds it and the captured images.
//
// It prints the counters (images, connected / not connected, locSucc /
// locFail), the share of tests within 5 cm and 1° of the truth on each
// path, and the map's id and SHA-256. Progress goes to the terminal;
// --trace writes JSON lines of the log and one "maptest" event per test;
// --frames saves the screen (camera picture, point cloud and UI) as PNG
// now and then while testing.
//
// Exit status: 0 the map localizes; 1 construction failed or every test
// failed; 2 a bad argument or an unreachable service.
//
// Thread rule: runs the engine on the calling thread, which becomes the
// main thread.

#include <filesystem>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace veyla {

struct MapCommandOptions {
    std::string service;
    std::filesystem::path world;
    std::filesystem::path trajectory;
    std::filesystem::path dataDir;
    std::filesystem::path settings;
    double every = 0.5;
    std::filesystem::path testTrajectory;
    double testEvery = 1.0;
    std::filesystem::path trace;
    std::filesystem::path frames;
    bool progressBar = false;
};

// The figures of one run.
struct MapCommandReport {
    int images = 0;
    int connected = 0, notConnected = 0;
    int locSucc = 0, locFail = 0;
    int deviceTests = 0, deviceWithin = 0;
    int serverTests = 0, serverWithin = 0;
    double deviceMeanMetres = 0, serverMeanMetres = 0;
    int mapId = -1;
    std::string sha256;
    std::string serviceSha256;
    int framesSaved = 0;
    bool lastPoseValid = false;  // the mapper's lastLocalizedPose at the end
    double lastLatitude = 0, lastLongitude = 0;
};

// Adds the "map" subcommand to `app`, filling `options`.
CLI::App* AddMapCommand(CLI::App& app, MapCommandOptions& options);

int RunMapCommand(const MapCommandOptions& options);
int RunMapCommand(const MapCommandOptions& options, std::ostream& out, MapCommandReport* report);

}  // namespace veyla
