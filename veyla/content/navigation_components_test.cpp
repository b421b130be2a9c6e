/*
 * Takes navigation components the whole way from bundle text to a live graph: the text is loaded
 * as a bundle, an asset is taken from it and instantiated, and the graph manager is asked what it
 * found. A second test feeds in bad fields and expects the asset to be refused.
 */
#include "veyla/content/navigation_components.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/physics/sphere_collider.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/content/content_bundle.h"
#include "veyla/navigation/navigation_graph_manager.h"
#include "veyla/navigation/navigation_target.h"
#include "veyla/navigation/waypoint.h"

namespace veyla::content {
namespace {

using ::testing::HasSubstr;
using testing_support::HasLogContaining;

// Door names a waypoint inside Aisle, which comes after it in the template, so the link only works
// when paths are resolved after the build. "Nowhere" matches nothing and must cost a warning, not
// the template. Middle lists no neighbours, which shows that the link back is made from Door's
// side.
constexpr const char* kRoute = R"({"format": "orvel3d", "version": 1, "templates": {"route": {
    "children": [
        {"name": "Door", "position": [0, 0, 0],
         "components": [{"type": "SphereCollider", "radius": 0.25},
                        {"type": "Waypoint", "neighbours": ["Aisle/Middle", "Nowhere"]}]},
        {"name": "Aisle", "children": [
            {"name": "Middle", "position": [0, 0, 3],
             "components": [{"type": "SphereCollider"}, {"type": "Waypoint"}]}]},
        {"name": "Till", "position": [2, 0, 3],
         "components": [{"type": "SphereCollider"}, {"type": "NavigationTarget"}]}]}}})";

class NavigationComponentsTest : public testing_support::EngineFixture {};

TEST_F(NavigationComponentsTest, ContentWaypointsAndTargetsAreNavigationComponents) {
    // The manager is in the scene before the route is instantiated, and the step below lets the
    // new components start before it is queried.
    auto manager = engine::GameObject::Create("NavigationGraphView")->AddComponent<navigation::NavigationGraphManager>();
    auto bundle = ContentBundle::LoadFromText(kRoute, "route%prefab.orvel3d");
    ASSERT_TRUE(bundle) << bundle.error();
    auto asset = (*bundle)->LoadAsset("route");
    ASSERT_TRUE(asset) << asset.error();
    engine::GameObject* route = engine::Instantiate(*asset);
    Step();

    auto* door = route->transform()->Find("Door")->gameObject()->GetComponent<navigation::Waypoint>();
    auto* middle = route->transform()->Find("Aisle/Middle")->gameObject()->GetComponent<navigation::Waypoint>();
    ASSERT_NE(door, nullptr);
    ASSERT_NE(middle, nullptr);
    // Connected on both ends; the path that names nothing is left out.
    ASSERT_EQ(door->neighbours.size(), 1u);
    EXPECT_EQ(door->neighbours[0].get(), middle);
    ASSERT_EQ(middle->neighbours.size(), 1u);
    EXPECT_EQ(middle->neighbours[0].get(), door);
    EXPECT_THAT(logs(), HasLogContaining("names no waypoint at \"Nowhere\""));
    // ElementsAre also fixes the order: Door comes before Middle, as in the template.
    EXPECT_THAT(manager->waypoints(), ::testing::ElementsAre(door, middle));
    ASSERT_EQ(manager->targets().size(), 1u);
    EXPECT_EQ(manager->targets()[0]->gameObject()->name(), "Till");
    EXPECT_EQ(manager->FindPath({0, 0.25f, 1}, {2, 0, 3}).size(), 4u);
}

// The three waypoint cases are a string instead of an array, a number among the paths, and a
// member that is not known.
TEST_F(NavigationComponentsTest, BadWaypointFieldsAreRefused) {
    for (const char* fields : {R"("neighbours": "Door")", R"("neighbours": [1])", R"("links": [])"}) {
        const std::string text = std::string(R"({"format":"orvel3d","version":1,"templates":{"t":{"components":[{"type":"Waypoint",)") +
                                 fields + "}]}}}";
        auto bundle = ContentBundle::LoadFromText(text, "bad%prefab.orvel3d");
        // The bundle itself still loads; the component fields are only refused when the asset is
        // asked for.
        ASSERT_TRUE(bundle);
        auto asset = (*bundle)->LoadAsset("t");
        EXPECT_FALSE(asset) << fields;
    }
    // NavigationTarget takes no fields, so a single extra member is enough for a refusal.
    auto target = ContentBundle::LoadFromText(
        R"({"format":"orvel3d","version":1,"templates":{"t":{"components":[{"type":"NavigationTarget","x":1}]}}})",
        "badtarget%prefab.orvel3d");
    ASSERT_TRUE(target);
    EXPECT_FALSE((*target)->LoadAsset("t"));
}

}  // namespace
}  // namespace veyla::content
