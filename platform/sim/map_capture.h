#pragma once
// Map captures in the synthetic world: a capture path (a camera trajectory
// and the moments a picture is taken along it) and the construction of a
// localization map from the pictures a camera takes along it.
//
// Capture path file (JSON): a trajectory (trajectory.h) with, optionally,
//   "captureInterval": 0.5     a picture every 0.5 s from the first keyframe
//                              to the last, or
//   "captures": [0, 0.4, ...]  pictures at these times;
// without either, one picture at every keyframe.
//
// The map is built with the localization library's construction API from
// the rendered pictures and their true poses; its space is the world frame
// and it is georeferenced at the world's origin. Deterministic: the same
// world, path and options give a byte-identical map file on the same build.
//
// Thread rule: BuildMapFromPath may run on any thread; it renders on a few
// threads of its own and calls `progress` on the calling thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/result.h"
#include "platform/poseplugin/map_builder.h"
#include "platform/sim/camera_model.h"
#include "platform/sim/trajectory.h"
#include "platform/sim/world_renderer.h"

namespace platform::sim {

struct CapturePath {
    Trajectory trajectory;
    std::vector<double> times;  // capture times, ascending

    std::vector<Pose> Poses() const;

    static files::Result<CapturePath> Parse(std::string_view json,
                                            const std::string& source = "capture path");
    static files::Result<CapturePath> Load(const std::filesystem::path& path);
};

struct MapCaptureOptions {
    CameraModel camera = CameraModel::FromHorizontalFov(640, 480, 64);
    double noiseSigma = 0;  // grey levels of sensor noise on the pictures
    // Construction settings; mapToEcef is replaced by the world's origin.
    poseplugin::MapBuildOptions build;
    int renderThreads = 0;  // 0: one per core, at most 8
};

struct MapCaptureResult {
    std::vector<std::uint8_t> mapBytes;  // the map file
    poseplugin::MapBuildReport report;
    std::vector<Pose> captures;  // the camera poses of the pictures, in order
};

// Stages: "capture" (done = pictures taken and added to the builder), then
// "build" (done of total = per mille of the construction).
using MapCaptureProgress = std::function<void(std::string_view stage, int done, int total)>;

files::Result<MapCaptureResult> BuildMapFromPath(const WorldRenderer& renderer,
                                                 const CapturePath& path,
                                                 const MapCaptureOptions& options,
                                                 const MapCaptureProgress& progress = {});

}  // namespace platform::sim
