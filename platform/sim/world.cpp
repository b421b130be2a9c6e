/*
 * Builds a static scene out of flat rectangles and answers ray and line-of-sight queries on it.
 * Parse checks a JSON description and calls one Add method per element; these split the element
 * into surfaces and pass each to AddSurface. AddSurface sizes the texture and files the surface in
 * a group with a bounding box, which Raycast uses to skip surfaces the ray cannot reach. Groups
 * refer to surfaces by index range, so surfaces may only be appended. Default seeds depend on the
 * world seed and on how many elements came before, so the order of elements affects the textures.
 */
#include "platform/sim/world.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/engine/math/quaternion.h"

namespace platform::sim {

using engine::Color32;
using engine::Quaternion;
using engine::Vector3;
using files::Fail;
using files::Result;

namespace {

constexpr float kBoardThickness = 0.02f;
// Height of the closed strip at the foot of a shelf; the lowest board sits at this height.
constexpr float kShelfKick = 0.1f;
// Box faces and shelf panels need both edges at least this long to be plane candidates. Floors and
// walls are candidates at any size.
constexpr float kMinPlaneExtent = 0.25f;
// Upper limit per texture side; longer surfaces get fewer texels per metre instead.
constexpr int kMaxTextureSize = 4096;

// Derives a new seed from a seed and an index. The unsigned arithmetic wraps by design, and the
// order of the arguments matters. Texture seeds and shelf contents all go through here, so
// changing a constant changes the look of existing worlds.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b) {
    // splitmix32-style avalanche of the pair.
    std::uint32_t z = a * 0x9E3779B9u + b + 0x7F4A7C15u;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

// Light from above and to one side, baked into each surface's texture so
// that neighbouring faces of a box differ in brightness as they would under
// a ceiling light.
double Brightness(const Vector3& normal) {
    const Vector3 light = Vector3(0.35f, 1.0f, -0.45f).normalized();
    // Faces turned away from the light stay at 0.70 rather than going dark. The light's length
    // before normalizing is about 1.151, so a face pointing straight up gets 0.70 + 0.30 × 0.869,
    // about 0.96.
    return 0.70 + 0.30 * std::max(0.0f, Vector3::Dot(normal, light));
}

// At 128 texels per metre, 2 m gives 256 texels. A board edge 0.02 m high gives 2.56, rounded to 3
// and raised to the minimum of 4, and 40 m gives 5120, cut to 4096.
int TexelsFor(float metres, double texelsPerMetre) {
    return std::clamp(static_cast<int>(std::lround(metres * texelsPerMetre)), 4, kMaxTextureSize);
}

// Splits the hue circle into six sectors of 60 degrees. In each, one channel takes the full chroma
// c, one the ramp x and one zero, and then m lifts all three to the wanted value. Hue 90,
// saturation 0.5, value 0.8 gives c = 0.4, h = 1.5, x = 0.2 and m = 0.4, so the colour is (0.6,
// 0.8, 0.4), or (153, 204, 102) in bytes.
Color32 FromHsv(float hueDegrees, float saturation, float value) {
    const float c = value * saturation;
    // fmod folds a hue of 360 back to 0. Hues are expected not to be negative.
    const float h = std::fmod(hueDegrees, 360.0f) / 60.0f;
    const float x = c * (1 - std::abs(std::fmod(h, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    if (h < 1)
        r = c, g = x;
    else if (h < 2)
        r = x, g = c;
    else if (h < 3)
        g = c, b = x;
    else if (h < 4)
        g = x, b = c;
    else if (h < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const float m = value - c;
    // Adding 0.5 makes the cast round to the nearest byte instead of cutting off.
    auto byte = [](float f) {
        return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return Color32(byte(r + m), byte(g + m), byte(b + m), 255);
}

// Products are small, so they get twice the texels per metre: at 128, a face 0.1 m wide has 26
// texels rather than 13.
double StyleDensity(TextureStyle style) {
    return style == TextureStyle::Product ? 2.0 : 1.0;
}

}  // namespace

// Goes round the rectangle, so consecutive corners share an edge. Only the low two bits of i
// count, which makes corner 4 corner 0 again.
Vector3 Surface::Corner(int i) const {
    switch (i & 3) {
        case 0:
            return origin;
        case 1:
            return origin + u;
        case 2:
            return origin + u + v;
        default:
            return origin + v;
    }
}

// The product of the edge lengths is the area only because u and v are perpendicular, as they are
// in the surfaces built here.
double Surface::Area() const {
    return static_cast<double>(u.magnitude()) * v.magnitude();
}

World::World(std::string name, GeoOrigin origin, std::uint32_t seed, double texelsPerMetre)
    : m_name(std::move(name)), m_origin(origin), m_seed(seed), m_texelsPerMetre(texelsPerMetre) {}

// Call this before adding the element's name, because the element count is part of the default
// seed. Elements with a seed of their own are counted as well, so inserting one in the middle
// changes the default seeds of those after it.
std::uint32_t World::NextSeed(std::optional<std::uint32_t> seed) {
    return seed ? *seed : Mix(m_seed, static_cast<std::uint32_t>(m_elements.size()) + 1u);
}

// Completes and stores a surface. The caller sets the element, geometry, normal, style, seed and
// colour first, since the texture size, brightness and group follow from them.
void World::AddSurface(Surface s) {
    const double density = m_texelsPerMetre * StyleDensity(s.texture.style);
    s.texture.width = TexelsFor(s.u.magnitude(), density);
    s.texture.height = TexelsFor(s.v.magnitude(), density);
    s.texture.brightness = Brightness(s.normal);
    s.texture.texelsPerMetre = density;
    // Groups of at most 64 surfaces of one element keep each box tight.
    if (m_groups.empty() || m_surfaces.empty() || m_surfaces.back().element != s.element ||
        m_groups.back().count >= 64) {
        // Starts an empty range at the index the new surface is about to get, with a box holding
        // just its origin. An element with 130 surfaces ends up in groups of 64, 64 and 2.
        m_groups.push_back({m_surfaces.size(), 0, s.origin, s.origin});
    }
    Group& g = m_groups.back();
    ++g.count;
    for (int i = 0; i < 4; ++i) {
        g.min = Vector3::Min(g.min, s.Corner(i));
        g.max = Vector3::Max(g.max, s.Corner(i));
    }
    // Appended last: the group test above needs back() to be the previous surface, and the new
    // group's first index needs the size before this one.
    m_surfaces.push_back(std::move(s));
}

// Adds one horizontal rectangle facing up. Its u edge runs along +X and its v edge along +Z from
// the corner at the minimum.
void World::AddFloor(const std::string& name, float minX, float minZ, float maxX, float maxZ,
                     float height, std::optional<std::uint32_t> seed,
                     std::optional<Color32> color) {
    assert(maxX > minX && maxZ > minZ);
    const std::uint32_t s = NextSeed(seed);
    m_elements.push_back(name);
    Surface f;
    f.element = name;
    f.part = "floor";
    f.origin = {minX, height, minZ};
    f.u = {maxX - minX, 0, 0};
    f.v = {0, 0, maxZ - minZ};
    f.normal = Vector3::up;
    f.texture.style = TextureStyle::Floor;
    // The element seed is mixed once more with a surface index, even for an element with a single
    // surface.
    f.texture.seed = Mix(s, 1);
    f.texture.baseColor = color.value_or(Color32(176, 168, 156, 255));
    f.planeCandidate = true;
    AddSurface(std::move(f));
}

void World::AddWall(const std::string& name, float fromX, float fromZ, float toX, float toZ,
                    float height, float base, std::optional<std::uint32_t> seed,
                    std::optional<Color32> color) {
    // The wall's side follows from the order of its end points: from (0, 0) to (1, 0) the normal
    // is (0, 0, -1), and swapping the ends turns it round.
    const Vector3 along(toX - fromX, 0, toZ - fromZ);
    assert(along.magnitude() > 0 && height > 0);
    const std::uint32_t s = NextSeed(seed);
    m_elements.push_back(name);
    Surface w;
    w.element = name;
    w.part = "wall";
    w.origin = {fromX, base, fromZ};
    w.u = along;
    w.v = {0, height, 0};
    // The right-hand side of the way from `from` to `to`.
    w.normal = Vector3(along.z, 0, -along.x).normalized();
    w.texture.style = TextureStyle::Wall;
    w.texture.seed = Mix(s, 1);
    w.texture.baseColor = color.value_or(Color32(206, 204, 194, 255));
    w.planeCandidate = true;
    AddSurface(std::move(w));
}

// Adds the faces of a box turned about the vertical axis through its bottom centre. Faces are laid
// out around the origin, then rotated and moved into place. AddBox and the products on a shelf
// share it, and prefix tells apart the parts of several boxes in one element.
void World::AddBoxFaces(const std::string& element, const std::string& prefix,
                        const Vector3& centreBottom, const Vector3& size, float yawDegrees,
                        TextureStyle style, std::uint32_t seed, Color32 color, bool bottom,
                        bool back, bool planes) {
    const Quaternion r = Quaternion::Euler(0, yawDegrees, 0);
    const float hw = size.x / 2, h = size.y, hd = size.z / 2;
    // The faces share one orientation: the normal points along v × u. For the top that is (0, 0,
    // 1) × (1, 0, 0) = (0, 1, 0). Keep this when adding a face, or its texture appears mirrored
    // from the outside.
    struct Face {
        const char* part;
        Vector3 origin, u, v, normal;
        bool horizontal;
    };
    std::vector<Face> faces = {
        {"top", {-hw, h, -hd}, {size.x, 0, 0}, {0, 0, size.z}, Vector3::up, true},
        {"front", {-hw, 0, -hd}, {size.x, 0, 0}, {0, h, 0}, Vector3::back, false},
        {"left", {-hw, 0, hd}, {0, 0, -size.z}, {0, h, 0}, Vector3::left, false},
        {"right", {hw, 0, -hd}, {0, 0, size.z}, {0, h, 0}, Vector3::right, false},
    };
    // Optional faces come after the four fixed ones, so leaving them out does not shift the
    // texture seeds of the others.
    if (back)
        faces.push_back({"back", {hw, 0, hd}, {-size.x, 0, 0}, {0, h, 0}, Vector3::forward, false});
    if (bottom)
        faces.push_back(
            {"bottom", {-hw, 0, hd}, {size.x, 0, 0}, {0, 0, -size.z}, Vector3::down, true});
    std::uint32_t n = 0;
    for (const Face& f : faces) {
        Surface s;
        s.element = element;
        s.part = prefix.empty() ? f.part : prefix + " " + f.part;
        // The origin is a point, so it is rotated and then moved; the edges and the normal are
        // directions and are only rotated.
        s.origin = r * f.origin + centreBottom;
        s.u = r * f.u;
        s.v = r * f.v;
        s.normal = r * f.normal;
        s.texture.style = style;
        s.texture.seed = Mix(seed, ++n);
        s.texture.baseColor = color;
        // The sign test excludes the bottom face. Yaw leaves the y component of a normal alone, so
        // the unrotated normal serves.
        s.planeCandidate = planes && f.normal.y >= 0 && s.u.magnitude() >= kMinPlaneExtent &&
                           s.v.magnitude() >= kMinPlaneExtent;
        AddSurface(std::move(s));
    }
}

// The position is the centre of the box's bottom, not its middle. The bottom face is added only
// when the box stands more than a millimetre above y = 0.
void World::AddBox(const std::string& name, const Vector3& position, const Vector3& size,
                   float yawDegrees, std::optional<std::uint32_t> seed,
                   std::optional<Color32> color) {
    assert(size.x > 0 && size.y > 0 && size.z > 0);
    const std::uint32_t s = NextSeed(seed);
    m_elements.push_back(name);
    AddBoxFaces(name, "", position, size, yawDegrees, TextureStyle::Panel, s,
                color.value_or(Color32(156, 116, 82, 255)), position.y > 0.001f, true, true);
}

// Builds a shelf open at the front out of a back, two sides, a kick strip and levels + 1 boards,
// and fills the spaces between boards with random product boxes if asked. Everything is laid out
// in the shelf's own frame, with the open front at -Z, and turned into the world frame at the end.
// Products carry the shelf's element name, so they count as parts of it.
void World::AddShelf(const std::string& name, const Vector3& position, const Vector3& size,
                     float yawDegrees, int levels, bool products, std::optional<std::uint32_t> seed,
                     std::optional<Color32> color) {
    assert(size.x > 0 && size.y > kShelfKick + 0.05f && size.z > 0 && levels >= 1);
    const std::uint32_t s = NextSeed(seed);
    m_elements.push_back(name);
    const Color32 wood = color.value_or(Color32(128, 96, 66, 255));
    const Quaternion r = Quaternion::Euler(0, yawDegrees, 0);
    const float w = size.x, h = size.y, d = size.z, hw = w / 2, hd = d / 2;
    // Texture indices for the panels start at 101, clear of the 7 that seeds the random numbers
    // below. Products also advance this counter, so the boards above them get different textures
    // when products are turned off.
    std::uint32_t n = 100;
    // Places one panel, given in the shelf's frame. The size test can use the unrotated edges
    // because a rotation keeps lengths.
    auto add = [&](const std::string& part, Vector3 origin, Vector3 u, Vector3 v, Vector3 normal,
                   bool plane, TextureStyle style, Color32 c, std::uint32_t texSeed) {
        Surface q;
        q.element = name;
        q.part = part;
        q.origin = r * origin + position;
        q.u = r * u;
        q.v = r * v;
        q.normal = r * normal;
        q.texture.style = style;
        q.texture.seed = texSeed;
        q.texture.baseColor = c;
        q.planeCandidate =
            plane && u.magnitude() >= kMinPlaneExtent && v.magnitude() >= kMinPlaneExtent;
        AddSurface(std::move(q));
    };
    // The back and the sides are single rectangles whose normals point into the shelf.
    add("back", {-hw, 0, hd}, {w, 0, 0}, {0, h, 0}, Vector3::back, true, TextureStyle::Panel, wood,
        Mix(s, ++n));
    add("left side", {-hw, 0, -hd}, {0, 0, d}, {0, h, 0}, Vector3::right, true, TextureStyle::Panel,
        wood, Mix(s, ++n));
    add("right side", {hw, 0, hd}, {0, 0, -d}, {0, h, 0}, Vector3::left, true, TextureStyle::Panel,
        wood, Mix(s, ++n));
    add("kick", {-hw, 0, -hd}, {w, 0, 0}, {0, kShelfKick, 0}, Vector3::back, false,
        TextureStyle::Panel, wood, Mix(s, ++n));

    // Distance between boards. With h = 1.7 and 4 levels it is 0.4, which puts boards at 0.1, 0.5,
    // 0.9 and 1.3, and the last at 1.7 before the limit below.
    const float pitch = (h - kShelfKick) / static_cast<float>(levels);
    const float t = kBoardThickness;
    // The generator depends on the element seed alone, so a shelf with a fixed seed keeps its
    // products when other elements change. The standard library does not fix how the distribution
    // turns bits into floats, so another library may stock it differently.
    std::mt19937 rng(Mix(s, 7));
    // Each call advances the generator. Adding, dropping or reordering a draw changes the products
    // that follow.
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (int i = 0; i <= levels; ++i) {
        // y is the middle of the board. The limit lowers the last board by half its thickness, so
        // that its upper side lies at h: 1.69 instead of 1.7 in the example above.
        const float y = std::min(kShelfKick + pitch * static_cast<float>(i), h - t / 2);
        const std::string board = fmt::format("board {}", i);
        add(board + " top", {-hw, y + t / 2, -hd}, {w, 0, 0}, {0, 0, d}, Vector3::up, true,
            TextureStyle::Panel, wood, Mix(s, ++n));
        add(board + " edge", {-hw, y - t / 2, -hd}, {w, 0, 0}, {0, t, 0}, Vector3::back, false,
            TextureStyle::Panel, wood, Mix(s, ++n));
        // The lowest board gets no underside, as the space beneath it is closed off by the kick.
        if (i > 0) {
            add(board + " bottom", {-hw, y - t / 2, hd}, {w, 0, 0}, {0, 0, -d}, Vector3::down,
                false, TextureStyle::Panel, wood, Mix(s, ++n));
        }
        // The last board is the top of the shelf and carries nothing.
        if (!products || i == levels)
            continue;
        const float floorY = y + t / 2;
        // Free height from this board's upper side to the underside of the next. In the example,
        // level 0 has 0.5 - 0.01 - 0.11 = 0.38.
        const float clearance =
            std::min(kShelfKick + pitch * static_cast<float>(i + 1), h) - t / 2 - floorY;
        // A space under 5 cm is left empty.
        if (clearance < 0.05f)
            continue;
        // Left edge of the next product, starting at least 2 cm in from the side.
        float x = -hw + 0.02f + uniform(0.0f, 0.03f);
        int k = 0;
        // Fills the board from left to right until a drawn width no longer fits before the 2 cm
        // margin on the right. x grows by at least 0.064 per product, so the loop ends.
        while (true) {
            const float pw = uniform(0.06f, 0.24f);
            if (x + pw > hw - 0.02f)
                break;
            // At most nine tenths of the free height, so a product stays below the next board.
            const float ph = clearance * uniform(0.35f, 0.9f);
            const float pd = (d - 0.04f) * uniform(0.5f, 0.95f);
            const float front = -hd + uniform(0.01f, 0.06f);
            const float hue = uniform(0.0f, 360.0f), sat = uniform(0.35f, 0.9f),
                        val = uniform(0.35f, 0.95f);
            const Color32 c = FromHsv(hue, sat, val);
            const Vector3 centreLocal(x + pw / 2, floorY, front + pd / 2);
            // The centre is rotated here because AddBoxFaces turns a box only about its own
            // centre; passing the same yaw keeps the product square to the shelf. Bottom and back
            // are left out, and no face is a plane candidate.
            AddBoxFaces(name, fmt::format("product {}.{}", i + 1, ++k), r * centreLocal + position,
                        {pw, ph, pd}, yawDegrees, TextureStyle::Product, Mix(s, 1000u + n++), c,
                        false, false, false);
            x += pw + uniform(0.004f, 0.04f);
        }
    }
}

// Takes in all four corners of each surface, since u and v may point in negative directions and
// the origin need not be the lowest corner. A world without surfaces gives default bounds.
engine::Bounds World::bounds() const {
    if (m_surfaces.empty())
        return {};
    Vector3 lo = m_surfaces[0].origin, hi = lo;
    for (const Surface& s : m_surfaces) {
        for (int i = 0; i < 4; ++i) {
            lo = Vector3::Min(lo, s.Corner(i));
            hi = Vector3::Max(hi, s.Corner(i));
        }
    }
    return engine::Bounds((lo + hi) * 0.5f, hi - lo);
}

// Finds the nearest surface along the ray, up to maxDistance. Groups are tested by their boxes
// first, and only the surfaces of groups that pass are tested one by one.
std::optional<WorldHit> World::Raycast(const Vector3& origin, const Vector3& direction,
                                       float maxDistance) const {
    const float len = direction.magnitude();
    // Written as a negation so that a NaN length is refused along with zero.
    if (!(len > 0))
        return std::nullopt;
    // With a unit direction, t is a distance, so it compares directly with maxDistance and does
    // not depend on the length the caller passed.
    const Vector3 d = direction / len;
    // Also shortens the search: once something is hit, groups whose boxes begin beyond that
    // distance are skipped.
    std::optional<WorldHit> best;
    for (const Group& g : m_groups) {
        // Slab test against the group's box (grown by a millimetre so that
        // flat groups still have a volume).
        float t0 = 0, t1 = best ? best->distance : maxDistance;
        bool miss = false;
        for (int k = 0; k < 3 && !miss; ++k) {
            const float lo = g.min[k] - 1e-3f, hi = g.max[k] + 1e-3f;
            // A ray almost parallel to this pair of planes would divide by nearly zero. It stays
            // between them or outside them for its whole length, so the origin decides.
            if (std::abs(d[k]) < 1e-9f) {
                miss = origin[k] < lo || origin[k] > hi;
                continue;
            }
            float a = (lo - origin[k]) / d[k], b = (hi - origin[k]) / d[k];
            // When the ray runs in the negative direction it meets the upper plane first.
            if (a > b)
                std::swap(a, b);
            // t0 and t1 bound the stretch of the ray inside all the slabs so far. Stretches of 1
            // to 3 on one axis and 4 to 6 on the next leave t0 = 4 above t1 = 3, which is a miss.
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            miss = t0 > t1;
        }
        if (miss)
            continue;
        for (size_t i = g.first; i < g.first + g.count; ++i) {
            const Surface& s = m_surfaces[i];
            const float denom = Vector3::Dot(d, s.normal);
            // The ray runs along the surface and has no single crossing point.
            if (std::abs(denom) < 1e-7f)
                continue;
            // Distance to the surface's plane. From a height of 1.5 straight down to a floor at 0,
            // this is -1.5 / -1 = 1.5.
            const float t = Vector3::Dot(s.origin - origin, s.normal) / denom;
            // Drops crossings behind the origin, and NaN through the negation. At equal distance
            // the surface found first is kept.
            if (!(t >= 0) || t > maxDistance || (best && t >= best->distance))
                continue;
            const Vector3 p = origin + d * t;
            const Vector3 rel = p - s.origin;
            // Position along u as a fraction of its length, with 0 and 1 still on the surface. For
            // u = (4, 0, 0) and a point 1 along it, 4 / 16 = 0.25. Treating a and b separately
            // works because u and v are perpendicular.
            const float a = Vector3::Dot(rel, s.u) / s.u.sqrMagnitude();
            const float b = Vector3::Dot(rel, s.v) / s.v.sqrMagnitude();
            if (a < 0 || a > 1 || b < 0 || b > 1)
                continue;
            // Surfaces are hit from both sides, and the reported normal is turned to face the
            // ray's origin. The index refers to the world's surface list.
            best = WorldHit{t, p, denom < 0 ? s.normal : -s.normal, static_cast<int>(i)};
        }
    }
    return best;
}

bool World::LineOfSight(const Vector3& from, const Vector3& to) const {
    const Vector3 d = to - from;
    const float len = d.magnitude();
    // Cut off at both ends so that a point lying on a surface is not hidden by that surface. For
    // points 2 m apart, the ray starts 0.003 along and is 1.994 long; points within 6 mm count as
    // visible.
    constexpr float kSlack = 0.003f;
    if (len <= 2 * kSlack)
        return true;
    const Vector3 dir = d / len;
    return !Raycast(from + dir * kSlack, dir, len - 2 * kSlack).has_value();
}

// ---- parsing ----

namespace {

using nlohmann::json;

// Reads one element's keys, naming the element in every error.
class Reader {
  public:
    // Keeps a reference to the JSON value, which must outlive the reader.
    Reader(const json& j, std::string context) : m_j(j), m_context(std::move(context)) {}

    // Set by the first failure and then kept. Later reads do nothing and return a placeholder, so
    // a caller can read several keys in a row and check once, but must do so before using the
    // values.
    std::optional<std::string> error;

    bool Has(const char* key) const { return m_j.contains(key); }

    void Allow(std::initializer_list<const char*> keys) {
        if (error)
            return;
        std::set<std::string> allowed(keys.begin(), keys.end());
        for (auto it = m_j.begin(); it != m_j.end(); ++it) {
            if (!allowed.count(it.key())) {
                Fail(fmt::format("unknown key \"{}\"", it.key()));
                return;
            }
        }
    }

    // A missing key is an error only when there is no fallback. A key that is present but wrong is
    // an error either way.
    double Number(const char* key, std::optional<double> fallback = {}) {
        if (error)
            return 0;
        if (!m_j.contains(key)) {
            if (fallback)
                return *fallback;
            Fail(fmt::format("\"{}\" is missing", key));
            return 0;
        }
        const json& v = m_j.at(key);
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
            Fail(fmt::format("\"{}\" must be a number", key));
            return 0;
        }
        return v.get<double>();
    }

    // The fallback, if used, has to be positive too.
    double Positive(const char* key, std::optional<double> fallback = {}) {
        const double v = Number(key, fallback);
        if (!error && !(v > 0))
            Fail(fmt::format("\"{}\" must be greater than 0", key));
        return v;
    }

    // The result has count entries even after an error, so indexing it is valid before the error
    // is checked.
    std::vector<double> Numbers(const char* key, size_t count) {
        std::vector<double> out(count, 0.0);
        if (error)
            return out;
        const auto it = m_j.find(key);
        if (it == m_j.end()) {
            Fail(fmt::format("\"{}\" is missing", key));
            return out;
        }
        if (!it->is_array() || it->size() != count) {
            Fail(fmt::format("\"{}\" must be an array of {} numbers", key, count));
            return out;
        }
        for (size_t i = 0; i < count; ++i) {
            const json& v = (*it)[i];
            if (!v.is_number() || !std::isfinite(v.get<double>())) {
                Fail(fmt::format("\"{}\" must be an array of {} numbers", key, count));
                return out;
            }
            out[i] = v.get<double>();
        }
        return out;
    }

    std::string Text(const char* key) {
        if (error)
            return {};
        const auto it = m_j.find(key);
        if (it == m_j.end()) {
            Fail(fmt::format("\"{}\" is missing", key));
            return {};
        }
        if (!it->is_string() || it->get<std::string>().empty()) {
            Fail(fmt::format("\"{}\" must be a non-empty string", key));
            return {};
        }
        return it->get<std::string>();
    }

    bool Flag(const char* key, bool fallback) {
        if (error || !m_j.contains(key))
            return fallback;
        if (!m_j.at(key).is_boolean()) {
            Fail(fmt::format("\"{}\" must be true or false", key));
            return fallback;
        }
        return m_j.at(key).get<bool>();
    }

    // No value means that the key is absent or wrong; only error tells the two apart.
    std::optional<std::uint32_t> Seed() {
        if (error || !m_j.contains("seed"))
            return std::nullopt;
        const json& v = m_j.at("seed");
        // Unsigned values too large for a signed 64-bit integer turn negative in the conversion,
        // so the lower bound catches them.
        if (!v.is_number_integer() || v.get<std::int64_t>() < 0 ||
            v.get<std::int64_t>() > static_cast<std::int64_t>(UINT32_MAX)) {
            Fail("\"seed\" must be an integer in 0 … 4294967295");
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(v.get<std::int64_t>());
    }

    // An absent colour is not an error: each Add method then uses its own default. The file gives
    // no alpha, so it is set to 255.
    std::optional<Color32> Colour() {
        if (error || !m_j.contains("color"))
            return std::nullopt;
        const json& v = m_j.at("color");
        if (!v.is_array() || v.size() != 3) {
            Fail("\"color\" must be [r, g, b] with values 0 … 255");
            return std::nullopt;
        }
        std::uint8_t c[3];
        for (int i = 0; i < 3; ++i) {
            if (!v[i].is_number_integer() || v[i].get<int>() < 0 || v[i].get<int>() > 255) {
                Fail("\"color\" must be [r, g, b] with values 0 … 255");
                return std::nullopt;
            }
            c[i] = static_cast<std::uint8_t>(v[i].get<int>());
        }
        return Color32(c[0], c[1], c[2], 255);
    }

    // Keeps the earliest message, since later ones are often only consequences of it.
    void Fail(const std::string& what) {
        if (!error)
            error = m_context + ": " + what;
    }

  private:
    const json& m_j;
    std::string m_context;
};

}  // namespace

// Checks the top-level keys, then the geographic origin, then each element in file order, and
// stops at the first error. The world is built along the way, so it is only returned if the last
// element passes too.
Result<World> World::Parse(std::string_view text, const std::string& source) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number out of range
        return Fail(fmt::format("{}: not valid JSON: {}", source, e.what()));
    }
    if (!j.is_object())
        return Fail(source + ": the world must be a JSON object");
    Reader top(j, source);
    top.Allow({"name", "origin", "seed", "texelsPerMetre", "elements"});
    const std::string name = top.Text("name");
    if (top.error)
        return Fail(*top.error);
    if (!j.contains("origin") || !j["origin"].is_object())
        return Fail(
            source +
            ": \"origin\" must be an object with latitude, longitude, altitude and heading");
    // A reader of its own, so that errors name the origin and its unknown keys are refused
    // separately.
    Reader o(j["origin"], source + ": origin");
    o.Allow({"latitude", "longitude", "altitude", "heading"});
    GeoOrigin origin;
    origin.latitude = o.Number("latitude");
    origin.longitude = o.Number("longitude");
    origin.altitude = o.Number("altitude", 0.0);
    origin.heading = o.Number("heading", 0.0);
    if (!o.error && (origin.latitude < -90 || origin.latitude > 90))
        o.Fail("\"latitude\" must lie in -90 … 90");
    if (!o.error && (origin.longitude < -180 || origin.longitude > 180))
        o.Fail("\"longitude\" must lie in -180 … 180");
    if (o.error)
        return Fail(*o.error);
    const std::optional<std::uint32_t> seed = top.Seed();
    const double texels = top.Number("texelsPerMetre", 128.0);
    if (!top.error && (texels < 16 || texels > 512))
        top.Fail("\"texelsPerMetre\" must lie in 16 … 512");
    if (top.error)
        return Fail(*top.error);
    if (!j.contains("elements") || !j["elements"].is_array() || j["elements"].empty())
        return Fail(source + ": \"elements\" must be a non-empty array");

    // A file without a seed gets seed 1, so its textures are repeatable as well.
    World world(name, origin, seed.value_or(1), texels);
    // Names must differ, as AddSurface compares them to tell where one element ends and the next
    // begins.
    std::set<std::string> names;
    const json& elements = j["elements"];
    for (size_t i = 0; i < elements.size(); ++i) {
        const json& e = elements[i];
        std::string context = fmt::format("{}: elements[{}]", source, i);
        if (!e.is_object())
            return Fail(context + ": must be an object");
        // Adds the name to the messages when there is one; otherwise the index has to do.
        if (e.contains("name") && e["name"].is_string())
            context += fmt::format(" (\"{}\")", e["name"].get<std::string>());
        Reader r(e, context);
        const std::string kind = r.Text("kind");
        const std::string elementName = r.Text("name");
        if (r.error)
            return Fail(*r.error);
        if (!names.insert(elementName).second)
            return Fail(context + ": another element has the same name");
        // Seed and colour are common to the four kinds. An error in either stays in the reader and
        // is reported by the check inside the branch.
        const auto elementSeed = r.Seed();
        const auto colour = r.Colour();
        if (kind == "floor") {
            r.Allow({"kind", "name", "seed", "color", "min", "max", "height"});
            // The two numbers are x and z, in that order; the height is separate.
            const auto lo = r.Numbers("min", 2), hi = r.Numbers("max", 2);
            const double height = r.Number("height", 0.0);
            if (!r.error && !(hi[0] > lo[0] && hi[1] > lo[1]))
                r.Fail("\"max\" must be greater than \"min\" on both axes");
            if (r.error)
                return Fail(*r.error);
            world.AddFloor(elementName, float(lo[0]), float(lo[1]), float(hi[0]), float(hi[1]),
                           float(height), elementSeed, colour);
        } else if (kind == "wall") {
            r.Allow({"kind", "name", "seed", "color", "from", "to", "height", "base"});
            const auto from = r.Numbers("from", 2), to = r.Numbers("to", 2);
            const double height = r.Positive("height");
            const double base = r.Number("base", 0.0);
            // Measured in the ground plane. A wall needs a length, because its normal is derived
            // from the direction between its ends.
            if (!r.error && std::hypot(to[0] - from[0], to[1] - from[1]) < 0.01)
                r.Fail("\"from\" and \"to\" must lie at least 1 cm apart");
            if (r.error)
                return Fail(*r.error);
            world.AddWall(elementName, float(from[0]), float(from[1]), float(to[0]), float(to[1]),
                          float(height), float(base), elementSeed, colour);
        } else if (kind == "box" || kind == "shelf") {
            // Box and shelf share the position, size and yaw checks; a box is added and left with
            // continue before the shelf's own keys are read.
            if (kind == "box")
                r.Allow({"kind", "name", "seed", "color", "position", "size", "yaw"});
            else
                r.Allow({"kind", "name", "seed", "color", "position", "size", "yaw", "levels",
                         "products"});
            const auto p = r.Numbers("position", 3), s = r.Numbers("size", 3);
            const double yaw = r.Number("yaw", 0.0);
            if (!r.error && !(s[0] > 0.005 && s[1] > 0.005 && s[2] > 0.005))
                r.Fail("\"size\" must be three numbers above 0.005");
            if (kind == "box") {
                if (r.error)
                    return Fail(*r.error);
                world.AddBox(elementName, Vector3(float(p[0]), float(p[1]), float(p[2])),
                             Vector3(float(s[0]), float(s[1]), float(s[2])), float(yaw),
                             elementSeed, colour);
                continue;
            }
            // Read as a floating-point number so that 2.5 can be refused below instead of being
            // cut to 2.
            const double levels = r.Number("levels", 4.0);
            const bool products = r.Flag("products", true);
            if (!r.error && (levels != std::floor(levels) || levels < 1 || levels > 20))
                r.Fail("\"levels\" must be a whole number in 1 … 20");
            // Leaves at least 5 cm per level above the kick: 4 levels need a height of 0.1 + 0.2 =
            // 0.3.
            if (!r.error && s[1] < kShelfKick + 0.05 * levels)
                r.Fail("\"size\" is too low for its levels");
            if (r.error)
                return Fail(*r.error);
            world.AddShelf(elementName, Vector3(float(p[0]), float(p[1]), float(p[2])),
                           Vector3(float(s[0]), float(s[1]), float(s[2])), float(yaw),
                           static_cast<int>(levels), products, elementSeed, colour);
        } else {
            return Fail(
                fmt::format("{}: unknown kind \"{}\" (floor, wall, box or shelf)", context, kind));
        }
    }
    return world;
}

// The path serves as the source name, so each error from Parse begins with it. An empty file is
// reported there as invalid JSON.
Result<World> World::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(fmt::format("{}: cannot open the world file", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    // Tells a failed read from a file that merely ended, so that half a file is not handed to the
    // parser.
    if (in.bad())
        return Fail(fmt::format("{}: cannot read the world file", path.string()));
    return Parse(text.str(), path.string());
}

}  // namespace platform::sim
