/*
 * Converts content bundles between JSON text and the descriptor structs, checking everything on
 * the way in. ParseBundle parses the text under size and depth limits and hands it to
 * BundleFromJson, which passes each named entry to the material, mesh or node reader. The readers
 * build on small typed helpers, and the first error travels straight up as a failed Result whose
 * message carries the path to the bad member. The ToJson functions mirror the readers, so a member
 * added to one side needs its counterpart on the other.
 */
#include "veyla/content/bundle_format.h"

#include <charconv>
#include <cmath>
#include <set>
#include "platform/files/bounded_json.h"

namespace veyla::content {

using platform::files::Fail;
using platform::files::Result;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

namespace {

// Matching is exact and case-sensitive, so "Cube" is refused.
constexpr const char* kPrimitives[] = {"cube", "sphere", "cylinder", "plane", "quad"};

// Goes through the shortest decimal text of the float, so 0.1f is written as 0.1 and not with the
// extra digits it gains as a double. A whole value such as 1.0f becomes the integer 1, which the
// readers accept because they ask only for a number.
OJson Number(float value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // JSON has no infinity or NaN, and their text would not parse, so such values are written as
    // 0.
    if (ec != std::errc{} || !std::isfinite(value)) return OJson(0);
    return OJson::parse(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

// Unknown members are an error and are not skipped, so a misspelt name is reported instead of
// silently leaving a default in place. A reader that learns a new member must also add it to the
// list it passes here.
platform::files::Status CheckKeys(const Json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) return Fail(where + ": expected an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* a : allowed) known = known || it.key() == a;
        if (!known) return Fail(where + ": unknown member \"" + it.key() + "\"");
    }
    return platform::files::Ok();
}

Result<std::vector<float>> Numbers(const Json& j, const std::string& where, size_t minCount, size_t maxCount) {
    if (!j.is_array() || j.size() < minCount || j.size() > maxCount) {
        // The message gives one number for a fixed count and a range otherwise, such as "3 to 4"
        // for a colour.
        std::string count = minCount == maxCount ? std::to_string(minCount)
                                                 : std::to_string(minCount) + " to " + std::to_string(maxCount);
        return Fail(where + ": expected " + count + " numbers");
    }
    std::vector<float> out;
    for (const Json& v : j) {
        if (!v.is_number()) return Fail(where + ": expected numbers");
        float f = v.get<float>();
        // Tested after narrowing to float, so 1e300, which is finite as a double but too large for
        // a float, is refused as well.
        if (!std::isfinite(f)) return Fail(where + ": numbers must be finite");
        out.push_back(f);
    }
    return out;
}

Result<std::string> String(const Json& j, const std::string& where) {
    if (!j.is_string()) return Fail(where + ": expected a string");
    return j.get<std::string>();
}

Result<int> Integer(const Json& j, const std::string& where) {
    // The test is on the JSON type, so 3.0 is refused although its value is whole.
    if (!j.is_number_integer()) return Fail(where + ": expected an integer");
    int64_t v = j.get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return Fail(where + ": out of range");
    return static_cast<int>(v);
}

Result<engine::Vector2> Vector2FromJson(const Json& j, const std::string& where) {
    auto n = Numbers(j, where, 2, 2);
    if (!n) return Fail(n.error());
    return engine::Vector2((*n)[0], (*n)[1]);
}

// These spellings must stay the same as those MeshFromJson compares against, or a written mesh
// would not read back.
std::string TopologyName(engine::MeshTopology t) {
    switch (t) {
        case engine::MeshTopology::Triangles: return "triangles";
        case engine::MeshTopology::Lines: return "lines";
        case engine::MeshTopology::LineStrip: return "linestrip";
        case engine::MeshTopology::Points: return "points";
    }
    return "triangles";
}

}  // namespace

bool IsPrimitiveName(std::string_view name) {
    for (const char* p : kPrimitives) {
        if (name == p) return true;
    }
    return false;
}

Result<engine::Vector3> Vector3FromJson(const Json& j, const std::string& where) {
    auto n = Numbers(j, where, 3, 3);
    if (!n) return Fail(n.error());
    return engine::Vector3((*n)[0], (*n)[1], (*n)[2]);
}

Result<engine::Color> ColorFromJson(const Json& j, const std::string& where) {
    auto n = Numbers(j, where, 3, 4);
    if (!n) return Fail(n.error());
    // Alpha may be left out and is then 1, so [1, 0, 0] reads as opaque red. Components are not
    // clamped to 0 to 1.
    return engine::Color((*n)[0], (*n)[1], (*n)[2], n->size() == 4 ? (*n)[3] : 1.0f);
}

OJson ToJson(const engine::Vector3& v) { return OJson::array({Number(v.x), Number(v.y), Number(v.z)}); }
// Alpha is written even when it is 1, so a colour that was read from three numbers comes back with
// four.
OJson ToJson(const engine::Color& c) { return OJson::array({Number(c.r), Number(c.g), Number(c.b), Number(c.a)}); }

// Members that are absent leave the MaterialDesc defaults untouched. Colour and float names are
// free: they are keys of the nested objects and do not go through CheckKeys.
Result<MaterialDesc> MaterialFromJson(const Json& j, const std::string& where) {
    if (auto keys = CheckKeys(j, where, {"shader", "color", "colors", "floats", "renderQueue"}); !keys) {
        return Fail(keys.error());
    }
    MaterialDesc m;
    if (j.contains("shader")) {
        auto s = String(j["shader"], where + ".shader");
        if (!s) return Fail(s.error());
        if (s->empty()) return Fail(where + ".shader: must not be empty");
        m.shader = *s;
    }
    if (j.contains("colors")) {
        const Json& colors = j["colors"];
        if (!colors.is_object()) return Fail(where + ".colors: expected an object");
        for (auto it = colors.begin(); it != colors.end(); ++it) {
            auto c = ColorFromJson(it.value(), where + ".colors." + it.key());
            if (!c) return Fail(c.error());
            m.colors[it.key()] = *c;
        }
    }
    // Handled after "colors" on purpose of order: "color" is a shorthand for the "_Color" entry
    // and overrides one given there.
    if (j.contains("color")) {
        auto c = ColorFromJson(j["color"], where + ".color");
        if (!c) return Fail(c.error());
        m.colors["_Color"] = *c;
    }
    if (j.contains("floats")) {
        const Json& floats = j["floats"];
        if (!floats.is_object()) return Fail(where + ".floats: expected an object");
        for (auto it = floats.begin(); it != floats.end(); ++it) {
            if (!it->is_number() || !std::isfinite(it->get<float>())) {
                return Fail(where + ".floats." + it.key() + ": expected a finite number");
            }
            m.floats[it.key()] = it->get<float>();
        }
    }
    if (j.contains("renderQueue")) {
        auto q = Integer(j["renderQueue"], where + ".renderQueue");
        if (!q) return Fail(q.error());
        // -1 is the value MaterialToJson leaves out when writing; other negative numbers are
        // refused.
        if (*q < -1 || *q > 5000) return Fail(where + ".renderQueue: expected -1 or 0 to 5000");
        m.renderQueue = *q;
    }
    return m;
}

Result<MeshDesc> MeshFromJson(const Json& j, const std::string& where) {
    if (auto keys = CheckKeys(j, where, {"topology", "vertices", "indices", "colors", "uv"}); !keys) {
        return Fail(keys.error());
    }
    MeshDesc m;
    if (j.contains("topology")) {
        auto t = String(j["topology"], where + ".topology");
        if (!t) return Fail(t.error());
        if (*t == "triangles") m.topology = engine::MeshTopology::Triangles;
        else if (*t == "lines") m.topology = engine::MeshTopology::Lines;
        else if (*t == "linestrip") m.topology = engine::MeshTopology::LineStrip;
        else if (*t == "points") m.topology = engine::MeshTopology::Points;
        else return Fail(where + ".topology: unknown topology \"" + *t + "\"");
    }
    // Returns null for an absent member; otherwise the pointer refers into j. It does not check
    // the type, so each caller tests is_array itself.
    auto array = [&](const char* key) -> const Json* {
        return j.contains(key) ? &j[key] : nullptr;
    };
    // Vertices have to be read before the other arrays, since the index, colour and uv checks all
    // compare with m.vertices.size().
    if (const Json* v = array("vertices")) {
        if (!v->is_array()) return Fail(where + ".vertices: expected an array");
        for (size_t i = 0; i < v->size(); ++i) {
            auto p = Vector3FromJson((*v)[i], where + ".vertices[" + std::to_string(i) + "]");
            if (!p) return Fail(p.error());
            m.vertices.push_back(*p);
        }
    }
    if (const Json* v = array("indices")) {
        if (!v->is_array()) return Fail(where + ".indices: expected an array");
        for (size_t i = 0; i < v->size(); ++i) {
            const Json& e = (*v)[i];
            // Parsed text stores non-negative integers as unsigned, while JSON built in code may
            // hold them as signed; both are accepted. Refusing negatives here keeps the unsigned
            // conversion below from wrapping.
            if (!e.is_number_unsigned() && !(e.is_number_integer() && e.get<int64_t>() >= 0)) {
                return Fail(where + ".indices[" + std::to_string(i) + "]: expected an index");
            }
            uint64_t index = e.get<uint64_t>();
            // With 4 vertices, index 3 passes and 4 fails. A mesh without vertices can therefore
            // have no indices.
            if (index >= m.vertices.size()) {
                return Fail(where + ".indices[" + std::to_string(i) + "]: index " + std::to_string(index) +
                            " beyond the " + std::to_string(m.vertices.size()) + " vertices");
            }
            m.indices.push_back(static_cast<uint32_t>(index));
        }
    }
    // Seven indices fail for triangles, as 7 % 3 is 1, and for lines, as 7 % 2 is 1. Line strips
    // and points use a unit of 1, so any count passes, and an empty list passes for every
    // topology.
    size_t unit = m.topology == engine::MeshTopology::Triangles ? 3 : m.topology == engine::MeshTopology::Lines ? 2 : 1;
    if (m.indices.size() % unit != 0) {
        return Fail(where + ".indices: the count must be a multiple of " + std::to_string(unit) + " for " +
                    TopologyName(m.topology));
    }
    if (const Json* v = array("colors")) {
        // The counts must match exactly; an empty array is accepted only for a mesh without
        // vertices.
        if (!v->is_array() || v->size() != m.vertices.size()) {
            return Fail(where + ".colors: expected one colour per vertex");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            auto c = ColorFromJson((*v)[i], where + ".colors[" + std::to_string(i) + "]");
            if (!c) return Fail(c.error());
            m.colors.push_back(*c);
        }
    }
    if (const Json* v = array("uv")) {
        if (!v->is_array() || v->size() != m.vertices.size()) {
            return Fail(where + ".uv: expected one coordinate pair per vertex");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            auto c = Vector2FromJson((*v)[i], where + ".uv[" + std::to_string(i) + "]");
            if (!c) return Fail(c.error());
            m.uv.push_back(*c);
        }
    }
    return m;
}

// Reads one node and then its children by recursion, extending the path in where, for example to
// "templates.Shelf.children[0]". An error in any descendant fails the whole node, so no partial
// tree is returned.
Result<NodeDesc> NodeFromJson(const Json& j, const std::string& where, int depth) {
    // Comes first, so recursion is bounded even for JSON that did not pass through ParseBundle. A
    // node at exactly kMaxNodeDepth is still accepted.
    if (depth > kMaxNodeDepth) return Fail(where + ": nested deeper than " + std::to_string(kMaxNodeDepth));
    if (auto keys = CheckKeys(j, where, {"name", "active", "layer", "tag", "position", "rotation", "euler", "scale",
                                         "primitive", "mesh", "material", "components", "children"});
        !keys) {
        return Fail(keys.error());
    }
    NodeDesc n;
    if (j.contains("name")) {
        auto s = String(j["name"], where + ".name");
        if (!s) return Fail(s.error());
        n.name = *s;
    }
    if (j.contains("active")) {
        if (!j["active"].is_boolean()) return Fail(where + ".active: expected true or false");
        n.active = j["active"].get<bool>();
    }
    if (j.contains("layer")) {
        auto l = Integer(j["layer"], where + ".layer");
        if (!l) return Fail(l.error());
        // Layers are limited to 32 values, 0 to 31.
        if (*l < 0 || *l > 31) return Fail(where + ".layer: expected 0 to 31");
        n.layer = *l;
    }
    if (j.contains("tag")) {
        auto s = String(j["tag"], where + ".tag");
        if (!s) return Fail(s.error());
        n.tag = *s;
    }
    if (j.contains("position")) {
        auto v = Vector3FromJson(j["position"], where + ".position");
        if (!v) return Fail(v.error());
        n.position = *v;
    }
    // Both members set n.rotation, so accepting both would let one silently win.
    if (j.contains("rotation") && j.contains("euler")) {
        return Fail(where + ": give either \"rotation\" or \"euler\"");
    }
    if (j.contains("rotation")) {
        auto q = Numbers(j["rotation"], where + ".rotation", 4, 4);
        if (!q) return Fail(q.error());
        engine::Quaternion r((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
        float norm = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
        // Guards the division below: [0, 0, 0, 0] is refused here, while [0, 0, 0, 2] has norm 2
        // and becomes [0, 0, 0, 1].
        if (norm < 1e-6f) return Fail(where + ".rotation: not a rotation");
        // Rotations written by this code are unit already; only others are
        // normalised, so that a bundle reads back exactly as written.
        n.rotation = std::fabs(norm - 1.0f) < 1e-5f ? r : engine::Quaternion(r.x / norm, r.y / norm, r.z / norm, r.w / norm);
    }
    if (j.contains("euler")) {
        auto e = Vector3FromJson(j["euler"], where + ".euler");
        if (!e) return Fail(e.error());
        // Only the resulting quaternion is kept, so NodeToJson writes such a node with "rotation"
        // and not "euler".
        n.rotation = engine::Quaternion::Euler(e->x, e->y, e->z);
    }
    if (j.contains("scale")) {
        auto v = Vector3FromJson(j["scale"], where + ".scale");
        if (!v) return Fail(v.error());
        n.scale = *v;
    }
    if (j.contains("primitive") && j.contains("mesh")) {
        return Fail(where + ": give either \"primitive\" or \"mesh\"");
    }
    if (j.contains("primitive")) {
        auto s = String(j["primitive"], where + ".primitive");
        if (!s) return Fail(s.error());
        if (!IsPrimitiveName(*s)) return Fail(where + ".primitive: unknown primitive \"" + *s + "\"");
        n.primitive = *s;
    }
    // Only the form of the name is checked here, not whether the bundle has a mesh or material so
    // called. Empty names are refused because an empty string in NodeDesc stands for none.
    for (const char* key : {"mesh", "material"}) {
        if (!j.contains(key)) continue;
        auto s = String(j[key], where + "." + key);
        if (!s) return Fail(s.error());
        if (s->empty()) return Fail(where + "." + key + ": must not be empty");
        (std::string_view(key) == "mesh" ? n.mesh : n.material) = *s;
    }
    // Has to follow the reading of "primitive" and "mesh", as it tests the values they left in n.
    if (!n.material.empty() && n.primitive.empty() && n.mesh.empty()) {
        return Fail(where + ".material: a material needs a \"primitive\" or a \"mesh\"");
    }
    if (j.contains("components")) {
        const Json& list = j["components"];
        if (!list.is_array()) return Fail(where + ".components: expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            std::string at = where + ".components[" + std::to_string(i) + "]";
            const Json& c = list[i];
            if (!c.is_object()) return Fail(at + ": expected an object");
            if (!c.contains("type")) return Fail(at + ": missing \"type\"");
            auto type = String(c["type"], at + ".type");
            if (!type) return Fail(type.error());
            if (type->empty()) return Fail(at + ".type: must not be empty");
            // CheckKeys is not applied to a component: whatever members it has besides "type" are
            // kept as raw JSON, without a check of their names or values.
            ComponentDesc desc{*type, Json::object()};
            for (auto it = c.begin(); it != c.end(); ++it) {
                // "type" stays out of fields because it is held in desc.type and NodeToJson writes
                // it separately.
                if (it.key() != "type") desc.fields[it.key()] = it.value();
            }
            n.components.push_back(std::move(desc));
        }
    }
    if (j.contains("children")) {
        const Json& list = j["children"];
        if (!list.is_array()) return Fail(where + ".children: expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            auto child = NodeFromJson(list[i], where + ".children[" + std::to_string(i) + "]", depth + 1);
            if (!child) return Fail(child.error());
            n.children.push_back(std::move(*child));
        }
    }
    return n;
}

// Checks the member names first, then format and version, and reads content only after all three
// pass. Both "format" and "version" are required, while each of the three sections may be absent.
Result<BundleDesc> BundleFromJson(const Json& j) {
    if (auto keys = CheckKeys(j, "bundle", {"format", "version", "materials", "meshes", "templates"}); !keys) {
        return Fail(keys.error());
    }
    if (!j.contains("format") || !j["format"].is_string() || j["format"].get<std::string>() != kBundleFormat) {
        return Fail("bundle: not a content bundle (\"format\" is not \"" + std::string(kBundleFormat) + "\")");
    }
    if (!j.contains("version") || !j["version"].is_number_integer() || j["version"].get<int64_t>() != kBundleVersion) {
        return Fail("bundle: unsupported version (this build reads version " + std::to_string(kBundleVersion) + ")");
    }
    BundleDesc b;
    // Has three outcomes: an error when the member is not an object, null when it is absent, and
    // otherwise a pointer into j. Callers thus test the Result first and the pointer second; a
    // null leaves that map empty.
    auto section = [&](const char* key) -> Result<const Json*> {
        if (!j.contains(key)) return static_cast<const Json*>(nullptr);
        if (!j[key].is_object()) return Fail(std::string(key) + ": expected an object");
        return &j[key];
    };
    auto materials = section("materials");
    if (!materials) return Fail(materials.error());
    if (*materials) {
        for (auto it = (*materials)->begin(); it != (*materials)->end(); ++it) {
            if (it.key().empty()) return Fail("materials: a material needs a name");
            auto m = MaterialFromJson(it.value(), "materials." + it.key());
            if (!m) return Fail(m.error());
            b.materials[it.key()] = std::move(*m);
        }
    }
    auto meshes = section("meshes");
    if (!meshes) return Fail(meshes.error());
    if (*meshes) {
        for (auto it = (*meshes)->begin(); it != (*meshes)->end(); ++it) {
            if (it.key().empty()) return Fail("meshes: a mesh needs a name");
            auto m = MeshFromJson(it.value(), "meshes." + it.key());
            if (!m) return Fail(m.error());
            b.meshes[it.key()] = std::move(*m);
        }
    }
    auto templates = section("templates");
    if (!templates) return Fail(templates.error());
    if (*templates) {
        for (auto it = (*templates)->begin(); it != (*templates)->end(); ++it) {
            if (it.key().empty()) return Fail("templates: a template needs a name");
            // Called without a depth, so a template's root starts at the default one.
            auto n = NodeFromJson(it.value(), "templates." + it.key());
            if (!n) return Fail(n.error());
            b.templates[it.key()] = std::move(*n);
        }
    }
    return b;
}

// Each level of child nodes uses two JSON levels, the "children" array and the node object.
// Raising kMaxNodeDepth therefore also means checking that maxDepth still leaves room for it.
Result<BundleDesc> ParseBundle(std::string_view text) {
    // A bundle's hierarchy is walked recursively; its depth is bounded
    // before anything is built. Meshes make bundles large, not deep.
    auto j = platform::files::ParseJson<Json>(text, {.maxBytes = std::size_t{512} << 20, .maxDepth = 128});
    if (!j) return Fail("bundle: not valid JSON (" + j.error() + ")");
    return BundleFromJson(*j);
}

// Writes "_Color" inside "colors" like any other entry and never uses the "color" shorthand. The
// ordered JSON type keeps members in the order they are assigned.
OJson MaterialToJson(const MaterialDesc& m) {
    OJson j = OJson::object();
    j["shader"] = m.shader;
    if (!m.colors.empty()) {
        OJson colors = OJson::object();
        for (const auto& [name, c] : m.colors) colors[name] = ToJson(c);
        j["colors"] = std::move(colors);
    }
    if (!m.floats.empty()) {
        OJson floats = OJson::object();
        for (const auto& [name, f] : m.floats) floats[name] = Number(f);
        j["floats"] = std::move(floats);
    }
    if (m.renderQueue != -1) j["renderQueue"] = m.renderQueue;
    return j;
}

// Topology, vertices and indices are written even when empty. Colours and uv are left out when
// empty, because the reader would refuse an empty array for a mesh that has vertices.
OJson MeshToJson(const MeshDesc& m) {
    OJson j = OJson::object();
    j["topology"] = TopologyName(m.topology);
    OJson vertices = OJson::array();
    for (const auto& v : m.vertices) vertices.push_back(ToJson(v));
    j["vertices"] = std::move(vertices);
    j["indices"] = m.indices;
    if (!m.colors.empty()) {
        OJson colors = OJson::array();
        for (const auto& c : m.colors) colors.push_back(ToJson(c));
        j["colors"] = std::move(colors);
    }
    if (!m.uv.empty()) {
        OJson uv = OJson::array();
        for (const auto& p : m.uv) uv.push_back(OJson::array({Number(p.x), Number(p.y)}));
        j["uv"] = std::move(uv);
    }
    return j;
}

// Leaves out values that equal the defaults tested here: active, layer 0 and tag "Untagged". The
// reader keeps the NodeDesc defaults for absent members, so the two must agree or a node would
// change on a round trip. The transform is always written.
OJson NodeToJson(const NodeDesc& n) {
    OJson j = OJson::object();
    j["name"] = n.name;
    if (!n.active) j["active"] = false;
    if (n.layer != 0) j["layer"] = n.layer;
    if (n.tag != "Untagged") j["tag"] = n.tag;
    j["position"] = ToJson(n.position);
    j["rotation"] = OJson::array({Number(n.rotation.x), Number(n.rotation.y), Number(n.rotation.z), Number(n.rotation.w)});
    j["scale"] = ToJson(n.scale);
    if (!n.primitive.empty()) j["primitive"] = n.primitive;
    if (!n.mesh.empty()) j["mesh"] = n.mesh;
    if (!n.material.empty()) j["material"] = n.material;
    if (!n.components.empty()) {
        OJson list = OJson::array();
        for (const auto& c : n.components) {
            OJson e = OJson::object();
            e["type"] = c.type;
            // Each value is converted from the sorted JSON type to the ordered one, so a
            // component's fields follow "type" in key order and not in the order of the source
            // text.
            for (auto it = c.fields.begin(); it != c.fields.end(); ++it) e[it.key()] = OJson(it.value());
            list.push_back(std::move(e));
        }
        j["components"] = std::move(list);
    }
    if (!n.children.empty()) {
        OJson list = OJson::array();
        // Children are written in list order, which NodeFromJson preserves on reading.
        for (const auto& c : n.children) list.push_back(NodeToJson(c));
        j["children"] = std::move(list);
    }
    return j;
}

// All three sections are written even when empty, and format and version come from the same
// constants that BundleFromJson compares with.
OJson BundleToJson(const BundleDesc& b) {
    OJson j = OJson::object();
    j["format"] = kBundleFormat;
    j["version"] = kBundleVersion;
    OJson materials = OJson::object();
    for (const auto& [name, m] : b.materials) materials[name] = MaterialToJson(m);
    j["materials"] = std::move(materials);
    OJson meshes = OJson::object();
    for (const auto& [name, m] : b.meshes) meshes[name] = MeshToJson(m);
    j["meshes"] = std::move(meshes);
    OJson templates = OJson::object();
    for (const auto& [name, t] : b.templates) templates[name] = NodeToJson(t);
    j["templates"] = std::move(templates);
    return j;
}

}  // namespace veyla::content
