#pragma once
// The room-corner scene and its map, built once per test process and shared
// by the tests that localize (building takes a few seconds).

#include <cstdint>
#include <vector>

#include "platform/poseplugin/map_format.h"
#include "platform/poseplugin/synthetic_scene.h"

namespace platform::poseplugin::testing {

struct SceneMap {
    SyntheticScene scene;
    SceneCamera camera;  // 640 × 480
    MapData map;
    std::vector<std::uint8_t> mapBytes;
};

// Georeferenced at kSceneOrigin with heading 30°.
const SceneMap& SharedSceneMap();

inline const cv::Vec3d kSceneOrigin{47.3769, 8.5417, 408.0};

}  // namespace platform::poseplugin::testing
