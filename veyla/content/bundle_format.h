#pragma once
// The data format of content bundles: what a bundle file holds, read from
// and written to its JSON text.
//
// A content package is a folder (unzipped from "<name>.zip") holding the
// manifest bundle "AssetBundles" (content_manifest.h) and bundle files such as
// "chair%prefab.orvel3d". A bundle file is one JSON object:
//
//   {
//     "format": "orvel3d", "version": 1,
//     "materials": { "<name>": { "shader": "Standard", "color": [r,g,b,a],
//                                "colors": {"_EmissionColor": [r,g,b,a]},
//                                "floats": {"_Glossiness": 0.5},
//                                "renderQueue": 2000 } },
//     "meshes":    { "<name>": { "topology": "triangles" | "lines" | "linestrip" | "points",
//                                "vertices": [[x,y,z], ...], "indices": [i, ...],
//                                "colors": [[r,g,b,a], ...], "uv": [[u,v], ...] } },
//     "templates": { "<name>": <node> }
//   }
//
// A node is one scene object of a template:
//
//   { "name": "Seat", "active": true, "layer": 0, "tag": "Untagged",
//     "position": [x,y,z], "rotation": [x,y,z,w] (or "euler": [x,y,z] degrees),
//     "scale": [x,y,z],
//     "primitive": "cube" | "sphere" | "cylinder" | "plane" | "quad"   (or "mesh": "<mesh name>"),
//     "material": "<material name>",
//     "components": [ {"type": "BoxCollider", "center": [..], "size": [..]}, ... ],
//     "children": [ <node>, ... ] }
//
// Every member is optional except "format" and "version"; unknown members
// are refused so that a misspelt key does not go unnoticed. Colours take 3
// or 4 numbers (alpha 1 when left out). Mesh and material names are resolved
// when a template is loaded (content_bundle.h): in the bundle itself, then
// in the bundles it depends on. Component members other than "type" belong
// to the component type (content_components.h).
//
// Bundle files come from outside (downloaded packages), so reading checks
// everything: shapes of arrays, index ranges, counts of colours and UVs, and
// a nesting depth of at most kMaxNodeDepth.
//
// Thread rule: plain values and free functions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/math/color.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/render/mesh.h"
#include "platform/files/result.h"

namespace veyla::content {

inline constexpr std::string_view kBundleFormat = "orvel3d";
inline constexpr int kBundleVersion = 1;
inline constexpr int kMaxNodeDepth = 64;

struct MaterialDesc {
    std::string shader = "Standard";
    std::map<std::string, engine::Color> colors;  // "_Color" is the main colour
    std::map<std::string, float> floats;
    int renderQueue = -1;  // -1: the shader's
};

struct MeshDesc {
    engine::MeshTopology topology = engine::MeshTopology::Triangles;
    std::vector<engine::Vector3> vertices;
    std::vector<uint32_t> indices;
    std::vector<engine::Color> colors;  // empty or one per vertex
    std::vector<engine::Vector2> uv;    // empty or one per vertex
};

struct ComponentDesc {
    std::string type;
    nlohmann::json fields = nlohmann::json::object();  // every member but "type"
};

struct NodeDesc {
    std::string name = "GameObject";
    bool active = true;
    int layer = 0;
    std::string tag = "Untagged";
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation{};
    engine::Vector3 scale{1, 1, 1};
    std::string primitive;  // a built-in mesh, or empty
    std::string mesh;       // a mesh of the bundle or its dependencies, or empty
    std::string material;   // empty: the renderer's default material
    std::vector<ComponentDesc> components;
    std::vector<NodeDesc> children;
};

struct BundleDesc {
    std::map<std::string, MaterialDesc> materials;
    std::map<std::string, MeshDesc> meshes;
    std::map<std::string, NodeDesc> templates;
};

// The primitive names a node may use.
bool IsPrimitiveName(std::string_view name);

// Reading fails with the path of the offending member
// ("templates.chair.children[0].scale: expected 3 numbers").
platform::files::Result<BundleDesc> ParseBundle(std::string_view text);
platform::files::Result<BundleDesc> BundleFromJson(const nlohmann::json& j);
platform::files::Result<MaterialDesc> MaterialFromJson(const nlohmann::json& j, const std::string& where);
platform::files::Result<MeshDesc> MeshFromJson(const nlohmann::json& j, const std::string& where);
platform::files::Result<NodeDesc> NodeFromJson(const nlohmann::json& j, const std::string& where, int depth = 0);

nlohmann::ordered_json BundleToJson(const BundleDesc& bundle);
nlohmann::ordered_json MaterialToJson(const MaterialDesc& material);
nlohmann::ordered_json MeshToJson(const MeshDesc& mesh);
nlohmann::ordered_json NodeToJson(const NodeDesc& node);

// Reading helpers shared with the component types: [x,y,z], [r,g,b(,a)].
platform::files::Result<engine::Vector3> Vector3FromJson(const nlohmann::json& j, const std::string& where);
platform::files::Result<engine::Color> ColorFromJson(const nlohmann::json& j, const std::string& where);
nlohmann::ordered_json ToJson(const engine::Vector3& v);
nlohmann::ordered_json ToJson(const engine::Color& c);

}  // namespace veyla::content
