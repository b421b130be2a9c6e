#pragma once
// ShopContent: what the reference shop server serves, read from a content
// folder:
//
//   shops.json        {"shops": [{"shopName": "Demo Store", "longitude": 116.5,
//                                 "latitude": 39.25, "radius": 500,
//                                 "scene": "demo-store",
//                                 "resources": ["Chair", "Desk"]}]}
//                     radius in metres (default 1000); scene names
//                     scenes/<scene>.json (default: none); resources are
//                     content names (default: every package)
//   scenes/<s>.json   a shop's scene: "prefab", "mapId", "waypointList",
//                     "shopIconUrl", "signature" (the server adds the shop's
//                     name, position, distance, usability and the map's URL
//                     and digest)
//   packages/*.zip    content packages; their names are matched without
//                     regard to case and served in lower case
//   maps/map_<id>     point-cloud maps (Base64 text), by map id
//   maps/map_<id>.sha256  the digest published for that map, as it stands
//                     (default: the file's own SHA-256, upper-case hex)
//
// Every part is optional. shops.json and the scenes are read when asked
// for, and packages listed afresh, so a test may change the folder while
// the server runs; package digests are cached by size and modification
// time.
//
// Thread rule: safe from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace servers::shop {

struct ShopEntry {
    std::string shopName;
    double longitude = 0;
    double latitude = 0;
    double radius = 1000;
    std::string scene;
    std::optional<std::vector<std::string>> resources;
};

struct PackageFile {
    std::string name;  // lower case, as served ("chair.zip")
    std::string stem;  // as in the folder, without ".zip" ("Chair")
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string signature;  // upper-case hexadecimal SHA-256
};

struct MapFile {
    int id = 0;
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string digest;  // upper-case hexadecimal SHA-256 of the text
};

class ShopContent {
public:
    explicit ShopContent(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    platform::files::Result<std::vector<ShopEntry>> Shops() const;
    // Fails for an unknown shop (and when shops.json cannot be read).
    platform::files::Result<ShopEntry> Shop(const std::string& name) const;

    // Every package, sorted by name, with its digest.
    platform::files::Result<std::vector<PackageFile>> Packages() const;
    // The package of that name, compared without regard to case.
    std::optional<PackageFile> Package(const std::string& name) const;
    // The content names of a shop (every package's stem when it lists none).
    platform::files::Result<std::vector<std::string>> ResourceNames(const ShopEntry* shop) const;

    // The scene description of a shop (an empty object when it has none).
    platform::files::Result<nlohmann::ordered_json> Scene(const ShopEntry& shop) const;
    std::optional<MapFile> Map(int id) const;

private:
    platform::files::Result<std::string> Digest(const std::filesystem::path& path, std::uint64_t size) const;

    std::filesystem::path m_folder;
    struct CachedDigest {
        std::uint64_t size = 0;
        std::filesystem::file_time_type mtime;
        std::string digest;
    };
    mutable std::mutex m_mutex;
    mutable std::map<std::filesystem::path, CachedDigest> m_digests;  // guarded by m_mutex
};

// Great-circle distance in metres between two WGS84 positions (degrees).
double DistanceMetres(double lon1, double lat1, double lon2, double lat2);

}  // namespace servers::shop
