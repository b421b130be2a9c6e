/*
 * Answers lookups of shops, packages, scenes and maps by going back to the content folder on each
 * call. Shop() searches the list from Shops(), while Package() and ResourceNames() work on the
 * list from Packages(). Packages() and Map() get SHA-256 values through Digest(), whose cache is
 * the only state that changes after construction and is guarded by m_mutex. An absent shops.json
 * or packages folder gives an empty list, but a malformed shops.json gives an error.
 */
#include "servers/shop/shop_content.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/files/digest.h"
#include "platform/files/file_names.h"

namespace servers::shop {

namespace fs = std::filesystem;
using platform::files::Fail;
using platform::files::Result;

namespace {

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Result<nlohmann::ordered_json> ReadJson(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions switched off, a syntax error comes back as a discarded value. ordered_json
    // keeps the members in the order of the file.
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Fail(path.string() + ": not a JSON object");
    return j;
}

}  // namespace

// Haversine formula on a sphere of mean Earth radius. One degree of longitude at the equator gives
// about 111,195 m; at latitude 60 the cosines (0.5 each) bring it down to about half.
double DistanceMetres(double lon1, double lat1, double lon2, double lat2) {
    constexpr double kEarthRadius = 6371008.8;
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    double dLat = (lat2 - lat1) * kRad;
    double dLon = (lon2 - lon1) * kRad;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root just above 1 for opposite points, and asin would then return NaN.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

ShopContent::ShopContent(fs::path folder) : m_folder(std::move(folder)) {}

Result<std::vector<ShopEntry>> ShopContent::Shops() const {
    std::vector<ShopEntry> shops;
    fs::path file = m_folder / "shops.json";
    std::error_code ec;
    if (!fs::exists(file, ec)) return shops;
    auto j = ReadJson(file);
    if (!j) return Fail(j.error());
    if (!j->contains("shops")) return shops;
    const auto& list = (*j)["shops"];
    if (!list.is_array()) return Fail(file.string() + ": \"shops\" is not an array");
    try {
        for (const auto& s : list) {
            ShopEntry e;
            // Only shopName is required: at() throws without it, while value() falls back to a
            // default. A member of the wrong type throws too, and one bad entry fails the whole
            // list.
            e.shopName = s.at("shopName").get<std::string>();
            e.longitude = s.value("longitude", 0.0);
            e.latitude = s.value("latitude", 0.0);
            e.radius = s.value("radius", 1000.0);
            e.scene = s.value("scene", std::string());
            // Leaving the optional unset means every package; "resources": [] sets an empty list,
            // and the shop then offers none.
            if (s.contains("resources")) e.resources = s["resources"].get<std::vector<std::string>>();
            shops.push_back(std::move(e));
        }
    } catch (const std::exception& e) {
        return Fail(file.string() + ": " + e.what());
    }
    return shops;
}

Result<ShopEntry> ShopContent::Shop(const std::string& name) const {
    auto shops = Shops();
    if (!shops) return Fail(shops.error());
    for (const ShopEntry& s : *shops) {
        // Names must match exactly, case included, and the first of several equal names wins.
        if (s.shopName == name) return s;
    }
    return Fail("unknown shop \"" + name + "\"");
}

Result<std::string> ShopContent::Digest(const fs::path& path, std::uint64_t size) const {
    std::error_code ec;
    auto mtime = fs::last_write_time(path, ec);
    {
        // The lock covers only the lookup, so hashing a large file does not hold up other threads.
        // Two threads may therefore hash the same file at once; each stores its result and the
        // later one stays.
        std::lock_guard lock(m_mutex);
        auto it = m_digests.find(path);
        if (it != m_digests.end() && it->second.size == size && it->second.mtime == mtime) return it->second.digest;
    }
    auto digest = platform::files::FileDigestHex(path, platform::files::DigestAlgorithm::Sha256,
                                                 platform::files::HexCase::Upper);
    if (!digest) return Fail(digest.error());
    std::lock_guard lock(m_mutex);
    m_digests[path] = CachedDigest{size, mtime, *digest};
    return *digest;
}

Result<std::vector<PackageFile>> ShopContent::Packages() const {
    std::vector<PackageFile> out;
    fs::path folder = m_folder / "packages";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc)) continue;
        std::string file = entry.path().filename().string();
        std::string lower = Lower(file);
        // A file called just ".zip" has no stem and is skipped. "Chair.ZIP" passes, with the name
        // "chair.zip" and the stem "Chair".
        if (lower.size() <= 4 || lower.compare(lower.size() - 4, 4, ".zip") != 0) continue;
        PackageFile p;
        p.name = lower;
        p.stem = file.substr(0, file.size() - 4);
        p.path = entry.path();
        p.size = entry.file_size(fileEc);
        auto digest = Digest(p.path, p.size);
        if (!digest) return Fail(digest.error());
        p.signature = *digest;
        out.push_back(std::move(p));
    }
    // Directory iteration has no specified order, so sorting keeps the answer stable between
    // calls.
    std::sort(out.begin(), out.end(), [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
    return out;
}

std::optional<PackageFile> ShopContent::Package(const std::string& name) const {
    auto packages = Packages();
    // A failed listing looks the same to the caller as an unknown package; the error text is
    // dropped.
    if (!packages) return std::nullopt;
    std::string lower = Lower(name);
    for (PackageFile& p : *packages) {
        if (p.name == lower) return p;
    }
    return std::nullopt;
}

Result<std::vector<std::string>> ShopContent::ResourceNames(const ShopEntry* shop) const {
    // A null shop is allowed and means every package.
    if (shop && shop->resources) return *shop->resources;
    auto packages = Packages();
    if (!packages) return Fail(packages.error());
    std::vector<std::string> names;
    for (const PackageFile& p : *packages) names.push_back(p.stem);
    return names;
}

Result<nlohmann::ordered_json> ShopContent::Scene(const ShopEntry& shop) const {
    // No scene name is a normal case, but a named scene whose file is missing is an error from
    // ReadJson().
    if (shop.scene.empty()) return nlohmann::ordered_json::object();
    auto file = platform::files::ConfineName(m_folder / "scenes", shop.scene + ".json");
    if (!file) return Fail("scene of \"" + shop.shopName + "\": " + file.error());
    return ReadJson(*file);
}

std::optional<MapFile> ShopContent::Map(int id) const {
    fs::path path = m_folder / "maps" / ("map_" + std::to_string(id));
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    MapFile m;
    m.id = id;
    m.path = path;
    m.size = fs::file_size(path, ec);
    // A digest published beside the map stands as it is, even when it no
    // longer matches the file (a stale or wrong digest is what clients must
    // refuse).
    fs::path published = path;
    // += extends the file name itself, giving map_7.sha256 for id 7; / would look inside a folder
    // named map_7.
    published += ".sha256";
    if (fs::is_regular_file(published, ec)) {
        std::ifstream in(published, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        m.digest = text;
        return m;
    }
    auto digest = Digest(path, m.size);
    if (!digest) return std::nullopt;
    m.digest = *digest;
    return m;
}

}  // namespace servers::shop
