/*
 * Describes the two navigation component types to the content loader as pairs of functions: one
 * checks the JSON fields, the other adds the component to an object being built. The check reports
 * bad fields with their place in the description, and the build function relies on it having
 * passed. Waypoint links are made in a later pass, when the whole template exists.
 */
#include "veyla/content/navigation_components.h"

#include "platform/engine/debug.h"
#include "platform/engine/object.h"
#include "veyla/navigation/navigation_target.h"
#include "veyla/navigation/waypoint.h"

namespace veyla::content {
namespace {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Status;

ContentComponentType WaypointType() {
    return {
        [](const nlohmann::json& f, const std::string& where) -> Status {
            // Unknown members are refused first, so a misspelt "neighbours" is an error and not a
            // waypoint that silently has no links.
            for (auto it = f.begin(); it != f.end(); ++it) {
                if (it.key() != "neighbours") return Fail(where + ": unknown member \"" + it.key() + "\"");
            }
            if (!f.contains("neighbours")) return Ok();
            const auto& list = f["neighbours"];
            if (!list.is_array()) return Fail(where + ".neighbours: expected an array of paths");
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!list[i].is_string()) {
                    return Fail(where + ".neighbours[" + std::to_string(i) + "]: expected a path");
                }
            }
            return Ok();
        },
        [](engine::GameObject& object, const nlohmann::json& f, ContentBuild& build) {
            auto* waypoint = object.AddComponent<navigation::Waypoint>();
            if (!f.contains("neighbours")) return;
            engine::Ref<navigation::Waypoint> self(waypoint);
            // The conversion throws on anything but an array of strings; the check above has ruled
            // that out.
            std::vector<std::string> paths = f["neighbours"].get<std::vector<std::string>>();
            // A neighbour may be built later than the waypoint that names it, so the paths are
            // resolved after the build. The waypoint is held by a Ref and tested, while build is
            // captured by reference and must outlive the callback.
            build.AfterBuild([self, paths = std::move(paths), &build] {
                if (!self) return;
                for (const std::string& path : paths) {
                    engine::GameObject* at = build.Find(path);
                    auto* other = at != nullptr ? at->GetComponent<navigation::Waypoint>() : nullptr;
                    if (other == nullptr) {
                        engine::Debug::LogWarning("content " + build.root().name() + ": waypoint " +
                                                  self->gameObject()->name() + " names no waypoint at \"" + path +
                                                  "\"");
                        continue;
                    }
                    // Connects both ends, so it is enough for one of the two waypoints to list the
                    // other.
                    navigation::Waypoint::Connect(*self, *other);
                }
            });
        },
    };
}

ContentComponentType NavigationTargetType() {
    return {
        [](const nlohmann::json& f, const std::string& where) -> Status {
            if (!f.empty()) return Fail(where + ": unknown member \"" + f.begin().key() + "\"");
            return Ok();
        },
        [](engine::GameObject& object, const nlohmann::json&, ContentBuild&) {
            object.AddComponent<navigation::NavigationTarget>();
        },
    };
}

}  // namespace

// Assigns by key, so an entry already in the table under either name is replaced.
void AddNavigationComponentTypes(std::map<std::string, ContentComponentType>& types) {
    types["Waypoint"] = WaypointType();
    types["NavigationTarget"] = NavigationTargetType();
}

}  // namespace veyla::content
