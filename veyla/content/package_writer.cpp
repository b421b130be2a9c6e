/*
 * Turns a JSON description into a content package: a zip holding a manifest, the content's own
 * bundle and one bundle for each library it needs. ReadPackageDescription reads the description
 * and, through LibraryReader, the libraries it refers to, directly or through other libraries.
 * PackageManifest derives bundle names and dependencies from the result, CheckPackage uses that
 * manifest to check the content against its libraries, and WritePackage checks again before it
 * writes and hashes the zip. Errors travel up as failed results with the file or content name in
 * front.
 */
#include "veyla/content/package_writer.h"

#include <cctype>
#include <fstream>
#include <map>
#include <set>

#include "platform/engine/file_io.h"
#include "platform/files/digest.h"
#include "veyla/content/content_bundle.h"
#include "veyla/content/zip_writer.h"

namespace veyla::content {

using platform::files::Fail;
using platform::files::Result;

namespace {

using Json = nlohmann::json;

Result<Json> ReadJsonFile(const std::filesystem::path& file) {
    auto text = engine::io::ReadFile(file.string());
    if (!text) return Fail("cannot read " + file.string());
    // Parsing without exceptions: bad text gives a discarded value, which the next line turns into
    // an error.
    Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Fail(file.string() + ": not a JSON object");
    return j;
}

// The bundle part of a description: its materials and meshes (and, for
// content, its template under `templateName`).
Result<BundleDesc> DescriptionBundle(const Json& j, const std::string& templateName) {
    Json bundle = Json::object();
    bundle["format"] = kBundleFormat;
    bundle["version"] = kBundleVersion;
    if (j.contains("materials")) bundle["materials"] = j["materials"];
    if (j.contains("meshes")) bundle["meshes"] = j["meshes"];
    // The template is stored under the name the caller gives; an empty name means a library, which
    // has none. The caller must have made sure that "template" exists, because indexing a const
    // JSON object with a missing key is undefined.
    if (!templateName.empty()) bundle["templates"] = Json{{templateName, j["template"]}};
    return BundleFromJson(bundle);
}

// Returns the file names as written; the caller resolves them against the folder of the
// description that lists them. No "dependencies" member means an empty list.
Result<std::vector<std::string>> DependencyFiles(const Json& j, const std::string& where) {
    std::vector<std::string> out;
    if (!j.contains("dependencies")) return out;
    if (!j["dependencies"].is_array()) return Fail(where + ".dependencies: expected an array of file names");
    for (const auto& d : j["dependencies"]) {
        if (!d.is_string() || d.get<std::string>().empty()) {
            return Fail(where + ".dependencies: expected an array of file names");
        }
        out.push_back(d.get<std::string>());
    }
    return out;
}

Result<std::string> DescriptionName(const Json& j, const std::string& where) {
    if (!j.contains("name") || !j["name"].is_string()) return Fail(where + ": missing \"name\"");
    std::string name = j["name"].get<std::string>();
    if (!IsContentName(name)) {
        return Fail(where + ".name: \"" + name + "\" is not a content name (letters, digits, \"_\", \"-\")");
    }
    return name;
}

// Reads libraries depth first and remembers them by file, so one that several others need is read
// once. After a failed Read the reader must not be used again, since the files being read stay
// marked in reading.
struct LibraryReader {
    std::map<std::string, PackageLibrary> libraries;  // by lower-case name
    std::map<std::filesystem::path, std::string> byFile;
    // Files whose Read has begun but not finished; meeting one of them again means a cycle.
    std::set<std::filesystem::path> reading;
    // Names in the order the libraries were completed, so a library comes after those it depends
    // on.
    std::vector<std::string> order;

