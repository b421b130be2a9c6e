#pragma once
// The point-cloud map file of the localization library.
//
// Layout (all integers and floats little-endian):
//   offset  size
//        0     4  magic "OPCM"
//        4     4  u32 version (1)
//        8     4  u32 pointCount (1 … kMaxMapPoints)
//       12     4  u32 descriptorCount (pointCount … kMaxMapDescriptors)
//       16     4  u32 descriptorBytes (32: one ORB descriptor)
//       20     4  u32 flags (0)
//       24   104  13 × f64 mapToEcef (see geodesy.h; all zero: not georeferenced)
//      128  12·n  pointCount × (f32 x, f32 y, f32 z), map space, engine frame
//        …  36·m  descriptorCount × (u32 pointIndex, 32 descriptor bytes)
//        …     4  u32 CRC-32 (IEEE 802.3) of every byte before it
//
// A point may carry several descriptors (seen at different scales or angles);
// every point carries at least one. Points come first-best: the builder
// orders them by how many images observed them, so a caller that reads only
// the first N points gets the most reliable ones.
//
// ParseMap trusts nothing: it checks the size against the counts before it
// allocates, every index, every float and the checksum. Pure functions, safe
// from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::poseplugin {

inline constexpr std::uint32_t kMapFormatVersion = 1;
inline constexpr std::uint32_t kMaxMapPoints = 1u << 24;
inline constexpr std::uint32_t kMaxMapDescriptors = 1u << 26;
inline constexpr int kDescriptorBytes = 32;
// Coordinates beyond this many metres from the map origin are rejected as
// corrupt (far larger than any place one maps with a handset).
inline constexpr float kMaxMapCoordinate = 1.0e6f;

struct MapPoint {
    float x = 0, y = 0, z = 0;
};

struct MapDescriptor {
    std::uint32_t pointIndex = 0;
    std::array<std::uint8_t, kDescriptorBytes> bytes{};
};

struct MapData {
    std::array<double, 13> mapToEcef{};
    std::vector<MapPoint> points;
    std::vector<MapDescriptor> descriptors;
};

// Serialises a map. Precondition: the map passes ValidateMap.
std::vector<std::uint8_t> SerializeMap(const MapData& map);

// Parses and validates map file bytes. On failure returns nothing and, when
// `error` is given, says what was wrong.
std::optional<MapData> ParseMap(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// The checks ParseMap applies to the decoded content.
bool ValidateMap(const MapData& map, std::string* error = nullptr);

// CRC-32 (IEEE 802.3, reflected, as in zip and PNG).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace platform::poseplugin
