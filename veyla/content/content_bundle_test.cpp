/*
 * Exercises bundle loading end to end: JSON text is opened as a bundle, a template is taken from
 * it with LoadAsset, and Instantiate turns that into objects the tests inspect. Two shared texts,
 * a material library and a chair that needs it, feed the success case. The chair text is used
 * again without its library for the failure case. A "Link" component registered for the whole
 * suite covers types added from outside and steps deferred until the hierarchy exists. The library
 * must be opened before LoadAsset runs, as references are resolved there and not when the text is
 * opened.
 */
#include "veyla/content/content_bundle.h"

#include <string>

#include <gmock/gmock.h>

#include "platform/engine/game_object.h"
#include "platform/engine/physics/box_collider.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/content/content_components.h"
#include "veyla/content/primitive_meshes.h"

namespace veyla::content {
namespace {

using ::testing::HasSubstr;
using testing_support::HasLogContaining;

// Looks at direct children only and returns the first match, or null. Inactive children are found
// too, since activity is not checked. The parent keeps ownership of the result.
engine::GameObject* Child(engine::GameObject* go, const std::string& name) {
    for (const auto& c : go->children()) {
        if (c->name() == name) return c.get();
    }
    return nullptr;
}

// A component type registered by "another library": it links to a sibling
// named in its fields once the template is complete.
class Link : public engine::Component {
public:
    engine::Ref<engine::GameObject> target;
};

class ContentBundleTest : public testing_support::EngineFixture {
protected:
    static void SetUpTestSuite() {
        // Once per suite is enough, because registrations are kept outside the engine state that
        // resets clear.
        ContentComponents::Register(
            "Link", {[](const nlohmann::json& f, const std::string& where) -> platform::files::Status {
                         if (!f.contains("to") || !f["to"].is_string()) return platform::files::Fail(where + ": needs \"to\"");
                         return platform::files::Ok();
                     },
                     [](engine::GameObject& object, const nlohmann::json& f, ContentBuild& build) {
                         auto* link = object.AddComponent<Link>();
                         std::string to = f["to"].get<std::string>();
                         // The maker cannot count on its target existing yet, so the lookup is
                         // deferred. `to` is copied into the step, but `build` is captured by
                         // reference, so the step must run while that ContentBuild is alive.
                         build.AfterBuild([link, to, &build] { link->target = build.Find(to); });
                     }});
    }
};

// "shared" is blue here and red in kPrefab, so the colour found on an instance tells which bundle
// the lookup chose.
constexpr const char* kLibrary = R"({"format":"orvel3d","version":1,
    "materials": {"oak": {"color": [0.7, 0.5, 0.3]}, "shared": {"color": [0, 0, 1]}}})";

// "oak" exists only in the library, "Sparkle" is never registered, and "Marker" links to an object
// in another branch of the hierarchy. Each drives a separate check below.
constexpr const char* kPrefab = R"({"format":"orvel3d","version":1,
    "materials": {"shared": {"color": [1, 0, 0]}},
    "templates": {"chair": {
        "name": "Chair", "position": [1, 2, 3],
        "components": [{"type": "BoxCollider", "center": [0, 0.5, 0], "size": [0.5, 1, 0.5]},
                       {"type": "Sparkle", "rate": 3}],
        "children": [
            {"name": "Seat", "primitive": "cube", "material": "oak", "scale": [0.5, 0.05, 0.5],
             "children": [{"name": "Pad", "primitive": "quad", "material": "shared", "active": false}]},
            {"name": "Marker", "components": [{"type": "Link", "to": "Seat/Pad"}]}]}}})";

