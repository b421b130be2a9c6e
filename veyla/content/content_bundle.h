#pragma once
// ContentBundle: one bundle file of a content package, opened, and the
// templates loaded from it.
//
// Opening a bundle reads and checks its file (bundle_format.h) and makes its
// materials and meshes; these stay registered under the bundle's name for
// the rest of the process (or until engine::Statics reset them), so bundles
// opened later that depend on it can use them even after it is unloaded.
// LoadAsset turns one of its templates into an engine template: mesh and
// material names are looked up in the bundle itself, then in its
// dependencies in the order given; component fields are checked by their
// types (content_components.h). The template holds everything it needs, so
// instances can be made after the bundle is unloaded. Unload releases the
// file's data.
//
// An engine template's path is "content/<bundle>/<asset>", so instances are
// named "<asset>(Clone)".
//
// Thread rule: main thread only. Ownership: shared; templates and assets
// outlive the bundle object.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/resources.h"
#include "platform/files/result.h"
#include "veyla/content/bundle_format.h"

namespace veyla::content {

class ContentBundle {
public:
    // Bundle files larger than this are refused (they come from outside).
    static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;

    // `dependencies`: the names of the bundles (opened before) whose
    // materials and meshes this one may use, in lookup order.
    static platform::files::Result<std::shared_ptr<ContentBundle>> LoadFromFile(
        const std::filesystem::path& path, const std::string& bundleName, std::vector<std::string> dependencies = {});
    static platform::files::Result<std::shared_ptr<ContentBundle>> LoadFromText(
        std::string_view text, const std::string& bundleName, std::vector<std::string> dependencies = {});

    const std::string& name() const { return m_name; }
    bool loaded() const { return m_desc.has_value(); }
    // The template names of the bundle (empty once unloaded).
    std::vector<std::string> GetAllAssetNames() const;

    // The template `assetName`; fails when the bundle has no such template,
    // was unloaded, or a reference or component of the template is wrong.
    platform::files::Result<engine::TemplatePtr> LoadAsset(const std::string& assetName);

    void Unload();

    // Whether a bundle of that name was opened (its assets are registered).
    static bool IsOpened(const std::string& bundleName);

private:
    ContentBundle() = default;

    std::string m_name;
    std::vector<std::string> m_dependencies;
    std::optional<BundleDesc> m_desc;
};

// Checks a bundle description as loading would, without making engine
// objects: every mesh and material name resolves in the bundle or in
// `dependencies` (in order), and every component of a registered type has
// valid fields. Components of types nobody registered are reported to
// `unknownType` (with where they are) and accepted.
platform::files::Status CheckBundle(const BundleDesc& bundle, const std::vector<const BundleDesc*>& dependencies,
                                    const std::function<void(const std::string& type, const std::string& where)>& unknownType = {});

}  // namespace veyla::content
