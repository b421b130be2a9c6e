/*
 * Draws the app's icons from geometry and returns them as RGBA pixel buffers, with no image files
 * read. A shape answers whether a point lies inside it, and larger shapes are put together from
 * smaller ones by union and subtraction. Draw takes a list of coloured shapes from bottom to top,
 * samples each of them at several points per pixel and blends the results. MakeIcons calls it for
 * every icon, directly or through Document, which adds a paper sheet behind the mark. Nothing is
 * kept between calls, so the order of the icons matters only for the returned list.
 */
#include "tools/orvel-icons/icons.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvel::icons {
namespace {

// Shapes are predicates over a point in icon units (0 … 64 across, y down).
using Shape = std::function<bool(float x, float y)>;

// Channels run from 0 to 1 and are not multiplied by alpha; Draw does that while blending.
struct Rgba {
    float r, g, b, a;
};
constexpr Rgba kWhite{1, 1, 1, 1};

// A point is moved to the nearest place in the box shrunk by the radius and must lie within the
// radius of it. In Box(25, 6, 39, 38, 7) the corner (25, 6) goes to (32, 13), and 49 + 49 exceeds
// 49, so it is outside. With radius 0 the point stays put and passes. The radius may be at most
// half the shorter side, because clamp needs its lower bound not above its upper one.
Shape Box(float x0, float y0, float x1, float y1, float radius = 0.0f) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const float cx = std::clamp(x, x0 + radius, x1 - radius);
        const float cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

Shape Circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// The radius is the outer one and the width reaches inwards: Ring(32, 28, 16, 4) covers distances
// from 12 to 16.
Shape Ring(float cx, float cy, float r, float width) {
    return [=](float x, float y) {
        const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        return d <= r && d >= r - width;
    };
}

// A stroke from (ax, ay) to (bx, by), `width` thick, round ends.
Shape Segment(float ax, float ay, float bx, float by, float width) {
    return [=](float x, float y) {
        const float dx = bx - ax, dy = by - ay;
        const float len2 = dx * dx + dy * dy;
        // Finds the nearest point of the stroke as a fraction t of its length. The clamp makes the
        // ends round: for Segment(24, 56, 40, 56, 4) and the point (42, 56), t is 1.125 and
        // becomes 1, and the distance of 2 is just half the width. A stroke of no length keeps t
        // at 0 and becomes a dot instead of dividing by zero.
        float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float px = ax + t * dx - x, py = ay + t * dy - y;
        return px * px + py * py <= width * width / 4.0f;
    };
}

// A convex or concave polygon (even-odd rule).
Shape Polygon(std::vector<std::pair<float, float>> pts) {
    return [pts = std::move(pts)](float x, float y) {
        bool inside = false;
        // j trails i and starts at the last point, so the edge that closes the polygon is tested
        // too. Without points the loop does not run and nothing is inside.
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const auto [xi, yi] = pts[i];
            const auto [xj, yj] = pts[j];
            // Counts the edges crossed to the right of the point. An edge counts if its ends lie
            // on different sides of y, which leaves out level edges and so avoids a division by
            // zero, and counts a corner shared by a rising pair once. For the triangle (40, 4),
            // (40, 16), (52, 16) and the point (42, 10), the slanted edge is crossed at 46 and the
            // upright one lies to the left, so one crossing means inside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
    };
}

// Overlapping parts count once, so parts joined here blend as one shape, unlike separate layers.
// An empty list contains no point.
Shape Union(std::vector<Shape> parts) {
    return [parts = std::move(parts)](float x, float y) {
        return std::any_of(parts.begin(), parts.end(), [&](const Shape& s) { return s(x, y); });
    };
}

// The border of the second shape belongs to it and is cut away as well. What is cut stays
// transparent unless another layer covers it.
Shape Minus(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return a(x, y) && !b(x, y); };
}

// The place in the list sets the stacking: later layers cover earlier ones.
struct Layer {
    Rgba color;
    Shape shape;
};

