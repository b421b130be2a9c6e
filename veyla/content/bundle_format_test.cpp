/*
 * Feeds JSON text to the bundle reader and the content manifest, then checks either the structures
 * that come out or a fragment of the error text. Good input is also written back and read a second
 * time, so reader and writer have to agree on the format. Bad input is kept small around one
 * fault, and several expected fragments include the member path, because that path is part of what
 * the reader promises. The tests share no state and can run in any order.
 */
#include "veyla/content/bundle_format.h"

#include <string>

#include <gmock/gmock.h>

#include "veyla/content/content_manifest.h"

namespace veyla::content {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixed header ends in a comma, so body must hold at least one member and no outer braces:
// "extra": 1 becomes {"format":"orvel3d","version":1,"extra": 1}.
std::string Bundle(const std::string& body) { return R"({"format":"orvel3d","version":1,)" + body + "}"; }

TEST(BundleFormatTest, ReadsEveryPartOfABundle) {
    auto b = ParseBundle(Bundle(R"(
        "materials": {"red": {"shader": "Unlit/Color", "color": [1, 0, 0], "floats": {"_PointSize": 3},
                              "renderQueue": 3000}},
        "meshes": {"tri": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "indices": [0,1,2],
                           "colors": [[1,0,0,1],[0,1,0,1],[0,0,1,1]]}},
        "templates": {"thing": {"name": "Thing", "euler": [0, 90, 0], "scale": [2, 2, 2],
                                "children": [{"name": "Part", "mesh": "tri", "material": "red", "active": false,
                                              "layer": 5, "tag": "Content",
                                              "components": [{"type": "BoxCollider", "size": [1, 2, 3]}]}]}})"));
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->materials.at("red").shader, "Unlit/Color");
    // The short form "color" lands in the colours map under "_Color", and its three numbers are
    // completed with alpha 1.
    EXPECT_EQ(b->materials.at("red").colors.at("_Color"), engine::Color(1, 0, 0, 1));
    EXPECT_EQ(b->materials.at("red").renderQueue, 3000);
    EXPECT_THAT(b->meshes.at("tri").indices, ElementsAre(0u, 1u, 2u));
    const NodeDesc& thing = b->templates.at("thing");
    // The Euler angles were turned into a quaternion on reading, so the comparison leaves room for
    // rounding.
    EXPECT_LT(engine::Quaternion::Angle(thing.rotation, engine::Quaternion::Euler(0, 90, 0)), 0.01f);
    ASSERT_EQ(thing.children.size(), 1u);
    const NodeDesc& part = thing.children[0];
    EXPECT_FALSE(part.active);
    EXPECT_EQ(part.layer, 5);
    ASSERT_EQ(part.components.size(), 1u);
    EXPECT_EQ(part.components[0].type, "BoxCollider");
    EXPECT_EQ(part.components[0].fields["size"], nlohmann::json::array({1, 2, 3}));

    // Written and read again, the bundle is the same.
    auto again = ParseBundle(BundleToJson(*b).dump());
    ASSERT_TRUE(again) << again.error();
    // The description structs declare no equality, so their JSON forms are compared instead.
    EXPECT_EQ(BundleToJson(*again), BundleToJson(*b));
}

TEST(BundleFormatTest, RefusesMalformedBundlesWithThePlaceOfTheFault) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The mesh cases are built so that one rule fires. Indices 0, 1, 0 are a whole triangle, but a
    // single vertex allows index 0 alone; indices 0, 1 are in range for two vertices, but two is
    // no multiple of 3. An empty "uv" that is present counts as 0 pairs for 1 vertex. The long run
    // of brackets is well-formed JSON, so depth and not syntax must refuse it.
    const Case cases[] = {
        {"[]", "expected an object"},
        {"not json", "not valid JSON"},
        {std::string(100000, '[') + std::string(100000, ']'), "nested deeper than 128 levels"},
        {R"({"format":"other","version":1})", "not a content bundle"},
        {R"({"format":"orvel3d","version":2})", "unsupported version"},
        {Bundle(R"("extra": 1)"), "unknown member \"extra\""},
        {Bundle(R"("templates": {"t": {"scale": [1, 2]}})"), "templates.t.scale: expected 3 numbers"},
        {Bundle(R"("templates": {"t": {"primitive": "teapot"}})"), "unknown primitive \"teapot\""},
        {Bundle(R"("templates": {"t": {"primitive": "cube", "mesh": "m"}})"), "either \"primitive\" or \"mesh\""},
        {Bundle(R"("templates": {"t": {"material": "m"}})"), "needs a \"primitive\" or a \"mesh\""},
        {Bundle(R"("templates": {"t": {"children": [{"nmae": "x"}]}})"), "templates.t.children[0]: unknown member"},
        {Bundle(R"("templates": {"t": {"components": [{"size": [1,1,1]}]}})"), "missing \"type\""},
        {Bundle(R"("templates": {"t": {"rotation": [0, 0, 0, 0]}})"), "not a rotation"},
        {Bundle(R"("meshes": {"m": {"vertices": [[0,0,0]], "indices": [0, 1, 0]}})"), "index 1 beyond the 1 vertices"},
        {Bundle(R"("meshes": {"m": {"vertices": [[0,0,0],[1,0,0]], "indices": [0, 1]}})"), "multiple of 3"},
        {Bundle(R"("meshes": {"m": {"vertices": [[0,0,0]], "uv": []}})"), "one coordinate pair per vertex"},
        {Bundle(R"("materials": {"m": {"color": [1, 0]}})"), "materials.m.color: expected 3 to 4 numbers"},
        {Bundle(R"("materials": {"m": {"renderQueue": 1.5}})"), "expected an integer"},
    };
    for (const Case& c : cases) {
        auto b = ParseBundle(c.text);
        // Stops the test if a case is accepted, since the next line needs a failed result to take
        // the error from.
        ASSERT_FALSE(b) << c.text;
        EXPECT_THAT(b.error(), HasSubstr(c.error)) << c.text;
    }
}

