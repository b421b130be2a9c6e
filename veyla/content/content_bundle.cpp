/*
 * Turns bundle text into engine materials, meshes and templates that build object trees.
 * LoadFromFile reads the file and passes its text to LoadFromText, which parses it and puts the
 * finished assets into a process-wide table under the bundle's name. LoadAsset resolves a
 * template's names through that table, so dependencies must be opened before LoadAsset is called,
 * though not before the bundle itself is loaded. The template it returns holds its own resolved
 * tree, which BuildNode replays for a root object. CheckBundle applies the same name and component
 * checks to plain descriptions, without the table or engine objects.
 */
#include "veyla/content/content_bundle.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"
#include "veyla/content/content_components.h"
#include "veyla/content/primitive_meshes.h"

namespace veyla::content {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Result;
using platform::files::Status;

namespace {

// Assets are shared pointers, so a prepared template keeps its meshes and materials alive after
// the table entry is replaced or cleared.
struct OpenedAssets {
    std::map<std::string, std::shared_ptr<engine::Material>> materials;
    std::map<std::string, std::shared_ptr<engine::Mesh>> meshes;
};

std::map<std::string, OpenedAssets>& Opened() {
    static std::map<std::string, OpenedAssets> opened;
    // Registered once, on the first call. After the callback has run, bundles count as not opened
    // and must be loaded again before their assets can be found.
    static const bool registered = engine::Statics::Register("ContentBundle", [] { opened.clear(); });
    (void)registered;
    return opened;
}

std::shared_ptr<engine::Material> MakeMaterial(const std::string& name, const MaterialDesc& d) {
    auto m = engine::Material::Create(d.shader);
    m->SetName(name);
    for (const auto& [key, c] : d.colors) m->SetColor(key, c);
    for (const auto& [key, f] : d.floats) m->SetFloat(key, f);
    // With -1 the setter is skipped, so the queue that came with the shader stays in force.
    if (d.renderQueue != -1) m->SetRenderQueue(d.renderQueue);
    return m;
}

// Does no checks of its own: ParseBundle has already refused indices beyond the vertices and
// colour or UV lists of the wrong length.
std::shared_ptr<engine::Mesh> MakeMesh(const std::string& name, const MeshDesc& d) {
    auto m = engine::Mesh::Create();
    m->SetName(name);
    m->SetVertices(d.vertices);
    if (!d.colors.empty()) m->SetColors(d.colors);
    if (!d.uv.empty()) m->SetUVs(d.uv);
    m->SetIndices(d.indices, d.topology);
    return m;
}

// Walks every node of a template with its path for error texts.
template <typename F>
Status ForEachNode(const NodeDesc& node, const std::string& where, const F& fn) {
    // Visits the parent before its children and stops at the first failure. Paths grow on the way
    // down, as in "templates.chair.children[0]".
    if (auto ok = fn(node, where); !ok) return ok;
    for (size_t i = 0; i < node.children.size(); ++i) {
        auto ok = ForEachNode(node.children[i], where + ".children[" + std::to_string(i) + "]", fn);
        if (!ok) return ok;
    }
    return Ok();
}

// Validates the components of one node, not of its children. An unknown type is no failure: it
// goes to unknownType, which may be empty, and checking continues. A known type fails the node if
// its validate function refuses the fields.
Status CheckComponents(const NodeDesc& node, const std::string& where,
                       const std::function<void(const std::string&, const std::string&)>& unknownType) {
    for (size_t i = 0; i < node.components.size(); ++i) {
        const ComponentDesc& c = node.components[i];
        std::string at = where + ".components[" + std::to_string(i) + "]";
        const ContentComponentType* type = ContentComponents::Find(c.type);
        if (type == nullptr) {
            if (unknownType) unknownType(c.type, at);
            continue;
        }
        if (type->validate) {
            if (auto ok = type->validate(c.fields, at); !ok) return ok;
        }
    }
    return Ok();
}

// A node with its names already resolved, so building needs no lookup of assets. desc does not own
// its target; it points into the NodeDesc tree held by the enclosing PreparedTemplate.
struct PreparedNode {
    const NodeDesc* desc = nullptr;
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Material> material;
    std::vector<PreparedNode> children;
};

// root points into desc, so a prepared value must stay where it is: a copy or move would leave
// root's pointers aimed at the old object. LoadAsset therefore fills it in place on the heap.
struct PreparedTemplate {
    NodeDesc desc;
    PreparedNode root;
};

// Fills an object that already exists, then recurses. Children get their name and parent from
// Create below, while the root object is supplied by the engine template.
void BuildNode(engine::GameObject& go, const PreparedNode& node, ContentBuild& build) {
    const NodeDesc& d = *node.desc;
    engine::Transform* t = go.transform();
    t->SetLocalPosition(d.position);
    t->SetLocalRotation(d.rotation);
    t->SetLocalScale(d.scale);
    go.SetLayer(d.layer);
    go.SetTag(d.tag);
    // A node without a mesh gets neither filter nor renderer and serves as a plain parent. A mesh
    // without a material keeps whatever the new renderer starts with.
    if (node.mesh) {
        go.AddComponent<engine::MeshFilter>()->SetSharedMesh(node.mesh);
        auto* renderer = go.AddComponent<engine::MeshRenderer>();
        if (node.material) renderer->SetSharedMaterial(node.material);
    }
    for (const ComponentDesc& c : d.components) {
        if (const ContentComponentType* type = ContentComponents::Find(c.type); type != nullptr && type->create) {
            type->create(go, c.fields, build);
        } else {
            // Reached for an unknown type and for a known one that has no create function. The
            // fields are kept on a separate data component for each such entry, so two unknown
            // entries give two components.
            go.AddComponent<ContentComponentData>()->Set(c.type, c.fields);
        }
    }
    for (const PreparedNode& child : node.children) {
        engine::GameObject* childObject = engine::GameObject::Create(child.desc->name, t);
        BuildNode(*childObject, child, build);
    }
    // Comes last, so the node's components and whole subtree are built before it is switched off.
    if (!d.active) go.SetActive(false);
}

}  // namespace

Result<std::shared_ptr<ContentBundle>> ContentBundle::LoadFromFile(const std::filesystem::path& path,
                                                                   const std::string& bundleName,
                                                                   std::vector<std::string> dependencies) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return Fail("cannot read " + path.string() + ": " + ec.message());
    // Checked before reading, so an oversized file is not pulled into memory.
    if (size > kMaxFileBytes) return Fail(path.string() + ": larger than a content bundle may be");
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size query can succeed where opening fails. A failed open leaves text empty, and without
    // this check it would be reported as bad JSON.
    if (!in.good() && !in.eof()) return Fail("cannot read " + path.string());
    auto bundle = LoadFromText(text, bundleName, std::move(dependencies));
    if (!bundle) return Fail(path.string() + ": " + bundle.error());
    return bundle;
}