Icon Draw(std::string path, const std::vector<Layer>& layers, int size = 64) {
    // The buffer starts as transparent black. The cast comes first so that the size is multiplied
    // as size_t and not as int.
    Icon icon{std::move(path), size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
    // Shapes always use a 64 by 64 grid, whatever the pixel size: at size 32 one pixel covers 2
    // units.
    const float unit = 64.0f / static_cast<float>(size);
    constexpr int kSamples = 4;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;  // premultiplied
            for (const Layer& l : layers) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        // Samples sit in the middle of a 4 by 4 grid within the pixel. At size 64,
                        // pixel 10 is tested at 10.125, 10.375, 10.625 and 10.875.
                        const float x = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) * unit;
                        const float y = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) * unit;
                        hits += l.shape(x, y) ? 1 : 0;
                    }
                }
                // The share of samples hit, scaled by the layer's alpha, gives smooth edges: 8 of
                // 16 hits at alpha 0.45 make 0.225.
                const float c = static_cast<float>(hits) / (kSamples * kSamples) * l.color.a;
                // Puts the layer over what is there already. A red of 43 fully covered by white at
                // 0.45 becomes 0.45 * 255 + 43 * 0.55, about 138, while the alpha stays 1.
                r = l.color.r * c + r * (1 - c);
                g = l.color.g * c + g * (1 - c);
                b = l.color.b * c + b * (1 - c);
                a = c + a * (1 - c);
            }
            uint8_t* out = icon.rgba.data() + (static_cast<size_t>(py) * size + px) * 4;
            auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            // The stored colour is divided by alpha again, so soft edges keep their full colour: a
            // pixel half covered by white is stored as 255, 255, 255 with alpha 128. Pixels that
            // nothing covers would divide by zero and are set to 0.
            out[0] = byte(a > 0 ? r / a : 0);
            out[1] = byte(a > 0 ? g / a : 0);
            out[2] = byte(a > 0 ? b / a : 0);
            out[3] = byte(a);
        }
    }
    return icon;
}

