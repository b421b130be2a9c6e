/*
 * Holds the table of component types and the build helper their makers use. Each type pairs a
 * check of the JSON fields with a maker that adds the component, and a maker relies on the check
 * having passed. The table is created on first use with the colliders and the navigation types,
 * then extended through Register. ContentBuild lets makers queue steps and look up objects by path
 * once the hierarchy is complete.
 */
#include "veyla/content/content_components.h"

#include <cmath>
#include <map>

#include "platform/engine/physics/box_collider.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/transform.h"
#include "veyla/content/bundle_format.h"
#include "veyla/content/navigation_components.h"

namespace veyla::content {
namespace {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Status;

// Rejecting unknown members turns a misspelt field into an error instead of a silently used
// default.
platform::files::Status OnlyKeys(const nlohmann::json& fields, const std::string& where,
                                 std::initializer_list<const char*> allowed) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        bool known = false;
        for (const char* a : allowed) known = known || it.key() == a;
        if (!known) return Fail(where + ": unknown member \"" + it.key() + "\"");
    }
    return Ok();
}

// The fallback covers a missing key. A malformed value would also yield it, but validation has
// already refused that.
engine::Vector3 VectorOr(const nlohmann::json& fields, const char* key, engine::Vector3 fallback) {
    if (!fields.contains(key)) return fallback;
    auto v = Vector3FromJson(fields[key], key);
    return v ? *v : fallback;
}

ContentComponentType BoxColliderType() {
    return {
        [](const nlohmann::json& f, const std::string& where) -> Status {
            if (auto ok = OnlyKeys(f, where, {"center", "size"}); !ok) return ok;
            for (const char* key : {"center", "size"}) {
                if (!f.contains(key)) continue;
                auto v = Vector3FromJson(f[key], where + "." + key);
                if (!v) return Fail(v.error());
                // Wrapping `key` in a string_view compares characters, not pointers. A size of
                // [-1,1,1] fails on x, while 0 is accepted.
                if (std::string_view(key) == "size" && (v->x < 0 || v->y < 0 || v->z < 0)) {
                    return Fail(where + ".size: must not be negative");
                }
            }
            return Ok();
        },
        [](engine::GameObject& object, const nlohmann::json& f, ContentBuild&) {
            auto* c = object.AddComponent<engine::BoxCollider>();
            c->SetCenter(VectorOr(f, "center", {0, 0, 0}));
            c->SetSize(VectorOr(f, "size", {1, 1, 1}));
        },
    };
}

ContentComponentType SphereColliderType() {
    return {
        [](const nlohmann::json& f, const std::string& where) -> Status {
            if (auto ok = OnlyKeys(f, where, {"center", "radius"}); !ok) return ok;
            if (f.contains("center")) {
                auto v = Vector3FromJson(f["center"], where + ".center");
                if (!v) return Fail(v.error());
            }
            if (f.contains("radius")) {
                const auto& r = f["radius"];
                // The type test comes first because get<float>() throws on a non-number.
                // Finiteness is tested on the float, the form the collider receives.
                if (!r.is_number() || !std::isfinite(r.get<float>()) || r.get<float>() < 0) {
                    return Fail(where + ".radius: expected a number of at least 0");
                }
            }
            return Ok();
        },
        [](engine::GameObject& object, const nlohmann::json& f, ContentBuild&) {
            auto* c = object.AddComponent<engine::SphereCollider>();
            c->SetCenter(VectorOr(f, "center", {0, 0, 0}));
            c->SetRadius(f.contains("radius") ? f["radius"].get<float>() : 0.5f);
        },
    };
}

// A function-local static is built on first call, so Register works even from another file's
// static initialiser.
std::map<std::string, ContentComponentType>& Types() {
    static std::map<std::string, ContentComponentType> types = [] {
        std::map<std::string, ContentComponentType> t;
        t["BoxCollider"] = BoxColliderType();
        t["SphereCollider"] = SphereColliderType();
        AddNavigationComponentTypes(t);
        return t;
    }();
    return types;
}

}  // namespace

// Consumes one name per round: "Seat/Pad" looks for "Seat" below the root, then "Pad" below that.
// A missing name makes `at` null and ends the loop. Among siblings of the same name the first
// wins.
engine::GameObject* ContentBuild::Find(std::string_view path) const {
    engine::GameObject* at = m_root;
    while (!path.empty() && at != nullptr) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        engine::GameObject* next = nullptr;
        for (const auto& child : at->children()) {
            if (child->name() == part) {
                next = child.get();
                break;
            }
        }
        at = next;
    }
    return at;
}

void ContentBuild::RunAfterBuild() {
    // The steps are moved out first, so a step may call AfterBuild without disturbing this loop.
    // What it adds waits for the next RunAfterBuild.
    auto steps = std::move(m_after);
    m_after.clear();
    for (auto& step : steps) step();
}

// Registering a name again replaces the earlier type, built-in ones included.
void ContentComponents::Register(const std::string& type, ContentComponentType componentType) {
    Types()[type] = std::move(componentType);
}

// The pointer stays valid while other names are registered, since map nodes do not move.
const ContentComponentType* ContentComponents::Find(const std::string& type) {
    auto& types = Types();
    auto it = types.find(type);
    return it == types.end() ? nullptr : &it->second;
}

}  // namespace veyla::content
