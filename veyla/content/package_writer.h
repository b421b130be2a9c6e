#pragma once
// Content packages from template descriptions: what veyla-pack makes.
//
// A description file is JSON:
//
//   { "name": "Chair",                       content name: letters, digits, "_" and "-"
//     "materials": {...}, "meshes": {...},   as in a bundle file (bundle_format.h)
//     "template": <node>,                    the content's template
//     "dependencies": ["woods.json"] }       library descriptions, relative to this file
//
// and a library description is { "name": "woods", "materials": {...},
// "meshes": {...}, "dependencies": [...] }, for materials and meshes that
// several contents share.
//
// The package of content Chair is "chair.zip", holding the manifest bundle
// "AssetBundles", the bundle "chair%prefab.orvel3d" with the template named
// "chair", and one bundle "<library>%lib.orvel3d" per library it needs
// (directly or through other libraries). Names are lower-cased, as the
// patch chain asks for packages by lower-case name.
//
// Thread rule: free functions; safe from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/result.h"
#include "veyla/content/bundle_format.h"
#include "veyla/content/content_manifest.h"

namespace veyla::content {

struct PackageLibrary {
    std::string name;  // lower case
    BundleDesc bundle;
    std::vector<std::string> dependencies;  // library names
};

struct PackageDescription {
    std::string name;       // as given ("Chair")
    BundleDesc prefab;      // one template, named lower(name)
    std::vector<std::string> dependencies;  // library names
    std::vector<PackageLibrary> libraries;  // every library reached, each once
};

struct PackedPackage {
    std::string fileName;   // "chair.zip"
    std::uint64_t size = 0;
    std::string signature;  // upper-case hexadecimal SHA-256 of the zip
};

// Whether `name` can name content: 1 to 64 of letters, digits, "_" and "-",
// starting with a letter or digit.
bool IsContentName(std::string_view name);
std::string LowerCase(std::string_view text);
std::string PackageFileName(std::string_view contentName);     // "chair.zip"
std::string PrefabBundleName(std::string_view contentName);    // "chair%prefab.orvel3d"
std::string LibraryBundleName(std::string_view libraryName);   // "woods%lib.orvel3d"

platform::files::Result<PackageDescription> ReadPackageDescription(const std::filesystem::path& file);

// The manifest of the package.
ContentManifest PackageManifest(const PackageDescription& description);

// Checks the package as loading would (references, component fields).
platform::files::Status CheckPackage(
    const PackageDescription& description,
    const std::function<void(const std::string& type, const std::string& where)>& unknownType = {});

// Checks the package as loading would (references, component fields) and
// writes it as `zipPath`. Component types this build does not know are
// reported to `unknownType` and packed as they are.
platform::files::Result<PackedPackage> WritePackage(
    const PackageDescription& description, const std::filesystem::path& zipPath,
    const std::function<void(const std::string& type, const std::string& where)>& unknownType = {});

}  // namespace veyla::content