// Takes red, green and blue from the highest byte to the lowest and makes the colour opaque:
// 0x2E9E5B gives 46, 158 and 91, each over 255.
Rgba Hex(uint32_t rgb) {
    return Rgba{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

// A sheet of paper with a folded corner, in `color`, with `mark` in white on it.
Icon Document(std::string path, uint32_t color, Shape mark) {
    const Shape sheet = Polygon({{14, 4}, {40, 4}, {52, 16}, {52, 60}, {14, 60}});
    // Fills the inner side of the sheet's cut corner. Being partly transparent white, it shows as
    // a lighter tint of the document's own colour.
    const Shape fold = Polygon({{40, 4}, {40, 16}, {52, 16}});
    // The sheet must come first and the mark last, or the sheet would hide them.
    return Draw(std::move(path), {{Hex(color), sheet},
                                  {Rgba{1, 1, 1, 0.45f}, fold},
                                  {kWhite, std::move(mark)}});
}

Shape Letter(char c) {
    switch (c) {
        case 'W':  // word processor
            // Neighbouring strokes share their end points, and the round ends close the joints.
            return Union({Segment(20, 28, 25, 50, 4), Segment(25, 50, 30, 34, 4), Segment(30, 34, 35, 50, 4),
                          Segment(35, 50, 40, 28, 4)});
        case 'X':  // spreadsheet
            return Union({Segment(22, 28, 38, 50, 5), Segment(38, 28, 22, 50, 5)});
        default:
            // Other characters give an empty shape, which leaves the document without a mark.
            return Union({});
    }
}

}  // namespace

std::vector<Icon> MakeIcons() {
    std::vector<Icon> icons;
    // Members: a computer (platform 2) or a phone (any other).
    icons.push_back(Draw("UI/pc", {{kWhite, Minus(Box(6, 10, 58, 44, 4), Box(11, 15, 53, 39))},
                                   {kWhite, Box(28, 44, 36, 52)},
                                   {kWhite, Box(18, 51, 46, 56, 2)}}));
    icons.push_back(Draw("UI/phone", {{kWhite, Minus(Box(18, 4, 46, 60, 6), Box(22, 12, 42, 50))},
                                      {kWhite, Box(28, 7, 36, 9, 1)}}));
    // Microphone on and off.
    const Shape mic = Union({Box(25, 6, 39, 38, 7), Minus(Ring(32, 28, 16, 4), Box(10, 10, 54, 28)),
                             Segment(32, 44, 32, 54, 4), Segment(24, 56, 40, 56, 4)});
    // The microphone is a capsule in the lower half of a ring, whose upper half is cut off at y
    // 28, with a stem from the ring's lowest point at 44 down to a foot.
    icons.push_back(Draw("UI/audioOpen", {{kWhite, mic}}));
    // A gap 9 wide is cut along the slash before the slash itself is drawn 4 wide, which leaves
    // 2.5 units clear on either side. Without it the white slash would merge with the white
    // microphone.
    icons.push_back(Draw("UI/audioClose",
                         {{kWhite, Minus(mic, Segment(12, 8, 52, 58, 9))}, {kWhite, Segment(12, 8, 52, 58, 4)}}));

    // File library: pictures, documents, spreadsheets, videos, anything else.
    icons.push_back(Document("UI/files/图片", 0x2E9E5B,
                             Union({Polygon({{19, 52}, {29, 36}, {36, 46}, {40, 40}, {47, 52}}), Circle(40, 28, 4)})));
    icons.push_back(Document("UI/files/word", 0x2B5FB8, Letter('W')));
    icons.push_back(Document("UI/files/excel", 0x1D7A45, Letter('X')));
    icons.push_back(Document("UI/files/视频", 0xB8413B, Polygon({{26, 28}, {26, 52}, {42, 40}})));
    // A question mark: a ring without its lower left quarter, a short stem from the ring's lowest
    // point at y 40, and a dot.
    icons.push_back(Document("UI/files/未知", 0x8A8F98,
                             Union({Minus(Ring(33, 32, 8, 4), Box(20, 32, 33, 44)), Segment(33, 40, 33, 44, 4),
                                    Circle(33, 51, 2.5f)})));

    // Tool panel: freeze (a snowflake) and release (a play mark), the
    // colour choice (a filled drop the UI tints) and one icon per mark type.
    std::vector<Shape> flake;
    // Three strokes through the centre, 60 degrees apart, make the six arms.
    for (int i = 0; i < 3; ++i) {
        const float a = static_cast<float>(i) * 3.14159265f / 3.0f;
        const float dx = std::cos(a) * 24, dy = std::sin(a) * 24;
        flake.push_back(Segment(32 - dx, 32 - dy, 32 + dx, 32 + dy, 4));
        // The sign chooses one end of the stroke or the other, and it also turns the barbs round
        // so that they point outwards at both ends.
        for (float s : {-1.0f, 1.0f}) {
            // Barbs start at 0.6 of the arm, 14.4 units from the centre, and leave it 0.8 radians
            // to either side. On the first arm they start at (46.4, 32), and one ends near (52,
            // 37.7), short of the arm's end at 56.
            const float ex = 32 + s * dx * 0.6f, ey = 32 + s * dy * 0.6f;
            const float bx = std::cos(a + 0.8f) * 8 * s, by = std::sin(a + 0.8f) * 8 * s;
            const float cx = std::cos(a - 0.8f) * 8 * s, cy = std::sin(a - 0.8f) * 8 * s;
            flake.push_back(Segment(ex, ey, ex + bx, ey + by, 3));
            flake.push_back(Segment(ex, ey, ex + cx, ey + cy, 3));
        }
    }
    icons.push_back(Draw("UI/tools/forzen", {{kWhite, Union(flake)}}));
    icons.push_back(Draw("UI/tools/unforzen", {{kWhite, Ring(32, 32, 26, 4)},
                                               {kWhite, Polygon({{26, 20}, {26, 44}, {46, 32}})}}));
    // The triangle's lower corners lie inside the circle, so its base does not show and the
    // outline reads as one drop.
    icons.push_back(Draw("UI/tools/color", {{kWhite, Union({Circle(32, 40, 16), Polygon({{18, 34}, {32, 6}, {46, 34}})})}}));

    icons.push_back(Draw("UI/marks/Arrow", {{kWhite, Union({Segment(14, 50, 40, 24, 7),
                                                            Polygon({{28, 14}, {52, 12}, {50, 36}})})}}));
    icons.push_back(Draw("UI/marks/LuoSiDao",  // screwdriver
                         {{kWhite, Union({Segment(12, 52, 26, 38, 10), Segment(26, 38, 48, 16, 4),
                                          Segment(46, 18, 52, 12, 7)})}}));
    // The ticks, short and long in turn, are cut out of the white body, so whatever is behind the
    // icon shows through them.
    icons.push_back(Draw("UI/marks/CeLiang",  // measuring ruler
                         {{kWhite, Minus(Polygon({{6, 44}, {44, 6}, {58, 20}, {20, 58}}),
                                         Union({Segment(16, 38, 21, 43, 2.5f), Segment(24, 30, 31, 37, 2.5f),
                                                Segment(32, 22, 37, 27, 2.5f), Segment(40, 14, 47, 21, 2.5f)}))}}));
    icons.push_back(Draw("UI/marks/Cha", {{kWhite, Union({Segment(14, 14, 50, 50, 8), Segment(50, 14, 14, 50, 8)})}}));
    icons.push_back(Draw("UI/marks/Point", {{kWhite, Union({Circle(32, 32, 10), Ring(32, 32, 24, 4)})}}));
    icons.push_back(Draw("UI/marks/Picture",
                         {{kWhite, Minus(Box(6, 12, 58, 52, 4), Box(10, 16, 54, 48))},
                          {kWhite, Union({Polygon({{12, 46}, {26, 26}, {36, 40}, {42, 32}, {52, 46}}), Circle(44, 22, 4)})}}));
    icons.push_back(Draw("UI/marks/Video", {{kWhite, Box(6, 18, 42, 46, 5)},
                                            {kWhite, Polygon({{44, 32}, {58, 20}, {58, 44}})}}));
    icons.push_back(Draw("UI/marks/Tag", {{kWhite, Minus(Polygon({{8, 30}, {30, 8}, {56, 8}, {56, 34}, {34, 56}}),
                                                        Circle(44, 20, 5))}}));
    std::vector<Shape> wave;
    for (int i = 0; i < 12; ++i) {
        // A piece ends where the next begins, and both heights come from the same sine, so the
        // twelve pieces join into one curve from x 8 to 56 that swings up to 12 units around the
        // middle.
        const float x0 = 8 + static_cast<float>(i) * 4, x1 = x0 + 4;
        wave.push_back(Segment(x0, 32 + 12 * std::sin(x0 / 7.0f), x1, 32 + 12 * std::sin(x1 / 7.0f), 5));
    }
    icons.push_back(Draw("UI/marks/Line", {{kWhite, Union(wave)}}));

    // The tool panel's buttons: undo (a turning-back arrow), clean (a bin)
    // and exit (folding the panel away).
    icons.push_back(Draw("UI/tools/undo", {{kWhite, Minus(Ring(34, 38, 20, 5), Box(0, 38, 64, 64))},
                                           {kWhite, Polygon({{5, 32}, {23, 32}, {14, 46}})}}));
    // The lid, the handle and the body are separate layers. The handle is a small frame open at
    // the bottom, where the lid covers its ends, and the two slots are cut out of the body.
    icons.push_back(Draw("UI/tools/clean",
                         {{kWhite, Box(12, 12, 52, 18, 2)},
                          {kWhite, Minus(Box(25, 6, 39, 14, 2), Box(28, 9, 36, 14))},
                          {kWhite, Minus(Polygon({{17, 22}, {47, 22}, {44, 58}, {20, 58}}),
                                         Union({Box(25, 28, 28, 52), Box(36, 28, 39, 52)}))}}));
    icons.push_back(Draw("UI/tools/exit", {{kWhite, Union({Segment(14, 22, 32, 40, 7), Segment(32, 40, 50, 22, 7)})},
                                           {kWhite, Segment(14, 50, 50, 50, 5)}}));
    // The picture controls: turn a quarter clockwise (an arrow round a
    // picture) and close the picture (a cross).
    icons.push_back(Draw("UI/share/rotate", {{kWhite, Minus(Ring(32, 34, 24, 5), Box(0, 0, 32, 34))},
                                             {kWhite, Polygon({{1, 38}, {17, 38}, {9, 26}})},
                                             {kWhite, Minus(Box(22, 25, 42, 43, 2), Box(25, 28, 39, 40))}}));
    // The app's built-in picture, which the host's picker offers where there
    // is no host (the engine's editor).
    icons.push_back(Draw("image/启动", {{Hex(0x2B5FB8), Circle(32, 32, 28)},
                                        {kWhite, Minus(Ring(32, 32, 20, 5), Box(30, 0, 64, 20))},
                                        {kWhite, Circle(32, 32, 6)}}));
    icons.push_back(Draw("UI/share/close", {{kWhite, Union({Segment(16, 16, 48, 48, 7), Segment(48, 16, 16, 48, 7)})}}));
    return icons;
}

}  // namespace orvel::icons
