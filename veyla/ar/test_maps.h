#pragma once
// Map files for the tests of the localization core: small valid maps with
// chosen points, built with the library's own writer.

#include <cstdint>
#include <random>
#include <vector>

#include "platform/poseplugin/map_format.h"

namespace veyla::testing {

// A map of `count` points along a line (x = i / 100), one random descriptor
// each; optionally georeferenced.
inline std::vector<std::uint8_t> LineMap(std::uint32_t count, const std::array<double, 13>& mapToEcef = {}) {
    platform::poseplugin::MapData map;
    map.mapToEcef = mapToEcef;
    std::mt19937 rng(count);
    map.points.reserve(count);
    map.descriptors.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        map.points.push_back({static_cast<float>(i) / 100.0f, 1.0f, 2.0f});
        platform::poseplugin::MapDescriptor d;
        d.pointIndex = i;
        for (auto& b : d.bytes) b = static_cast<std::uint8_t>(rng());
        map.descriptors.push_back(d);
    }
    return platform::poseplugin::SerializeMap(map);
}

}  // namespace veyla::testing
