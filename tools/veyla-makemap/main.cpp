// veyla-makemap: builds a localization map from a synthetic world and a
// capture path through it, and prints the map file's SHA-256 in upper-case
// hexadecimal (the digest the shop server publishes for a map).
//
//   veyla-makemap --world FILE --path FILE --out MAP [--width W --height H]
//                 [--fov DEG] [--features N] [--match-window N] [--noise SIGMA]
//
// The camera takes a picture at every capture of the path (capture path
// files: platform/sim/map_capture.h); the map is built from the pictures and
// their true poses, in the world's frame, georeferenced at the world's
// origin. The same inputs give the same map, byte for byte. Progress goes to
// the terminal (stderr) when there is one; the digest goes to stdout.
//
// Exit codes: 0 the map is written; 1 no map could be built from the inputs,
// or it could not be written; 2 bad command line, or a world or path file
// that cannot be read.

#include <unistd.h>

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "platform/files/atomic_write.h"
#include "platform/files/digest.h"
#include "platform/sim/map_capture.h"
#include "platform/sim/world.h"
#include "platform/sim/world_renderer.h"

namespace {

class Progress {
  public:
    explicit Progress(bool show) : m_show(show) {}
    ~Progress() { Done(); }

    void operator()(std::string_view stage, int done, int total) {
        if (!m_show)
            return;
        const double fraction = total > 0 ? static_cast<double>(done) / total : 1.0;
        const int filled = static_cast<int>(fraction * 30);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(30, ' ');
        if (stage == "build")
            std::fprintf(stderr, "\r%-9s [%s] %3d%%   ", "building", bar.c_str(),
                         static_cast<int>(fraction * 100));
        else
            std::fprintf(stderr, "\r%-9s [%s] %d/%d   ", std::string(stage).c_str(), bar.c_str(),
                         done, total);
        std::fflush(stderr);
        m_open = true;
    }
    void Done() {
        if (m_open)
            std::fprintf(stderr, "\n");
        m_open = false;
    }

  private:
    bool m_show;
    bool m_open = false;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "veyla-makemap: builds a localization map from a synthetic world and a capture path, "
        "and prints the map's SHA-256 (upper-case hex)"};
    std::string worldFile, pathFile, outFile;
    int width = 640, height = 480, features = 2000, matchWindow = 25;
    double fov = 64, noise = 0;
    app.add_option("--world", worldFile, "world description (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--path", pathFile, "capture path (JSON)")->required()->check(CLI::ExistingFile);
    app.add_option("--out", outFile, "map file to write")->required();
    app.add_option("--width", width, "picture width in pixels")
        ->check(CLI::Range(64, 8192))
        ->capture_default_str();
    app.add_option("--height", height, "picture height in pixels")
        ->check(CLI::Range(64, 8192))
        ->capture_default_str();
    app.add_option("--fov", fov, "horizontal field of view in degrees")
        ->check(CLI::Range(20.0, 140.0))
        ->capture_default_str();
    app.add_option("--features", features, "ORB features per picture")
        ->check(CLI::Range(100, 10000))
        ->capture_default_str();
    app.add_option("--match-window", matchWindow,
                   "match each picture with the next N (0: with all)")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    app.add_option("--noise", noise, "sensor noise of the pictures, grey levels")
        ->check(CLI::Range(0.0, 50.0))
        ->capture_default_str();
    app.footer(platform::cli::ExitCodesFooter(
        {{0, "the map is written; its SHA-256 is on stdout"},
         {1, "no map could be built from the inputs, or it could not be written"},
         {2, "bad command line, or a world or path file that cannot be read"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);

    auto world = platform::sim::World::Load(worldFile);
    if (!world) {
        std::fprintf(stderr, "veyla-makemap: %s\n", world.error().c_str());
        return platform::cli::kExitUsage;
    }
    auto path = platform::sim::CapturePath::Load(pathFile);
    if (!path) {
        std::fprintf(stderr, "veyla-makemap: %s\n", path.error().c_str());
        return platform::cli::kExitUsage;
    }
    Progress progress(::isatty(STDERR_FILENO) != 0);
    const platform::sim::WorldRenderer renderer(
        std::make_shared<const platform::sim::World>(std::move(*world)));
    platform::sim::MapCaptureOptions options;
    options.camera = platform::sim::CameraModel::FromHorizontalFov(width, height, fov);
    options.noiseSigma = noise;
    options.build.featuresPerImage = features;
    options.build.matchWindow = matchWindow;
    auto result = platform::sim::BuildMapFromPath(
        renderer, *path, options,
        [&](std::string_view stage, int done, int total) { progress(stage, done, total); });
    progress.Done();
    if (!result) {
        std::fprintf(stderr, "veyla-makemap: %s\n", result.error().c_str());
        return platform::cli::kExitFailed;
    }
    if (auto written = platform::files::WriteFileAtomic(outFile, result->mapBytes); !written) {
        std::fprintf(stderr, "veyla-makemap: %s: %s\n", outFile.c_str(), written.error().c_str());
        return platform::cli::kExitFailed;
    }
    platform::files::Digest sha(platform::files::DigestAlgorithm::Sha256);
    sha.Update(result->mapBytes);
    std::fprintf(stderr, "veyla-makemap: %zu captures, %d map points, %zu bytes written to %s\n",
                 result->captures.size(), result->report.points, result->mapBytes.size(),
                 outFile.c_str());
    std::printf("%s\n", sha.FinishHex(platform::files::HexCase::Upper).c_str());
    return 0;
}
