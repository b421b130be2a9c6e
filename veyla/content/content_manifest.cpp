/*
 * Reads, builds and writes the list of a package's bundles and answers questions about their
 * dependencies. Parsing is strict and stops at the first problem, so a parsed manifest has only
 * listed dependencies. Cycles are not looked for there; they surface when GetAllDependencies walks
 * the graph. Entries live in a map sorted by name, which makes listings and the written JSON come
 * out in a stable order.
 */
#include "veyla/content/content_manifest.h"

#include <functional>
#include <set>

#include "platform/files/bounded_json.h"
#include "platform/engine/file_io.h"
#include "platform/files/file_names.h"

namespace veyla::content {

using platform::files::Fail;
using platform::files::Result;

Result<ContentManifest> ContentManifest::Parse(std::string_view text) {
    // Size and nesting are capped at 16 MiB and 8 levels before the content is looked at.
    auto read = platform::files::ParseJson(text, {.maxBytes = 16 << 20, .maxDepth = 8});
    if (!read || !read->is_object()) return Fail("manifest: not a JSON object");
    nlohmann::json j = std::move(*read);
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() != "format" && it.key() != "version" && it.key() != "bundles") {
            return Fail("manifest: unknown member \"" + it.key() + "\"");
        }
    }
    if (!j.contains("format") || j["format"] != kManifestFormat) return Fail("manifest: not a content manifest");
    if (!j.contains("version") || j["version"] != 1) return Fail("manifest: unsupported version");
    ContentManifest m;
    // A manifest without "bundles" is valid and empty.
    if (!j.contains("bundles")) return m;
    const auto& bundles = j["bundles"];
    if (!bundles.is_object()) return Fail("manifest.bundles: expected an object");
    for (auto it = bundles.begin(); it != bundles.end(); ++it) {
        std::string where = "manifest.bundles." + it.key();
        // Bundle names serve as file names, so a name that ConfineName refuses fails the whole
        // manifest.
        if (auto ok = platform::files::ConfineName("", it.key()); !ok) return Fail(where + ": " + ok.error());
        const auto& entry = it.value();
        if (!entry.is_object()) return Fail(where + ": expected an object");
        std::vector<std::string> deps;
        for (auto e = entry.begin(); e != entry.end(); ++e) {
            if (e.key() != "dependencies") return Fail(where + ": unknown member \"" + e.key() + "\"");
        }
        if (entry.contains("dependencies")) {
            const auto& list = entry["dependencies"];
            if (!list.is_array()) return Fail(where + ".dependencies: expected an array");
            for (const auto& d : list) {
                if (!d.is_string()) return Fail(where + ".dependencies: expected bundle names");
                deps.push_back(d.get<std::string>());
            }
        }
        m.m_bundles[it.key()] = std::move(deps);
    }
    // This needs a second pass: a bundle may depend on one that appears later in the object, which
    // is not yet in the map during the first.
    for (const auto& [name, deps] : m.m_bundles) {
        for (const auto& d : deps) {
            if (!m.Contains(d)) return Fail("manifest.bundles." + name + ": depends on \"" + d + "\", which is not listed");
        }
    }
    return m;
}

Result<ContentManifest> ContentManifest::LoadFromFile(const std::filesystem::path& path) {
    auto text = engine::io::ReadFile(path.string());
    if (!text) return Fail("cannot read " + path.string());
    auto m = Parse(*text);
    if (!m) return Fail(path.string() + ": " + m.error());
    return m;
}

// Unlike Parse, this checks neither the name nor whether the dependencies are listed.
void ContentManifest::AddBundle(std::string name, std::vector<std::string> dependencies) {
    m_bundles[std::move(name)] = std::move(dependencies);
}

std::vector<std::string> ContentManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (const auto& [name, deps] : m_bundles) out.push_back(name);
    return out;
}

// An unlisted bundle gives an empty list, the same answer as a bundle without dependencies.
std::vector<std::string> ContentManifest::GetDirectDependencies(const std::string& bundle) const {
    auto it = m_bundles.find(bundle);
    return it == m_bundles.end() ? std::vector<std::string>{} : it->second;
}

// Depth-first walk that appends a bundle after its dependencies. If A needs B and C, and B needs
// C, the result is C, B: C is appended while visiting B and skipped as done when A reaches it.
Result<std::vector<std::string>> ContentManifest::GetAllDependencies(const std::string& bundle) const {
    if (!Contains(bundle)) return Fail("the manifest does not list \"" + bundle + "\"");
    std::vector<std::string> order;
    std::set<std::string> done, visiting;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& name) {
        if (done.count(name)) return true;
        // A name still in `visiting` is on the current path, so meeting it again closes a cycle.
        // With A needing B and B needing A, the second visit of A fails and is reported.
        if (!visiting.insert(name).second) {
            cycle = name;
            return false;
        }
        for (const auto& d : GetDirectDependencies(name)) {
            if (!visit(d)) return false;
        }
        visiting.erase(name);
        done.insert(name);
        // The requested bundle itself is left out of its own dependencies.
        if (name != bundle) order.push_back(name);
        return true;
    };
    if (!visit(bundle)) return Fail("the dependencies of \"" + bundle + "\" form a cycle through \"" + cycle + "\"");
    return order;
}

nlohmann::ordered_json ContentManifest::ToJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["format"] = kManifestFormat;
    j["version"] = 1;
    nlohmann::ordered_json bundles = nlohmann::ordered_json::object();
    for (const auto& [name, deps] : m_bundles) bundles[name] = {{"dependencies", deps}};
    j["bundles"] = std::move(bundles);
    return j;
}

}  // namespace veyla::content