    // Reads the library at `file` and everything it needs; returns its name.
    Result<std::string> Read(const std::filesystem::path& file) {
        std::error_code ec;
        // One file can be reached by different relative paths; the canonical form makes them one
        // key. If it cannot be worked out, the path is used as given.
        std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
        if (ec) canonical = file;
        // Finished files are looked up before the cycle test. If A and B both need C, the second
        // request for C returns its name here.
        if (auto known = byFile.find(canonical); known != byFile.end()) return known->second;
        // If A needs B and B needs A, reading holds both when A is asked for the second time, the
        // insert fails and the recursion ends.
        if (!reading.insert(canonical).second) return Fail(file.string() + ": libraries depend on each other in a cycle");
        auto j = ReadJsonFile(file);
        if (!j) return Fail(j.error());
        std::string where = file.string();
        for (auto it = j->begin(); it != j->end(); ++it) {
            if (it.key() != "name" && it.key() != "materials" && it.key() != "meshes" && it.key() != "dependencies") {
                return Fail(where + ": unknown member \"" + it.key() + "\" in a library description");
            }
        }
        auto name = DescriptionName(*j, where);
        if (!name) return Fail(name.error());
        PackageLibrary lib;
        lib.name = LowerCase(*name);
        auto bundle = DescriptionBundle(*j, "");
        if (!bundle) return Fail(where + ": " + bundle.error());
        lib.bundle = std::move(*bundle);
        auto deps = DependencyFiles(*j, where);
        if (!deps) return Fail(deps.error());
        for (const auto& d : *deps) {
            // Relative to the library's own folder, not to that of the content description.
            auto depName = Read(file.parent_path() / d);
            if (!depName) return Fail(depName.error());
            lib.dependencies.push_back(*depName);
        }
        reading.erase(canonical);
        // Names are compared in lower case, so "Wood" and "wood" from two different files clash
        // here. They would otherwise get the same bundle name.
        if (libraries.count(lib.name)) return Fail(where + ": a second library named \"" + lib.name + "\"");
        byFile[canonical] = lib.name;
        // Copied out first, because lib is moved from on the next line.
        std::string libName = lib.name;
        libraries[libName] = std::move(lib);
        order.push_back(libName);
        return libName;
    }
};

}  // namespace

// Accepts 1 to 64 characters, beginning with a letter or digit: "Shop_1" passes, "_shop" and "a.b"
// do not. Dots and path separators are refused, which matters because file and bundle names are
// made from it.
bool IsContentName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    if (!std::isalnum(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    }
    return true;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PackageFileName(std::string_view contentName) { return LowerCase(contentName) + ".zip"; }
std::string PrefabBundleName(std::string_view contentName) {
    return LowerCase(contentName) + std::string(kPrefabBundleSuffix);
}
std::string LibraryBundleName(std::string_view libraryName) {
    return LowerCase(libraryName) + std::string(kLibraryBundleSuffix);
}

// Reads the content's own part first and its libraries after that, and stops at the first error.
// The result keeps direct dependencies in dependencies and all the libraries reached in libraries.
Result<PackageDescription> ReadPackageDescription(const std::filesystem::path& file) {
    auto j = ReadJsonFile(file);
    if (!j) return Fail(j.error());
    std::string where = file.string();
    for (auto it = j->begin(); it != j->end(); ++it) {
        if (it.key() != "name" && it.key() != "materials" && it.key() != "meshes" && it.key() != "template" &&
            it.key() != "dependencies") {
            return Fail(where + ": unknown member \"" + it.key() + "\"");
        }
    }
    auto name = DescriptionName(*j, where);
    if (!name) return Fail(name.error());
    // Must come before DescriptionBundle, which indexes "template" without looking.
    if (!j->contains("template")) return Fail(where + ": missing \"template\"");
    PackageDescription d;
    d.name = *name;
    // The template is filed under the lower-case name, while d.name keeps the spelling of the
    // description.
    auto bundle = DescriptionBundle(*j, LowerCase(*name));
    if (!bundle) return Fail(where + ": " + bundle.error());
    d.prefab = std::move(*bundle);
    auto deps = DependencyFiles(*j, where);
    if (!deps) return Fail(deps.error());
    // One reader serves all dependencies, so a library shared between them is read and packed
    // once.
    LibraryReader reader;
    for (const auto& dep : *deps) {
        auto lib = reader.Read(file.parent_path() / dep);
        if (!lib) return Fail(lib.error());
        d.dependencies.push_back(*lib);
    }
    for (const auto& libName : reader.order) d.libraries.push_back(std::move(reader.libraries[libName]));
    return d;
}

// The content's bundle lists only its direct dependencies and each library lists its own; indirect
// ones are found by following the manifest.
ContentManifest PackageManifest(const PackageDescription& d) {
    ContentManifest m;
    std::vector<std::string> deps;
    for (const auto& lib : d.dependencies) deps.push_back(LibraryBundleName(lib));
    m.AddBundle(PrefabBundleName(d.name), deps);
    for (const auto& lib : d.libraries) {
        std::vector<std::string> libDeps;
        for (const auto& dep : lib.dependencies) libDeps.push_back(LibraryBundleName(dep));
        m.AddBundle(LibraryBundleName(lib.name), libDeps);
    }
    return m;
}

// Checks the content's bundle with the bundles of all its dependencies as scopes, in the order the
// manifest gives them. Component types that are not known go to unknownType.
platform::files::Status CheckPackage(const PackageDescription& d,
                                     const std::function<void(const std::string&, const std::string&)>& unknownType) {
    ContentManifest manifest = PackageManifest(d);
    auto order = manifest.GetAllDependencies(PrefabBundleName(d.name));
    if (!order) return Fail(d.name + ": " + order.error());
    // Holds pointers into d, so d must stay unchanged while the check runs.
    std::map<std::string, const BundleDesc*> byBundle;
    for (const auto& lib : d.libraries) byBundle[LibraryBundleName(lib.name)] = &lib.bundle;
    std::vector<const BundleDesc*> scopes;
    // at() throws for a name without a library. Descriptions from ReadPackageDescription have an
    // entry for each dependency; one built by hand must too.
    for (const auto& name : *order) scopes.push_back(byBundle.at(name));
    if (auto ok = CheckBundle(d.prefab, scopes, unknownType); !ok) return Fail(d.name + ": " + ok.error());
    return platform::files::Ok();
}

Result<PackedPackage> WritePackage(const PackageDescription& d, const std::filesystem::path& zipPath,
                                   const std::function<void(const std::string&, const std::string&)>& unknownType) {
    // Checked before anything is written, so a description that fails leaves no zip from this
    // call.
    if (auto ok = CheckPackage(d, unknownType); !ok) return Fail(ok.error());
    ContentManifest manifest = PackageManifest(d);
    const std::string prefabName = PrefabBundleName(d.name);
    auto bytesOf = [](const nlohmann::ordered_json& j) { return platform::files::ToBytes(j.dump()); };
    std::vector<ZipWriteEntry> entries;
    // The manifest goes in first, then the content's bundle, then the libraries with dependencies
    // ahead of their users.
    entries.push_back({std::string(kManifestBundleName), bytesOf(manifest.ToJson())});
    entries.push_back({prefabName, bytesOf(BundleToJson(d.prefab))});
    for (const auto& lib : d.libraries) entries.push_back({LibraryBundleName(lib.name), bytesOf(BundleToJson(lib.bundle))});
    if (auto ok = WriteZip(zipPath, entries); !ok) return Fail(ok.error());

    // Taken from the finished file on disk, not from the entries in memory, so it covers the zip
    // exactly as it will be delivered.
    auto digest = platform::files::FileDigestHex(zipPath, platform::files::DigestAlgorithm::Sha256,
                                                 platform::files::HexCase::Upper);
    if (!digest) return Fail(digest.error());
    std::error_code ec;
    PackedPackage packed;
    packed.fileName = zipPath.filename().string();
    packed.size = std::filesystem::file_size(zipPath, ec);
    packed.signature = *digest;
    return packed;
}

}  // namespace veyla::content
