#pragma once
// Component types that content templates can carry, by type name.
//
// A node's component {"type": "BoxCollider", "center": [..], "size": [..]}
// is made by the component type registered under that name. Built in:
//
//   BoxCollider     "center" [x,y,z] (default 0), "size" [x,y,z] (default 1)
//   SphereCollider  "center" [x,y,z] (default 0), "radius" number (default 0.5)
//
// Other libraries register their own (the navigation waypoints, for
// instance), with a check of the fields and a maker. A maker that needs
// other objects of the same template (a waypoint's neighbours) asks the
// build to run a step once the whole hierarchy exists and finds them by
// path below the template's root.
//
// A component whose type nobody registered is kept as a ContentComponentData
// (its type name and fields), so that content made for a richer build still
// loads and the data stays readable.
//
// Thread rule: Register during start-up or on the main thread; the rest is
// main thread only. Registrations are code, not state: they survive resets.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/files/result.h"

namespace veyla::content {

// One instantiation of a template, seen by the component makers.
class ContentBuild {
public:
    explicit ContentBuild(engine::GameObject& root) : m_root(&root) {}

    engine::GameObject& root() const { return *m_root; }
    // The object at `path` below the root: child names joined by "/"
    // ("Seat/Leg"); the empty path is the root. Null when there is none.
    engine::GameObject* Find(std::string_view path) const;
    // Runs `step` after every object and component of the template exists.
    void AfterBuild(std::function<void()> step) { m_after.push_back(std::move(step)); }
    void RunAfterBuild();

private:
    engine::GameObject* m_root;
    std::vector<std::function<void()>> m_after;
};

struct ContentComponentType {
    // Checks a component's fields (every member but "type"); `where` names
    // the component in error texts.
    std::function<platform::files::Status(const nlohmann::json& fields, const std::string& where)> validate;
    // Adds the component to `object`. Called only with fields that passed
    // `validate`.
    std::function<void(engine::GameObject& object, const nlohmann::json& fields, ContentBuild& build)> create;
};

class ContentComponents {
public:
    static void Register(const std::string& type, ContentComponentType componentType);
    // The registered type, or null.
    static const ContentComponentType* Find(const std::string& type);
};

// A component of a type this build does not know, kept as data.
class ContentComponentData : public engine::Component {
public:
    const std::string& typeName() const { return m_type; }
    const nlohmann::json& fields() const { return m_fields; }
    void Set(std::string type, nlohmann::json fields) {
        m_type = std::move(type);
        m_fields = std::move(fields);
    }

private:
    std::string m_type;
    nlohmann::json m_fields;
};

}  // namespace veyla::content