TEST(BundleFormatTest, RefusesNestingDeeperThanTheLimit) {
    std::string node = R"({"name":"leaf"})";
    // Runs 65 times for a limit of 64, which puts the leaf at depth 65 with the root at 0. In raw
    // JSON the leaf sits at level 133 (two per wrap, plus bundle, templates and leaf), past the
    // 128-level limit as well.
    for (int i = 0; i <= kMaxNodeDepth; ++i) node = R"({"children":[)" + node + "]}";
    auto b = ParseBundle(Bundle(R"("templates": {"t": )" + node + "}"));
    ASSERT_FALSE(b);
    EXPECT_THAT(b.error(), HasSubstr("nested deeper"));
}

TEST(ContentManifestTest, DependenciesComeBeforeWhatNeedsThem) {
    auto m = ContentManifest::Parse(R"({"format":"orvel3d-manifest","version":1,"bundles":{
        "chair%prefab.orvel3d": {"dependencies": ["a%lib.orvel3d", "b%lib.orvel3d"]},
        "a%lib.orvel3d": {"dependencies": ["c%lib.orvel3d"]},
        "b%lib.orvel3d": {"dependencies": ["c%lib.orvel3d"]},
        "c%lib.orvel3d": {}}})");
    ASSERT_TRUE(m) << m.error();
    auto all = m->GetAllDependencies("chair%prefab.orvel3d");
    ASSERT_TRUE(all);
    // Both a and b need c, yet c appears once and ahead of them; a precedes b as in the chair's
    // own list, and the chair itself is left out.
    EXPECT_THAT(*all, ElementsAre("c%lib.orvel3d", "a%lib.orvel3d", "b%lib.orvel3d"));
    EXPECT_THAT(m->GetDirectDependencies("a%lib.orvel3d"), ElementsAre("c%lib.orvel3d"));
    EXPECT_FALSE(m->GetAllDependencies("unknown"));

    auto again = ContentManifest::Parse(m->ToJson().dump());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetAllAssetBundles(), m->GetAllAssetBundles());
}

TEST(ContentManifestTest, RefusesCyclesUnlistedDependenciesAndPathNames) {
    auto cycle = ContentManifest::Parse(R"({"format":"orvel3d-manifest","version":1,"bundles":{
        "a": {"dependencies": ["b"]}, "b": {"dependencies": ["a"]}}})");
    // Parsing accepts a cycle; it comes to light when the dependencies are walked.
    ASSERT_TRUE(cycle);
    auto all = cycle->GetAllDependencies("a");
    ASSERT_FALSE(all);
    EXPECT_THAT(all.error(), HasSubstr("cycle"));

    auto unlisted = ContentManifest::Parse(R"({"format":"orvel3d-manifest","version":1,"bundles":{
        "a": {"dependencies": ["b"]}}})");
    ASSERT_FALSE(unlisted);
    EXPECT_THAT(unlisted.error(), HasSubstr("not listed"));

    // The last name reaches the JSON text with two backslashes, which decode to one. With a single
    // one there, the parser would read \b as a backspace and the test would miss the path
    // separator.
    for (const char* name : {"../x", "a/b", "..", "a\\\\b"}) {
        auto bad = ContentManifest::Parse(std::string(R"({"format":"orvel3d-manifest","version":1,"bundles":{")") +
                                          name + R"(": {}}})");
        EXPECT_FALSE(bad) << name;
    }
}

}  // namespace
}  // namespace veyla::content