TEST_F(ContentBundleTest, TemplatesBuildTheirHierarchyWithMaterialsFromDependencies) {
    auto lib = ContentBundle::LoadFromText(kLibrary, "woods%lib.orvel3d");
    ASSERT_TRUE(lib) << lib.error();
    (*lib)->Unload();  // its materials stay for the bundles that need them
    // The dependency is given by the exact name the library was opened under; that name is the key
    // to its materials.
    auto prefab = ContentBundle::LoadFromText(kPrefab, "chair%prefab.orvel3d", {"woods%lib.orvel3d"});
    ASSERT_TRUE(prefab) << prefab.error();
    auto asset = (*prefab)->LoadAsset("chair");
    ASSERT_TRUE(asset) << asset.error();
    (*prefab)->Unload();

    engine::GameObject* chair = engine::Instantiate(*asset);
    ASSERT_NE(chair, nullptr);
    // The instance is named after the template's key "chair", not the node's own "Chair".
    EXPECT_EQ(chair->name(), "chair(Clone)");
    EXPECT_EQ(chair->transform()->localPosition(), engine::Vector3(1, 2, 3));
    auto* box = chair->GetComponent<engine::BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), engine::Vector3(0.5f, 1, 0.5f));
    auto* data = chair->GetComponent<ContentComponentData>();
    ASSERT_NE(data, nullptr);
    // The unregistered type ends up as data with its fields intact, and a log line reports it.
    EXPECT_EQ(data->typeName(), "Sparkle");
    EXPECT_EQ(data->fields()["rate"], 3);
    EXPECT_THAT(logs(), HasLogContaining("component type \"Sparkle\" is not known"));

    engine::GameObject* seat = Child(chair, "Seat");
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(seat->GetComponent<engine::MeshFilter>()->sharedMesh(), PrimitiveMesh("cube"));
    EXPECT_EQ(seat->GetComponent<engine::MeshRenderer>()->sharedMaterial()->color(), engine::Color(0.7f, 0.5f, 0.3f, 1));
    engine::GameObject* pad = Child(seat, "Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_FALSE(pad->activeSelf());
    // The bundle's own material wins over the dependency's of the same name.
    EXPECT_EQ(pad->GetComponent<engine::MeshRenderer>()->sharedMaterial()->color(), engine::Color(1, 0, 0, 1));
    auto* link = Child(chair, "Marker")->GetComponent<Link>();
    ASSERT_NE(link, nullptr);
    // "Seat/Pad" was resolved from the template's root, not from Marker, which holds the link.
    EXPECT_EQ(link->target.get(), pad);

    // Two instances are independent objects sharing the assets.
    engine::GameObject* second = engine::Instantiate(*asset);
    EXPECT_NE(Child(second, "Seat"), seat);
    EXPECT_EQ(Child(second, "Seat")->GetComponent<engine::MeshRenderer>()->sharedMaterial(),
              seat->GetComponent<engine::MeshRenderer>()->sharedMaterial());
}

TEST_F(ContentBundleTest, LoadingAnAssetFailsOnBrokenReferences) {
    // Without its dependency opened, "oak" cannot be found.
    auto prefab = ContentBundle::LoadFromText(kPrefab, "chair%prefab.orvel3d", {"woods%lib.orvel3d"});
    ASSERT_TRUE(prefab);
    auto asset = (*prefab)->LoadAsset("chair");
    ASSERT_FALSE(asset);
    // The text names the exact node: children[0] is Seat, the first child of the chair.
    EXPECT_THAT(asset.error(), HasSubstr("templates.chair.children[0].material: no material \"oak\""));
    EXPECT_FALSE((*prefab)->LoadAsset("table"));

    auto badLink = ContentBundle::LoadFromText(
        R"({"format":"orvel3d","version":1,"templates":{"t":{"components":[{"type":"Link"}]}}})", "t%prefab.orvel3d");
    // Opening succeeds even with the bad component; its fields are checked by LoadAsset.
    ASSERT_TRUE(badLink);
    auto linkAsset = (*badLink)->LoadAsset("t");
    ASSERT_FALSE(linkAsset);
    EXPECT_THAT(linkAsset.error(), HasSubstr("needs \"to\""));

    auto badCollider = ContentBundle::LoadFromText(
        R"({"format":"orvel3d","version":1,"templates":{"t":{"components":[{"type":"BoxCollider","size":[-1,1,1]}]}}})",
        "u%prefab.orvel3d");
    ASSERT_TRUE(badCollider);
    EXPECT_FALSE((*badCollider)->LoadAsset("t"));
}

}  // namespace
}  // namespace veyla::content