Result<std::shared_ptr<ContentBundle>> ContentBundle::LoadFromText(std::string_view text,
                                                                   const std::string& bundleName,
                                                                   std::vector<std::string> dependencies) {
    auto desc = ParseBundle(text);
    if (!desc) return Fail(desc.error());
    std::shared_ptr<ContentBundle> bundle(new ContentBundle());
    bundle->m_name = bundleName;
    bundle->m_dependencies = std::move(dependencies);
    OpenedAssets assets;
    for (const auto& [name, m] : desc->materials) assets.materials[name] = MakeMaterial(name, m);
    for (const auto& [name, m] : desc->meshes) assets.meshes[name] = MakeMesh(name, m);
    // Nothing is stored until parsing has succeeded, so a bad text leaves an earlier entry intact.
    // Loading the same name again replaces the entry; templates prepared earlier keep the old
    // assets.
    Opened()[bundleName] = std::move(assets);
    bundle->m_desc = std::move(*desc);
    return bundle;
}

// Names come in sorted order from the map; after Unload the list is empty.
std::vector<std::string> ContentBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (m_desc) {
        for (const auto& [name, t] : m_desc->templates) out.push_back(name);
    }
    return out;
}

bool ContentBundle::IsOpened(const std::string& bundleName) { return Opened().count(bundleName) > 0; }

// Drops the description alone. The assets stay in the table, so IsOpened remains true, dependent
// bundles still resolve their names, and templates already loaded still build.
void ContentBundle::Unload() { m_desc.reset(); }

