#pragma once
// Test support: the sample shop of the synthetic world and a map of it,
// built once per test process from the sample capture path (the map is in
// the world's frame, georeferenced at the world's origin).

#include <memory>
#include <vector>

#include "platform/engine/math/vector3.h"
#include "platform/sim/map_capture.h"
#include "platform/sim/world.h"
#include "platform/sim/world_renderer.h"

namespace veyla::testing {

struct ShopMap {
    std::shared_ptr<const platform::sim::World> world;
    std::unique_ptr<platform::sim::WorldRenderer> renderer;
    platform::sim::CapturePath path;
    platform::sim::MapCaptureOptions options;
    platform::sim::MapCaptureResult result;
    std::vector<engine::Vector3> points;  // the map's points, best observed first
};

// The world, its renderer, the capture path and its options, without the
// map (cheap). Throws when the sample assets are missing.
const ShopMap& SharedShop();
// The same with the map built. Throws when it does not build.
const ShopMap& SharedShopMap();

}  // namespace veyla::testing
