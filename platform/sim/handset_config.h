#pragma once
// HandsetConfig: what the simulated handset is — its model name, camera,
// which AR back ends it can run, its location service and how its AR
// tracker behaves — and the handset file that describes one for a headless
// run.
//
// Handset file (JSON; every key optional except "world"):
//   {
//     "world": "shop.json",                 relative to this file
//     "trajectory": "shop_walk.json",       or "pose": {"position": [x, y, z], "lookAt": [x, y, z]}
//     "model": "Orvel SimPhone",
//     "camera": {"horizontalFov": 64, "resolutions": [[640, 480], [1280, 720]],
//                "frameRate": 30, "rowPadding": 0, "noise": 1.0, "frontCamera": true},
//     "arFramework": {"supported": true},
//     "handsetAr": {"supported": false, "serviceInstalled": false, "serviceOutdated": false,
//                   "install": "installs" | "declines" | "network" | "device" | "system"},
//     "location": {"enabled": true, "firstFixDelay": 1.0, "horizontalAccuracy": 4,
//                  "verticalAccuracy": 6, "noise": 0},
//     "tracking": {"initializationTime": 0.6, "planeDetectionTime": 1.0,
//                  "planeGrowth": 1.0, "planeRange": 6, "drift": 0.002,
//                  "planeNoise": 0.003, "seed": 1}
//   }
//
// Plain value types.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/result.h"
#include "platform/sim/camera_model.h"
#include "platform/sim/pose.h"

namespace platform::sim {

struct CameraSensorConfig {
    // The same for every resolution (wider modes crop the sensor vertically).
    double horizontalFov = 64;
    // The resolutions the camera offers (width × height), in this order.
    std::vector<std::pair<int, int>> resolutions{{640, 480}, {1280, 720}, {1920, 1080}};
    int frameRate = 30;
    // Bytes after the width of every luminance row (the row stride is
    // width + rowPadding).
    int rowPadding = 0;
    // Sensor noise, grey levels (standard deviation).
    double noiseSigma = 1.0;
    bool frontCamera = true;

    CameraModel ModelFor(int width, int height) const {
        return CameraModel::FromHorizontalFov(width, height, horizontalFov);
    }
};

// What the handset AR engine's service installation does when asked.
enum class HandsetArInstall {
    Installs,  // the user accepts; the service is there once the app returns
    UserDeclines,
    NetworkUnavailable,
    DeviceNotCompatible,
    SystemNotCompatible,  // operating system version
};

struct HandsetArProfile {
    bool supported = false;         // the device can run the handset AR engine
    bool serviceInstalled = false;  // its service app is installed
    bool serviceOutdated = false;   // the installed service is too old for sessions
    HandsetArInstall install = HandsetArInstall::Installs;
};

struct LocationProfile {
    bool enabledByUser = true;      // the device's location switch
    double firstFixDelay = 1.0;     // seconds from start to the first fix
    double horizontalAccuracy = 4;  // metres, reported with each fix
    double verticalAccuracy = 6;
    double noiseMetres = 0;  // horizontal error of the fixes (standard deviation)
};

struct TrackingProfile {
    double initializationTime = 0.6;  // seconds from session start to tracking
    double planeDetectionTime = 1.0;  // seconds a surface must be seen while tracking
    double planeGrowth = 1.0;         // metres per second a seen plane grows by
    double planeRange = 6.0;          // metres: surfaces farther away are not found
    // The tracker's pose error. Where the device believes it is drifts from
    // where it is by `drift` metres per metre walked (in a horizontal
    // direction of its own), and each plane it finds lies off the true
    // surface along its normal by up to `planeNoise` metres. `seed` picks the
    // direction and the offsets. Both 0 (a perfect tracker) unless set.
    double drift = 0;
    double planeNoise = 0;
    unsigned seed = 1;
};

struct HandsetConfig {
    std::string model = "Orvel SimPhone";
    CameraSensorConfig camera;
    bool arFrameworkSupported = true;
    HandsetArProfile handsetAr;
    LocationProfile location;
    TrackingProfile tracking;
};

// A handset file, read.
struct HandsetSetup {
    HandsetConfig config;
    std::filesystem::path world;  // resolved against the file's folder
    std::optional<std::filesystem::path> trajectory;
    std::optional<Pose> pose;  // a still pose when there is no trajectory

    static files::Result<HandsetSetup> Parse(std::string_view json,
                                             const std::filesystem::path& baseDir,
                                             const std::string& source = "handset");
    static files::Result<HandsetSetup> Load(const std::filesystem::path& path);
};

}  // namespace platform::sim