Result<engine::TemplatePtr> ContentBundle::LoadAsset(const std::string& assetName) {
    if (!m_desc) return Fail("bundle " + m_name + " is unloaded");
    auto it = m_desc->templates.find(assetName);
    if (it == m_desc->templates.end()) return Fail("bundle " + m_name + " has no template \"" + assetName + "\"");

    auto& opened = Opened();
    // Search order: the bundle itself, then its dependencies as listed, and the first match wins.
    // If both define "red", the bundle's own is used. A dependency that is not open is skipped
    // here and shows up below as a missing name.
    std::vector<const OpenedAssets*> scopes;
    if (auto own = opened.find(m_name); own != opened.end()) scopes.push_back(&own->second);
    for (const auto& dep : m_dependencies) {
        if (auto d = opened.find(dep); d != opened.end()) scopes.push_back(&d->second);
    }
    auto findMaterial = [&](const std::string& name) -> std::shared_ptr<engine::Material> {
        for (const OpenedAssets* s : scopes) {
            if (auto m = s->materials.find(name); m != s->materials.end()) return m->second;
        }
        return nullptr;
    };
    auto findMesh = [&](const std::string& name) -> std::shared_ptr<engine::Mesh> {
        for (const OpenedAssets* s : scopes) {
            if (auto m = s->meshes.find(name); m != s->meshes.end()) return m->second;
        }
        return nullptr;
    };

    auto prepared = std::make_shared<PreparedTemplate>();
    // A copy, because the template may outlive both m_desc and this bundle.
    prepared->desc = it->second;
    std::string where = m_name + ": templates." + assetName;
    std::set<std::string> unknown;
    // A std::function, because the lambda has to call itself by name. It captures locals by
    // reference, so it must not outlive this call.
    std::function<Status(const NodeDesc&, PreparedNode&, const std::string&)> prepare =
        [&](const NodeDesc& d, PreparedNode& out, const std::string& at) -> Status {
        out.desc = &d;
        if (!d.primitive.empty()) {
            out.mesh = PrimitiveMesh(d.primitive);
        } else if (!d.mesh.empty()) {
            out.mesh = findMesh(d.mesh);
            if (!out.mesh) return Fail(at + ".mesh: no mesh \"" + d.mesh + "\" in the bundle or its dependencies");
        }
        if (!d.material.empty()) {
            out.material = findMaterial(d.material);
            if (!out.material) {
                return Fail(at + ".material: no material \"" + d.material + "\" in the bundle or its dependencies");
            }
        }
        // Gathered in a set, so a type used by ten nodes is warned about once.
        auto ok = CheckComponents(d, at, [&](const std::string& type, const std::string&) { unknown.insert(type); });
        if (!ok) return ok;
        // Sized up front so that out.children[i] exists and matches d.children[i] when the
        // recursion fills it.
        out.children.resize(d.children.size());
        for (size_t i = 0; i < d.children.size(); ++i) {
            auto child = prepare(d.children[i], out.children[i], at + ".children[" + std::to_string(i) + "]");
            if (!child) return child;
        }
        return Ok();
    };
    if (auto ok = prepare(prepared->desc, prepared->root, where); !ok) return Fail(ok.error());
    for (const auto& type : unknown) {
        engine::Debug::LogWarning("content bundle " + m_name + ": component type \"" + type +
                                  "\" is not known to this build; its data is kept");
    }

    std::shared_ptr<const PreparedTemplate> hold = prepared;
    return std::make_shared<engine::Template>("content/" + m_name + "/" + assetName,
                                              [hold](engine::GameObject& root) {
                                                  ContentBuild build(root);
                                                  BuildNode(root, hold->root, build);
                                                  build.RunAfterBuild();
                                              });
}

// Covers all templates of the bundle and returns the first fault, in order of template name.
// Dependency pointers must not be null. Unlike LoadAsset, it passes on each unknown component with
// its place, repeats included.
Status CheckBundle(const BundleDesc& bundle, const std::vector<const BundleDesc*>& dependencies,
                   const std::function<void(const std::string&, const std::string&)>& unknownType) {
    std::vector<const BundleDesc*> scopes{&bundle};
    scopes.insert(scopes.end(), dependencies.begin(), dependencies.end());
    auto hasMaterial = [&](const std::string& name) {
        for (const BundleDesc* s : scopes) {
            if (s->materials.count(name)) return true;
        }
        return false;
    };
    auto hasMesh = [&](const std::string& name) {
        for (const BundleDesc* s : scopes) {
            if (s->meshes.count(name)) return true;
        }
        return false;
    };
    for (const auto& [name, root] : bundle.templates) {
        auto ok = ForEachNode(root, "templates." + name, [&](const NodeDesc& d, const std::string& at) -> Status {
            if (!d.mesh.empty() && !hasMesh(d.mesh)) {
                return Fail(at + ".mesh: no mesh \"" + d.mesh + "\" in the bundle or its dependencies");
            }
            if (!d.material.empty() && !hasMaterial(d.material)) {
                return Fail(at + ".material: no material \"" + d.material + "\" in the bundle or its dependencies");
            }
            return CheckComponents(d, at, unknownType);
        });
        if (!ok) return ok;
    }
    return Ok();
}

}  // namespace veyla::content
