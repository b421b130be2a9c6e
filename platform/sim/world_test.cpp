/*
 * Runs worlds, surface textures and the readers of the simulator's files through small inputs
 * whose answers can be worked out by hand. A world comes from JSON text, from a file or from Add
 * calls, and the tests then look at the surfaces it expands into and send rays against them. Bad
 * input must come back as an error value that names the source and the fault. Texture generation
 * is checked for repeatable bytes and for contrast in each block. The tests share only the assets
 * path and build their own data.
 */
#include "platform/sim/world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/handset_config.h"
#include "platform/sim/map_capture.h"
#include "platform/sim/surface_texture.h"
#include "platform/sim/trajectory.h"

namespace platform::sim {
namespace {

using engine::Vector3;
using ::testing::HasSubstr;

const std::filesystem::path kAssets = ORVEL_ASSETS_DIR;

// Relies on the shop file under kAssets, so editing that file can break these numbers. The bounds
// use a wider tolerance than the origin because they are compared after float arithmetic.
TEST(World, SampleShopLoadsWithItsOriginAndElements) {
    auto world = World::Load(kAssets / "worlds/shop.json");
    ASSERT_TRUE(world) << world.error();
    EXPECT_EQ(world->name(), "Sample shop");
    EXPECT_NEAR(world->origin().latitude, 31.230416, 1e-9);
    EXPECT_NEAR(world->origin().heading, 20, 1e-9);
    EXPECT_EQ(world->elements().size(), 16u);
    const engine::Bounds b = world->bounds();
    EXPECT_NEAR(b.min().x, 0, 1e-4);
    EXPECT_NEAR(b.max().x, 12, 1e-4);
    EXPECT_NEAR(b.max().z, 9, 1e-4);
    EXPECT_NEAR(b.max().y, 3.2, 1e-4);
    // Shelves carry products; products are too small to be found as planes.
    int products = 0, planes = 0;
    for (const Surface& s : world->surfaces()) {
        // A match at position 0 is a prefix test, so "product" followed by further text counts,
        // while a part with the word later in its name does not.
        if (s.part.rfind("product", 0) == 0) {
            ++products;
            EXPECT_FALSE(s.planeCandidate);
            EXPECT_EQ(s.texture.style, TextureStyle::Product);
        }
        // The flag adds 0 or 1, so this counts the surfaces that may be found as planes.
        planes += s.planeCandidate;
        EXPECT_GT(s.texture.width, 0);
        EXPECT_LE(s.texture.width, 4096);
    }
    EXPECT_GT(products, 300);
    EXPECT_GT(planes, 20);
}

// The checks by index rely on surfaces being stored in the order of the Add calls: floor at 0,
// wall at 1, then the five box faces.
TEST(World, ElementsExpandIntoFacingSurfaces) {
    World w("t", {});
    w.AddFloor("floor", 0, 0, 4, 3);
    w.AddWall("wall", 0, 0, 4, 0, 2.5f);
    w.AddBox("box", {2, 0, 1.5f}, {1, 0.8f, 0.6f}, 90);
    ASSERT_EQ(w.surfaces().size(), 2u + 5u);  // a box on the floor has no bottom
    const Surface& floor = w.surfaces()[0];
    EXPECT_EQ(floor.normal, Vector3::up);
    EXPECT_NEAR(floor.Area(), 12, 1e-5);
    EXPECT_TRUE(floor.planeCandidate);
    // Walls face the right-hand side of the way from `from` to `to`.
    EXPECT_EQ(w.surfaces()[1].normal, Vector3(0, 0, -1));
    // The box is turned by 90°: its front (local −z) faces world −x.
    const Surface* front = nullptr;
    for (const Surface& s : w.surfaces()) {
        if (s.element == "box" && s.part == "front")
            front = &s;
    }
    // Stops the test here if no front face was found, since the next lines dereference the
    // pointer.
    ASSERT_NE(front, nullptr);
    EXPECT_NEAR(front->normal.x, -1, 1e-5);
    // The box is 0.6 deep, so its front lies 0.3 from the centre. After the quarter turn that
    // offset runs along x, giving 2 - 0.3 = 1.7. The height of 0.8 puts the face's centre at 0.4.
    EXPECT_NEAR(front->Centre().x, 2 - 0.3f, 1e-5);
    EXPECT_NEAR(front->Centre().y, 0.4f, 1e-5);
    // Distinct seeds for every surface.
    std::set<std::uint32_t> seeds;
    for (const Surface& s : w.surfaces())
        seeds.insert(s.texture.seed);
    // The set drops duplicates, so the sizes agree only when no two surfaces share a seed.
    EXPECT_EQ(seeds.size(), w.surfaces().size());
}

// The box spans 1.5 to 2.5 in x and z and 0 to 1 in y; the rays are placed around those limits.
TEST(World, RaycastFindsTheNearestSurfaceAndLineOfSightTheGaps) {
    World w("t", {});
    w.AddFloor("floor", 0, 0, 4, 4);
    w.AddBox("box", {2, 0, 2}, {1, 1, 1});
    auto hit = w.Raycast({1, 2, 1}, {0, -1, 0});
    ASSERT_TRUE(hit);
    // The ray goes down at x = 1, z = 1, outside the box, and meets the floor 2 below its start.
    EXPECT_NEAR(hit->distance, 2, 1e-5);
    EXPECT_EQ(w.surfaces()[hit->surface].part, "floor");
    EXPECT_EQ(hit->normal, Vector3::up);
    // From above the box its top is nearer than the floor.
    hit = w.Raycast({2, 3, 2}, {0, -5, 0});
    ASSERT_TRUE(hit);
    // From y = 3 to the top at y = 1 is 2. The direction has length 5, so this also proves that
    // distance is in world units and not in multiples of the direction, which would give 0.4.
    EXPECT_NEAR(hit->distance, 2, 1e-5);
    EXPECT_EQ(w.surfaces()[hit->surface].part, "top");
    // A ray hitting the box's front from inside sees its normal turned back.
    hit = w.Raycast({2, 0.5f, 2}, {0, 0, -1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->normal, Vector3(0, 0, 1));
    EXPECT_FALSE(w.Raycast({5, 2, 5}, {0, -1, 0}));        // off the floor
    EXPECT_FALSE(w.Raycast({1, 2, 1}, {0, -1, 0}, 1.5f));  // too short
    // A zero direction gives no hit rather than a division by zero length.
    EXPECT_FALSE(w.Raycast({1, 2, 1}, {0, 0, 0}));
    // The line ends at x = 1.4, just short of the box face at x = 1.5, so a surface beyond the end
    // point must not block it.
    EXPECT_TRUE(w.LineOfSight({0.5f, 0.5f, 2}, {1.4f, 0.5f, 2}));
    EXPECT_FALSE(w.LineOfSight({0.5f, 0.5f, 2}, {3.5f, 0.5f, 2}));  // through the box
    // The end point touches the floor, and a surface met exactly there must not count as an
    // obstacle.
    EXPECT_TRUE(w.LineOfSight({1, 1, 1}, {1, 0, 1}));  // a point on the floor is visible
}

TEST(World, ParseErrorsNameTheElementAndTheKey) {
    // The text stops inside the open elements array, so each case that uses it supplies the
    // elements and the closing brackets.
    const std::string head =
        R"({"name": "w", "origin": {"latitude": 1, "longitude": 2}, "elements": [)";
    // The error is a fragment that the message must contain. Some inputs break two rules at once,
    // such as latitude 95 together with the element 1, or an unknown key beside an empty array;
    // the fragment fixes which fault has to be named.
    struct Case {
        std::string json;
        std::string error;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"origin": {"latitude": 1, "longitude": 2}, "elements": []})", "\"name\" is missing"},
        {R"({"name": "w", "elements": []})", "\"origin\" must be an object"},
        {R"({"name": "w", "origin": {"latitude": 95, "longitude": 2}, "elements": [1]})",
         "latitude"},
        {R"({"name": "w", "origin": {"latitude": 1, "longitude": 2}, "elements": []})",
         "non-empty array"},
        {R"({"name": "w", "origin": {"latitude": 1, "longitude": 2}, "elements": [], "colour": 1})",
         "unknown key \"colour\""},
        {head + R"({"kind": "floor", "name": "f", "min": [0, 0], "max": [0, 1]}]})",
         "elements[0] (\"f\"): \"max\" must be greater"},
        {head + R"({"kind": "floor", "name": "f", "min": [0, 0]}]})", "\"max\" is missing"},
        {head + R"({"kind": "wall", "name": "w1", "from": [0, 0], "to": [1, 0], "height": -1}]})",
         "\"height\" must be greater than 0"},
        {head + R"({"kind": "box", "name": "b", "position": [0, 0], "size": [1, 1, 1]}]})",
         "\"position\" must be an array of 3 numbers"},
        {head + R"({"kind": "box", "name": "b", "position": [0, 0, 0], "size": [1, 0, 1]}]})",
         "\"size\" must be three numbers"},
        {head +
             R"({"kind": "shelf", "name": "s", "position": [0, 0, 0], "size": [1, 1, 1], "levels": 2.5}]})",
         "\"levels\" must be a whole number"},
        {head +
             R"({"kind": "box", "name": "b", "position": [0, 0, 0], "size": [1, 1, 1], "color": [1, 2, 300]}]})",
         "\"color\" must be [r, g, b]"},
        {head +
             R"({"kind": "box", "name": "b", "position": [0, 0, 0], "size": [1, 1, 1], "seed": -1}]})",
         "\"seed\" must be an integer"},
        {head + R"({"kind": "cone", "name": "c"}]})", "unknown kind \"cone\""},
        {head +
             R"({"kind": "box", "name": "b", "position": [0, 0, 0], "size": [1, 1, 1], "levels": 2}]})",
         "unknown key \"levels\""},
        {head +
             R"({"kind": "floor", "name": "f", "min": [0, 0], "max": [1, 1]}, {"kind": "floor", "name": "f", "min": [0, 0], "max": [1, 1]}]})",
         "same name"},
    };
    for (const Case& c : cases) {
        auto world = World::Parse(c.json, "shop.json");
        // Ends the test if the text was accepted, because there would be no error to read below.
        ASSERT_FALSE(world) << c.json;
        EXPECT_THAT(world.error(), HasSubstr(c.error)) << c.json;
        EXPECT_THAT(world.error(), HasSubstr("shop.json")) << c.json;
    }
    EXPECT_THAT(World::Load("/nonexistent/world.json").error(), HasSubstr("cannot open"));
}

