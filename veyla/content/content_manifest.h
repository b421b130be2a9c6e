#pragma once
// ContentManifest: the manifest bundle "AssetBundles" of a content package,
// which names the package's bundle files and what each depends on.
//
//   { "format": "orvel3d-manifest", "version": 1,
//     "bundles": { "chair%prefab.orvel3d": { "dependencies": ["woods%lib.orvel3d"] },
//                  "woods%lib.orvel3d":    { "dependencies": [] } } }
//
// Bundle names are file names inside the package folder: plain names
// without "/", "\" or "..", checked when the manifest is read (it comes from
// a downloaded package). Every dependency must itself be listed.
//
// Thread rule: a plain value.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace veyla::content {

inline constexpr std::string_view kManifestBundleName = "AssetBundles";
inline constexpr std::string_view kManifestFormat = "orvel3d-manifest";
inline constexpr std::string_view kPrefabBundleSuffix = "%prefab.orvel3d";
inline constexpr std::string_view kLibraryBundleSuffix = "%lib.orvel3d";

class ContentManifest {
public:
    static platform::files::Result<ContentManifest> Parse(std::string_view text);
    static platform::files::Result<ContentManifest> LoadFromFile(const std::filesystem::path& path);

    // Adds a bundle (replacing an entry of the same name).
    void AddBundle(std::string name, std::vector<std::string> dependencies);

    bool Contains(const std::string& bundle) const { return m_bundles.count(bundle) > 0; }
    // Every bundle, by name.
    std::vector<std::string> GetAllAssetBundles() const;
    // The bundle's own dependencies, as listed.
    std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
    // Every bundle the bundle needs, directly or through others, each once,
    // every one after the bundles it needs itself. Fails for an unknown
    // bundle and for a cycle.
    platform::files::Result<std::vector<std::string>> GetAllDependencies(const std::string& bundle) const;

    nlohmann::ordered_json ToJson() const;

private:
    std::map<std::string, std::vector<std::string>> m_bundles;
};

}  // namespace veyla::content
