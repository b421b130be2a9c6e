#pragma once
// World: the synthetic place the simulated handset stands in — floors, walls,
// boxes and shelves, every surface covered with its own seeded procedural
// texture, and the place's geographic origin.
//
// Frame: the engine's (metres, left-handed, Y up). The world frame is also
// the frame of maps built from the world. `origin` anchors it on the Earth:
// world (0, 0, 0) lies at the origin's latitude, longitude and altitude, +Y
// along the ellipsoid normal and +Z towards the compass heading `heading`
// (0 north, 90 east).
//
// A world is made of elements; each element expands into rectangular
// surfaces (Surface), which is what renderers, ray casts and AR trackers use.
//
// World description (JSON):
//   {
//     "name": "Sample shop",
//     "origin": {"latitude": 31.2, "longitude": 121.4, "altitude": 12, "heading": 0},
//     "seed": 7,                      optional, default 1
//     "texelsPerMetre": 128,          optional, 16 … 512
//     "elements": [
//       {"kind": "floor", "name": "floor", "min": [x, z], "max": [x, z], "height": 0},
//       {"kind": "wall", "name": "north wall", "from": [x, z], "to": [x, z],
//        "height": 3, "base": 0},
//       {"kind": "box", "name": "counter", "position": [x, y, z], "size": [w, h, d], "yaw": 0},
//       {"kind": "shelf", "name": "shelf A", "position": [x, y, z], "size": [w, h, d],
//        "yaw": 90, "levels": 4, "products": true}
//     ]
//   }
// Every element may carry "seed" (its texture seed; derived from the world's
// seed and its index otherwise) and "color" ([r, g, b], 0 … 255, the base
// colour of its texture). Boxes and shelves stand on `position` (the centre
// of their bottom face); `size` is width (local x), height and depth (local
// z); `yaw` turns them about +Y in degrees. A shelf is open at its local −Z
// side and holds `levels` compartments with products on their boards.
// Unknown keys, missing keys, wrong types and degenerate sizes are errors
// that name the element and the key.
//
// Immutable after construction; safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math/bounds.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/vector3.h"
#include "platform/files/result.h"

namespace platform::sim {

struct GeoOrigin {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double altitude = 0;   // metres above the WGS84 ellipsoid
    double heading = 0;    // compass heading of world +Z, degrees
};

enum class TextureStyle { Floor, Wall, Panel, Product };

// What a surface's texture looks like; the texels themselves are made by
// GenerateSurfaceTexture (surface_texture.h).
struct SurfaceTexture {
    TextureStyle style = TextureStyle::Wall;
    std::uint32_t seed = 1;
    engine::Color32 baseColor{200, 200, 200, 255};
    double brightness = 1.0;  // baked light level, about 0.7 … 1.0
    int width = 0;            // texels along the surface's u edge
    int height = 0;           // texels along its v edge
    double texelsPerMetre = 128;
};

// A textured rectangle with corners origin, origin + u, origin + u + v and
// origin + v (u ⟂ v). Texture coordinate (s, t) in [0, 1]² sits at
// origin + s·u + t·v. Both sides render; `normal` is the side that faces the
// room (for AR plane finding).
struct Surface {
    std::string element;  // name of the element it belongs to
    std::string part;     // "floor", "top", "front", "board 2", "product 3.1 front", ...
    engine::Vector3 origin, u, v;
    engine::Vector3 normal;
    SurfaceTexture texture;
    // Large enough (and flat and open enough) for an AR tracker to report.
    bool planeCandidate = false;

    engine::Vector3 Centre() const { return origin + u * 0.5f + v * 0.5f; }
    engine::Vector3 Corner(int i) const;  // 0 origin, 1 +u, 2 +u+v, 3 +v
    double Area() const;
};

struct WorldHit {
    float distance = 0;  // along the (unit) ray direction
    engine::Vector3 point;
    engine::Vector3 normal;  // the surface normal turned towards the ray's origin
    int surface = -1;        // index into World::surfaces()
};

class World {
  public:
    World() = default;
    World(std::string name, GeoOrigin origin, std::uint32_t seed = 1, double texelsPerMetre = 128);

    // Parses a world description; `source` names it in error texts.
    static files::Result<World> Parse(std::string_view json, const std::string& source = "world");
    static files::Result<World> Load(const std::filesystem::path& path);

    // Programmatic construction (the same elements as the JSON form).
    // Preconditions as the parser checks them; violations assert.
    void AddFloor(const std::string& name, float minX, float minZ, float maxX, float maxZ,
                  float height = 0, std::optional<std::uint32_t> seed = {},
                  std::optional<engine::Color32> color = {});
    void AddWall(const std::string& name, float fromX, float fromZ, float toX, float toZ,
                 float height, float base = 0, std::optional<std::uint32_t> seed = {},
                 std::optional<engine::Color32> color = {});
    void AddBox(const std::string& name, const engine::Vector3& position,
                const engine::Vector3& size, float yawDegrees = 0,
                std::optional<std::uint32_t> seed = {}, std::optional<engine::Color32> color = {});
    void AddShelf(const std::string& name, const engine::Vector3& position,
                  const engine::Vector3& size, float yawDegrees, int levels, bool products = true,
                  std::optional<std::uint32_t> seed = {},
                  std::optional<engine::Color32> color = {});

    const std::string& name() const { return m_name; }
    const GeoOrigin& origin() const { return m_origin; }
    std::uint32_t seed() const { return m_seed; }
    double texelsPerMetre() const { return m_texelsPerMetre; }
    const std::vector<Surface>& surfaces() const { return m_surfaces; }
    // Names of the elements, in the order they were added.
    const std::vector<std::string>& elements() const { return m_elements; }
    // Box around every surface.
    engine::Bounds bounds() const;

    // The first surface hit by the ray from `origin` along `direction`
    // (need not be unit length) within maxDistance, or nothing.
    std::optional<WorldHit> Raycast(const engine::Vector3& origin, const engine::Vector3& direction,
                                    float maxDistance = 1000.0f) const;
    // True when nothing lies between the two points (ends excluded by a few
    // millimetres, so a point on a surface is visible from in front of it).
    bool LineOfSight(const engine::Vector3& from, const engine::Vector3& to) const;

  private:
    std::uint32_t NextSeed(std::optional<std::uint32_t> seed);
    void AddSurface(Surface s);
    void AddBoxFaces(const std::string& element, const std::string& prefix,
                     const engine::Vector3& centreBottom, const engine::Vector3& size,
                     float yawDegrees, TextureStyle style, std::uint32_t seed,
                     engine::Color32 color, bool bottom, bool back, bool planes);

    // Contiguous runs of surfaces with their box, so that a ray skips whole
    // shelves of products at once.
    struct Group {
        size_t first = 0, count = 0;
        engine::Vector3 min, max;
    };
    std::vector<Group> m_groups;

    std::string m_name;
    GeoOrigin m_origin;
    std::uint32_t m_seed = 1;
    double m_texelsPerMetre = 128;
    std::vector<Surface> m_surfaces;
    std::vector<std::string> m_elements;
};

}  // namespace platform::sim