// The JSON reader throws a range error, not a syntax error, for a number
// beyond a double; every file reader reports it as unreadable.
TEST(SimFiles, ANumberBeyondADoubleIsAnErrorNotAThrow) {
    // The largest double is about 1.8e308, so 1e400 is well-formed JSON that cannot be stored.
    const std::string text = R"({"name": 1e400})";
    EXPECT_THAT(World::Parse(text, "w.json").error(), HasSubstr("w.json: not valid JSON"));
    EXPECT_THAT(Trajectory::Parse(text, "t.json").error(), HasSubstr("t.json: not valid JSON"));
    EXPECT_THAT(HandsetSetup::Parse(text, "/nonexistent", "h.json").error(), HasSubstr("h.json: not valid JSON"));
    EXPECT_THAT(CapturePath::Parse(text, "c.json").error(), HasSubstr("c.json: not valid JSON"));
}

TEST(SurfaceTexture, SeededAndRichInDetail) {
    SurfaceTexture surface;
    surface.width = 256;
    surface.height = 128;
    surface.seed = 5;
    const auto a = GenerateSurfaceTexture(surface);
    // Three bytes per pixel without row padding: 256 * 128 * 3 = 98304.
    ASSERT_EQ(a.size(), 256u * 128u * 3u);
    EXPECT_EQ(GenerateSurfaceTexture(surface), a);
    surface.seed = 6;
    // Only the seed differs from the call above, so the seed alone must change the bytes.
    EXPECT_NE(GenerateSurfaceTexture(surface), a);
    // Detail everywhere: no 32 × 32 block of the texture is flat.
    for (int by = 0; by + 32 <= 128; by += 32) {
        for (int bx = 0; bx + 32 <= 256; bx += 32) {
            // The limits start inverted so that the first pixel sets both.
            int lo = 255, hi = 0;
            for (int y = by; y < by + 32; ++y) {
                for (int x = bx; x < bx + 32; ++x) {
                    // Reads the second of the three channels: pixel x = 2, y = 1 is at (256 + 2) *
                    // 3 + 1 = 775.
                    const int v = a[(static_cast<size_t>(y) * 256 + x) * 3 + 1];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            EXPECT_GT(hi - lo, 40) << "block " << bx << "," << by;
        }
    }
}

}  // namespace
}  // namespace platform::sim
