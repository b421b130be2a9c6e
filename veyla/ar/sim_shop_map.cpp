/*
 * Keeps one ShopMap for the whole process and fills it in two stages. Shop loads the world,
 * renderer and capture path on first use; SharedShopMap then adds the map and its points to that
 * same object. A reference obtained from SharedShop therefore shows the map too, once a later call
 * has built it.
 */
#include "veyla/ar/sim_shop_map.h"

#include <mutex>
#include <stdexcept>

#include "platform/poseplugin/map_format.h"

namespace veyla::testing {

namespace {

ShopMap& Shop() {
    // The object is deliberately kept on the heap and not deleted, so it stays valid during static
    // destruction. If the loader throws, the static remains uninitialized and the next call tries
    // again.
    static ShopMap* shared = [] {
        auto* s = new ShopMap;
        const std::filesystem::path assets = VEYLA_ASSETS_DIR;
        auto world = platform::sim::World::Load(assets / "worlds/shop.json");
        auto path = platform::sim::CapturePath::Load(assets / "worlds/shop_capture_path.json");
        if (!world || !path) throw std::runtime_error("the sample shop or its capture path does not load");
        s->world = std::make_shared<const platform::sim::World>(std::move(*world));
        s->renderer = std::make_unique<platform::sim::WorldRenderer>(s->world);
        s->path = std::move(*path);
        s->options.build.matchWindow = 25;
        // Gives users of the mapless shop the capture poses; building the map replaces the whole
        // result.
        s->result.captures = s->path.Poses();
        return s;
    }();
    return *shared;
}

}  // namespace

const ShopMap& SharedShop() { return Shop(); }

const ShopMap& SharedShopMap() {
    static std::once_flag built;
    // An exception leaves the flag unset, so the next call repeats the build. Points are appended
    // after the last throw, so a retry after a failed build or parse does not duplicate them.
    std::call_once(built, [] {
        ShopMap& s = Shop();
        auto result = platform::sim::BuildMapFromPath(*s.renderer, s.path, s.options);
        if (!result) throw std::runtime_error(result.error());
        s.result = std::move(*result);
        auto map = platform::poseplugin::ParseMap(s.result.mapBytes);
        if (!map) throw std::runtime_error("the shop map does not parse");
        for (const auto& p : map->points) s.points.emplace_back(p.x, p.y, p.z);
    });
    return Shop();
}

}  // namespace veyla::testing
