/*
 * Builds one synthetic room map on first use, keeps it beside its serialized bytes, and hands the
 * same object to every caller.
 */
#include "platform/poseplugin/scene_map_fixture.h"

#include <stdexcept>

#include "platform/poseplugin/geodesy.h"

namespace platform::poseplugin::testing {

const SceneMap& SharedSceneMap() {
    static const SceneMap shared = [] {
        SceneMap s{SyntheticScene::RoomCorner(1), SceneCamera{}, {}, {}};
        MapBuildOptions options;
        options.mapToEcef = MakeMapToEcef(kSceneOrigin, 30.0);
        std::optional<MapData> map =
            s.scene.BuildMap(s.camera, SyntheticScene::MappingViews(), options);
        // Throwing leaves the static uninitialized, so the next call tries the build again.
        if (!map)
            throw std::runtime_error("the scene map did not build");
        s.map = std::move(*map);
        s.mapBytes = SerializeMap(s.map);
        return s;
    }();
    return shared;
}

}  // namespace platform::poseplugin::testing
