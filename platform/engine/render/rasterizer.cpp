#include "platform/engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/engine/render/render_texture.h"

namespace engine {

namespace {

// Sub-pixel precision of triangle setup: vertex positions snap to 1/16 pixel
// so edge functions are exact integers and shared edges never leak or
// double-draw.
constexpr int kSubBits = 4;
constexpr int64_t kSub = int64_t{1} << kSubBits;
// Rows of a triangle are fetched this far ahead of drawing them.
constexpr int kPrefetchRows = 4;
// Triangles are clipped to this multiple of the view on x and y, which keeps
// pixel coordinates small enough for exact 64-bit edge functions.
constexpr float kGuardBand = 64.0f;

inline __attribute__((always_inline)) uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

inline uint8_t ToByte(float f) {
    // max/min order sends NaN to 0.
    return static_cast<uint8_t>(std::min(std::max(f, 0.0f), 1.0f) * 255.0f + 0.5f);
}

// src over dst (straight alpha): rgb = src·a + dst·(1 − a); alpha = a + da·(1 − a).
inline __attribute__((always_inline)) uint32_t BlendOver(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    const uint32_t ia = 255 - a;
    const uint32_t r = Div255((src & 0xFF) * a + (dst & 0xFF) * ia);
    const uint32_t g = Div255(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * ia);
    const uint32_t b = Div255(((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * ia);
    const uint32_t da = dst >> 24;
    const uint32_t outA = a + Div255(da * ia);
    return r | (g << 8) | (b << 16) | (outA << 24);
}

// Channel-wise product of a texel and a tint given as 0 … 256 factors.
inline __attribute__((always_inline)) uint32_t Modulate(uint32_t p, const uint32_t t[4]) {
    const uint32_t r = ((p & 0xFF) * t[0]) >> 8;
    const uint32_t g = (((p >> 8) & 0xFF) * t[1]) >> 8;
    const uint32_t b = (((p >> 16) & 0xFF) * t[2]) >> 8;
    const uint32_t a = ((p >> 24) * t[3]) >> 8;
    return r | (g << 8) | (b << 16) | (a << 24);
}

// BlendOver without branches, two channels per 32-bit lane, so that rows of
// partly covered texels (glyph edges) vectorize; the same result as
// BlendOver for every input (a = 0 keeps dst, a = 255 gives src).
inline __attribute__((always_inline)) uint32_t BlendOverPacked(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24, ia = 255 - a;
    auto div255 = [](uint32_t x) { return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu; };
    const uint32_t rb = div255((src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia);
    // Green with alpha; the source's alpha lane counts as 255 so that alpha
    // comes out as a + da·(1 − a).
    const uint32_t ga = div255((((src >> 8) & 0xFFu) | 0x00FF0000u) * a + ((dst >> 8) & 0x00FF00FFu) * ia);
    return rb | (ga << 8);
}

// Linear blend of two packed texels, f in 0 … 256.
inline __attribute__((always_inline)) uint32_t LerpPacked(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t nf = 256 - f;
    const uint32_t rb = (((a & 0x00FF00FFu) * nf + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const uint32_t ga = (((a >> 8) & 0x00FF00FFu) * nf + ((b >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    return rb | ga;
}

inline __attribute__((always_inline)) int WrapIndex(int i, int n, bool repeat) {
    if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;
    if (!repeat) return i < 0 ? 0 : n - 1;
    int m = i % n;
    return m < 0 ? m + n : m;
}

struct Sampler {
    const uint32_t* texels = nullptr;
    int w = 0, h = 0;
    bool repeat = true;
    bool bilinear = true;

    explicit Sampler(const Texture* t) {
        if (!t) return;
        texels = t->texels();
        w = t->width();
        h = t->height();
        repeat = t->wrapMode() == TextureWrapMode::Repeat;
        bilinear = t->filterMode() == FilterMode::Bilinear;
        if (w <= 0 || h <= 0) texels = nullptr;
    }
    bool valid() const { return texels != nullptr; }

    uint32_t Sample(float u, float v) const {
        if (!bilinear) {
            const float fx = std::floor(u * static_cast<float>(w));
            const float fy = std::floor(v * static_cast<float>(h));
            const int x = WrapIndex(ClampToInt(fx), w, repeat);
            const int y = WrapIndex(ClampToInt(fy), h, repeat);
            return texels[static_cast<size_t>(y) * w + x];
        }
        const float fx = u * static_cast<float>(w) - 0.5f;
        const float fy = v * static_cast<float>(h) - 0.5f;
        const float flx = std::floor(fx), fly = std::floor(fy);
        const int x0i = ClampToInt(flx), y0i = ClampToInt(fly);
        const uint32_t tx = static_cast<uint32_t>((fx - flx) * 256.0f);
        const uint32_t ty = static_cast<uint32_t>((fy - fly) * 256.0f);
        const int x0 = WrapIndex(x0i, w, repeat), x1 = WrapIndex(x0i + 1, w, repeat);
        const int y0 = WrapIndex(y0i, h, repeat), y1 = WrapIndex(y0i + 1, h, repeat);
        const uint32_t* r0 = texels + static_cast<size_t>(y0) * w;
        const uint32_t* r1 = texels + static_cast<size_t>(y1) * w;
        return LerpPacked(LerpPacked(r0[x0], r0[x1], tx), LerpPacked(r1[x0], r1[x1], tx), ty);
    }

    static int ClampToInt(float f) {
        if (!(f > -1e9f)) return -1000000000;
        if (f > 1e9f) return 1000000000;
        return static_cast<int>(f);
    }
};

// Clip-space planes: near (z >= −w), far (z <= w) and the guard band.
inline float PlaneDistance(const Vector4& c, int plane) {
    switch (plane) {
        case 0: return c.z + c.w;
        case 1: return c.w - c.z;
        case 2: return kGuardBand * c.w - c.x;
        case 3: return kGuardBand * c.w + c.x;
        case 4: return kGuardBand * c.w - c.y;
        default: return kGuardBand * c.w + c.y;
    }
}
constexpr int kPlanes = 6;

inline int OutCode(const Vector4& c) {
    int code = 0;
    for (int p = 0; p < kPlanes; ++p) {
        if (!(PlaneDistance(c, p) >= 0.0f)) code |= 1 << p;
    }
    return code;
}

inline ClipVertex LerpVertex(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex r;
    r.clip = Vector4::LerpUnclamped(a.clip, b.clip, t);
    r.color = Color::LerpUnclamped(a.color, b.color, t);
    r.uv = Vector2::LerpUnclamped(a.uv, b.uv, t);
    return r;
}

inline bool SameColor(const Color& a, const Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// out = lerp(a, b, f) for whole rows, byte by byte in 16-bit arithmetic
// (255 × 256 fits), which the compiler turns into vector code.
__attribute__((noinline)) void LerpRows(uint32_t* __restrict out, const uint32_t* __restrict a, const uint32_t* __restrict b,
              int n, uint32_t f) {
    const uint8_t* __restrict pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* __restrict pb = reinterpret_cast<const uint8_t*>(b);
    uint8_t* __restrict po = reinterpret_cast<uint8_t*>(out);
    const uint16_t wb = static_cast<uint16_t>(f), wa = static_cast<uint16_t>(256 - f);
    for (int k = 0; k < 4 * n; ++k) {
        po[k] = static_cast<uint8_t>(static_cast<uint16_t>(pa[k] * wa + pb[k] * wb) >> 8);
    }
}

// Depth of the k-th pixel of a run that starts at z0 and steps by dz,
// clamped to 0 … 1 (the same as std::clamp, NaN included, without branches).
inline __attribute__((always_inline)) float RunDepth(float z0, float dz, int k) {
    const float z = z0 + static_cast<float>(k) * dz;
    return std::min(std::max(z, 0.0f), 1.0f);
}

inline bool Near(float a, float b, float tolerance) { return std::abs(a - b) <= tolerance; }

}  // namespace

Rasterizer::Rasterizer(RenderTexture& target)
    : m_color(target.colorBuffer()),
      m_depth(target.depthBuffer()),
      m_width(target.colorBuffer() ? target.width() : 0),
      m_height(target.colorBuffer() ? target.height() : 0) {
    SetClipRect(std::nullopt);
}

void Rasterizer::SetClipRect(const std::optional<Rect>& pixels) {
    m_clipX0 = 0;
    m_clipY0 = 0;
    m_clipX1 = m_width;
    m_clipY1 = m_height;
    if (!pixels) return;
    // A pixel is inside when its centre is: [x, x + w) holds centres i + 0.5.
    auto firstCentre = [](float edge) {
        const float v = std::ceil(edge - 0.5f);
        return v < -1e9f ? -1000000000 : (v > 1e9f ? 1000000000 : static_cast<int>(v));
    };
    m_clipX0 = std::max(m_clipX0, firstCentre(pixels->xMin()));
    m_clipY0 = std::max(m_clipY0, firstCentre(pixels->yMin()));
    m_clipX1 = std::min(m_clipX1, firstCentre(pixels->xMax()));
    m_clipY1 = std::min(m_clipY1, firstCentre(pixels->yMax()));
    if (m_clipX1 < m_clipX0) m_clipX1 = m_clipX0;
    if (m_clipY1 < m_clipY0) m_clipY1 = m_clipY0;
}

void Rasterizer::ClearColor(const Color32& color) {
    if (!m_color) return;
    std::fill_n(m_color, static_cast<size_t>(m_width) * m_height, PackColor32(color));
}

void Rasterizer::ClearDepth() {
    if (!m_depth) return;
    std::fill_n(m_depth, static_cast<size_t>(m_width) * m_height, 1.0f);
}

ScreenVertex Rasterizer::ToScreen(const ClipVertex& v) const {
    ScreenVertex s;
    const float invW = v.clip.w != 0.0f ? 1.0f / v.clip.w : 0.0f;
    s.x = (v.clip.x * invW * 0.5f + 0.5f) * static_cast<float>(m_width);
    s.y = (v.clip.y * invW * 0.5f + 0.5f) * static_cast<float>(m_height);
    s.z = v.clip.z * invW * 0.5f + 0.5f;
    s.invW = invW;
    s.color = v.color;
    s.uv = v.uv;
    return s;
}

void Rasterizer::DrawTriangles(std::span<const ClipVertex> vertices,
                               std::span<const uint32_t> indices, const Shading& shading) {
    if (!m_color) return;
    const size_t n = vertices.size();
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
        if (i0 >= n || i1 >= n || i2 >= n) continue;
        ClipAndRaster(vertices[i0], vertices[i1], vertices[i2], shading);
    }
}

void Rasterizer::DrawScreenTriangles(std::span<const ScreenVertex> vertices,
                                     std::span<const uint32_t> indices, const Shading& shading) {
    if (!m_color) return;
    const size_t n = vertices.size();
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
        if (i0 >= n || i1 >= n || i2 >= n) continue;
        RasterTriangle(vertices[i0], vertices[i1], vertices[i2], shading);
    }
}

void Rasterizer::ClipAndRaster(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                               const Shading& shading) {
    const int ca = OutCode(a.clip), cb = OutCode(b.clip), cc = OutCode(c.clip);
    if ((ca | cb | cc) == 0) {
        RasterTriangle(ToScreen(a), ToScreen(b), ToScreen(c), shading);
        return;
    }
    if ((ca & cb & cc) != 0) return;  // wholly outside one plane

    // Sutherland–Hodgman against each plane the triangle crosses.
    ClipVertex bufA[12], bufB[12];
    ClipVertex* in = bufA;
    ClipVertex* out = bufB;
    int count = 3;
    in[0] = a;
    in[1] = b;
    in[2] = c;
    const int crossing = ca | cb | cc;
    for (int p = 0; p < kPlanes && count >= 3; ++p) {
        if (!(crossing & (1 << p))) continue;
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& cur = in[i];
            const ClipVertex& next = in[(i + 1) % count];
            const float dc = PlaneDistance(cur.clip, p), dn = PlaneDistance(next.clip, p);
            const bool curIn = dc >= 0.0f, nextIn = dn >= 0.0f;
            if (curIn) out[outCount++] = cur;
            if (curIn != nextIn && outCount < 12) {
                out[outCount++] = LerpVertex(cur, next, dc / (dc - dn));
            }
        }
        std::swap(in, out);
        count = outCount;
    }
    if (count < 3) return;
    const ScreenVertex s0 = ToScreen(in[0]);
    ScreenVertex prev = ToScreen(in[1]);
    for (int i = 2; i < count; ++i) {
        const ScreenVertex cur = ToScreen(in[i]);
        RasterTriangle(s0, prev, cur, shading);
        prev = cur;
    }
}

void Rasterizer::RasterTriangle(const ScreenVertex& a, const ScreenVertex& b0,
                                const ScreenVertex& c0, const Shading& shading) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b0.x) ||
        !std::isfinite(b0.y) || !std::isfinite(c0.x) || !std::isfinite(c0.y))
        return;
    constexpr float kMaxCoord = 1 << 24;
    if (std::abs(a.x) > kMaxCoord || std::abs(a.y) > kMaxCoord || std::abs(b0.x) > kMaxCoord ||
        std::abs(b0.y) > kMaxCoord || std::abs(c0.x) > kMaxCoord || std::abs(c0.y) > kMaxCoord)
        return;

    const ScreenVertex* pb = &b0;
    const ScreenVertex* pc = &c0;
    int64_t ax = std::llround(a.x * kSub), ay = std::llround(a.y * kSub);
    int64_t bx = std::llround(pb->x * kSub), by = std::llround(pb->y * kSub);
    int64_t cx = std::llround(pc->x * kSub), cy = std::llround(pc->y * kSub);
    int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0) return;
    // The winding is that of the snapped corners, so a triangle and its
    // neighbours agree on it.
    if (shading.cull == FaceCull::Clockwise && area < 0) return;
    if (shading.cull == FaceCull::CounterClockwise && area > 0) return;
    if (area < 0) {  // drawn from both sides: make it counter-clockwise
        std::swap(pb, pc);
        std::swap(bx, cx);
        std::swap(by, cy);
        area = -area;
    }
    const ScreenVertex& b = *pb;
    const ScreenVertex& c = *pc;

    const int64_t minX = std::min({ax, bx, cx}), maxX = std::max({ax, bx, cx});
    const int64_t minY = std::min({ay, by, cy}), maxY = std::max({ay, by, cy});
    // Pixels whose centres (i + 0.5) may lie inside.
    int x0 = static_cast<int>(std::max<int64_t>(m_clipX0, (minX - kSub / 2 + kSub - 1) >> kSubBits));
    int x1 = static_cast<int>(std::min<int64_t>(m_clipX1 - 1, (maxX - kSub / 2) >> kSubBits));
    int y0 = static_cast<int>(std::max<int64_t>(m_clipY0, (minY - kSub / 2 + kSub - 1) >> kSubBits));
    int y1 = static_cast<int>(std::min<int64_t>(m_clipY1 - 1, (maxY - kSub / 2) >> kSubBits));
    if (x0 > x1 || y0 > y1) return;

    // Edge functions E(p) = (Q − P) × (p − P), positive on the inside of a
    // counter-clockwise triangle. Centres exactly on a left or bottom edge
    // (edge running down, or running right along the bottom) are inside.
    struct Edge {
        int64_t stepX, stepY, value, bias;
    };
    auto makeEdge = [&](int64_t px, int64_t py, int64_t qx, int64_t qy) {
        const int64_t dx = qx - px, dy = qy - py;
        const int64_t sx = (static_cast<int64_t>(x0) << kSubBits) + kSub / 2;
        const int64_t sy = (static_cast<int64_t>(y0) << kSubBits) + kSub / 2;
        Edge e;
        e.stepX = -dy * kSub;
        e.stepY = dx * kSub;
        e.value = dx * (sy - py) - dy * (sx - px);
        const bool inclusive = dy < 0 || (dy == 0 && dx > 0);
        e.bias = inclusive ? 0 : -1;
        return e;
    };
    Edge e0 = makeEdge(bx, by, cx, cy);  // weight of a
    Edge e1 = makeEdge(cx, cy, ax, ay);  // weight of b
    Edge e2 = makeEdge(ax, ay, bx, by);  // weight of c

    const float invArea = 1.0f / static_cast<float>(area);
    const bool perspective = !(Near(a.invW, b.invW, 1e-6f * std::abs(a.invW)) &&
                               Near(a.invW, c.invW, 1e-6f * std::abs(a.invW)));
    const bool flatColor = SameColor(a.color, b.color) && SameColor(a.color, c.color);
    const Sampler sampler(shading.texture);
    const bool textured = sampler.valid();
    const bool emissive = shading.emission.r > 0 || shading.emission.g > 0 || shading.emission.b > 0;
    const bool depthTest = shading.depthTest && m_depth;
    const bool depthWrite = shading.depthWrite && m_depth;

    // Attributes divided by w for perspective-correct interpolation.
    const float wa = perspective ? a.invW : 1.0f, wb = perspective ? b.invW : 1.0f,
                wc = perspective ? c.invW : 1.0f;
    struct Attr {
        float v[6];
    };
    auto attrs = [](const ScreenVertex& s, float w) {
        return Attr{{s.color.r * w, s.color.g * w, s.color.b * w, s.color.a * w, s.uv.x * w,
                     s.uv.y * w}};
    };
    const Attr A = attrs(a, wa), B = attrs(b, wb), C = attrs(c, wc);
    // One colour over the whole triangle (no texture, the same colour at
    // every corner): the colour is worked out once and rows are filled as
    // runs, with only depth interpolated.
    const bool constant = flatColor && !textured;
    uint32_t constantColor = 0;
    if (constant) {
        const float em[3] = {emissive ? shading.emission.r : 0.0f, emissive ? shading.emission.g : 0.0f,
                             emissive ? shading.emission.b : 0.0f};
        constantColor = static_cast<uint32_t>(ToByte(a.color.r + em[0])) |
                        (static_cast<uint32_t>(ToByte(a.color.g + em[1])) << 8) |
                        (static_cast<uint32_t>(ToByte(a.color.b + em[2])) << 16) |
                        (static_cast<uint32_t>(ToByte(a.color.a)) << 24);
    }

    // The run of pixels of a row inside one edge (E + k · stepX >= −bias at
    // the k-th pixel from x0), followed from row to row without dividing:
    // each edge keeps floor(N / s) and its remainder for an N that moves by
    // stepY per row. Left edges (stepX > 0) bound the first pixel, k >=
    // ceil(−(E + bias) / stepX); right edges (stepX < 0) the last, k <=
    // floor((E + bias) / −stepX); level edges let a row through or not.
    struct EdgeWalk {
        int kind;          // 0 level, 1 left, 2 right
        int64_t q, r, s;   // floor(N / s) and N − q · s, 0 <= r < s
        int64_t tq, tr;    // the same for the step of N per row
        int64_t v, stepY;  // level edges: E + bias, and its step
    };
    auto floorDiv = [](int64_t n, int64_t d, int64_t& q, int64_t& r) {
        q = n / d;
        r = n - q * d;
        if (r < 0) {
            r += d;
            --q;
        }
    };
    auto makeWalk = [&](const Edge& e) {
        EdgeWalk w{};
        const int64_t v = e.value + e.bias;
        if (e.stepX == 0) {
            w.kind = 0;
            w.v = v;
            w.stepY = e.stepY;
        } else if (e.stepX > 0) {
            w.kind = 1;
            w.s = e.stepX;
            floorDiv(-v + w.s - 1, w.s, w.q, w.r);
            floorDiv(-e.stepY, w.s, w.tq, w.tr);
        } else {
            w.kind = 2;
            w.s = -e.stepX;
            floorDiv(v, w.s, w.q, w.r);
            floorDiv(e.stepY, w.s, w.tq, w.tr);
        }
        return w;
    };
    EdgeWalk walks[3] = {makeWalk(e0), makeWalk(e1), makeWalk(e2)};
    auto nextRow = [](EdgeWalk& w) __attribute__((always_inline)) {
        if (w.kind == 0) {
            w.v += w.stepY;
            return;
        }
        w.q += w.tq;
        w.r += w.tr;
        if (w.r >= w.s) {
            w.r -= w.s;
            ++w.q;
        }
    };
    // The row's run as offsets from x0: [lo, hi], empty when lo > hi.
    auto rowRun = [&](int64_t& lo, int64_t& hi) __attribute__((always_inline)) {
        lo = 0;
        hi = x1 - x0;
        for (const EdgeWalk& w : walks) {
            if (w.kind == 0) {
                if (w.v < 0) hi = -1;
            } else if (w.kind == 1) {
                lo = std::max(lo, w.q);
            } else {
                hi = std::min(hi, w.q);
            }
        }
    };

    // Every interpolated value is a plane over the pixels: its value at the
    // first pixel centre of the box and its steps per column and per row.
    // Slot 0 is depth, 1 is 1/w (or 1), 2 … 7 the colour and UV over w.
    const float l1x = static_cast<float>(e1.stepX) * invArea, l1y = static_cast<float>(e1.stepY) * invArea;
    const float l2x = static_cast<float>(e2.stepX) * invArea, l2y = static_cast<float>(e2.stepY) * invArea;
    const float l10 = static_cast<float>(e1.value) * invArea, l20 = static_cast<float>(e2.value) * invArea;
    constexpr int kSlots = 8;
    float base[kSlots], dx[kSlots], dy[kSlots];
    auto plane = [&](int slot, float va, float vb, float vc) {
        const float d1 = vb - va, d2 = vc - va;
        base[slot] = va + l10 * d1 + l20 * d2;
        dx[slot] = l1x * d1 + l2x * d2;
        dy[slot] = l1y * d1 + l2y * d2;
    };
    plane(0, a.z, b.z, c.z);
    plane(1, wa, wb, wc);
    for (int k = 0; k < 6; ++k) plane(2 + k, A.v[k], B.v[k], C.v[k]);
    const int slots = constant ? 1 : (textured ? kSlots : 6);

    // Textured in one colour: each channel of a pixel depends only on the
    // same channel of its texel, so for triangles of more than a few hundred
    // pixels the 4 × 256 results are worked out once, by the same operations
    // as below, and looked up per pixel.
    const bool texelTable = textured && flatColor && area >= (int64_t{512} << (2 * kSubBits + 1));
    uint8_t table[4][256];
    if (texelTable) {
        constexpr float k = 1.0f / 255.0f;
        const float base4[4] = {a.color.r, a.color.g, a.color.b, a.color.a};
        const float add[4] = {emissive ? shading.emission.r : 0.0f, emissive ? shading.emission.g : 0.0f,
                              emissive ? shading.emission.b : 0.0f, 0.0f};
        for (int ch = 0; ch < 4; ++ch) {
            for (int t = 0; t < 256; ++t) {
                float v = base4[ch];
                v *= static_cast<float>(t) * k;
                if (emissive && ch < 3) v += add[ch];
                table[ch][t] = ToByte(v);
            }
        }
    }

    for (int y = y0; y <= y1; ++y) {
        int64_t lo, hi;
        rowRun(lo, hi);
        for (EdgeWalk& w : walks) nextRow(w);
        if (lo > hi) continue;
        const int xs = x0 + static_cast<int>(lo), xe = x0 + static_cast<int>(hi);
        const size_t row = static_cast<size_t>(y) * m_width;
        // Rows ahead are asked for early: a triangle's rows are a target row
        // apart in memory, one or two cache lines each.
        if (y + kPrefetchRows <= y1) {
            const size_t ahead = row + static_cast<size_t>(kPrefetchRows) * m_width;
            __builtin_prefetch(m_color + ahead + xs, 1);
            __builtin_prefetch(m_color + ahead + xe, 1);
            if (m_depth) {
                __builtin_prefetch(m_depth + ahead + xs, 1);
                __builtin_prefetch(m_depth + ahead + xe, 1);
            }
        }
        float val[kSlots];
        const float fy = static_cast<float>(y - y0), fx = static_cast<float>(xs - x0);
        for (int k = 0; k < slots; ++k) val[k] = base[k] + fy * dy[k] + fx * dx[k];
        // Depth at the k-th pixel of the run is zRow + k · dz (not summed
        // pixel by pixel), in every path, so that the same triangle gets the
        // same depths however it is shaded.
        const float zRow = val[0], dz = dx[0];
        if (constant) {
            FillRun(row + xs, xe - xs + 1, zRow, dz, constantColor, depthTest, depthWrite);
            continue;
        }
        for (int x = xs; x <= xe; ++x) {
            const size_t idx = row + x;
            const float z = RunDepth(zRow, dz, x - xs);
            if (!(depthTest && z > m_depth[idx])) {
                const float iw = perspective ? 1.0f / val[1] : 1.0f;
                if (texelTable) {
                    const uint32_t t = sampler.Sample(val[6] * iw, val[7] * iw);
                    const uint32_t out = static_cast<uint32_t>(table[0][t & 0xFF]) |
                                         (static_cast<uint32_t>(table[1][(t >> 8) & 0xFF]) << 8) |
                                         (static_cast<uint32_t>(table[2][(t >> 16) & 0xFF]) << 16) |
                                         (static_cast<uint32_t>(table[3][t >> 24]) << 24);
                    const uint32_t alpha = out >> 24;
                    // Alpha 0 blends to what is there.
                    if (alpha == 255) {
                        m_color[idx] = out;
                    } else if (alpha != 0) {
                        m_color[idx] = BlendOver(out, m_color[idx]);
                    }
                    if (depthWrite) m_depth[idx] = z;
                    for (int k = 0; k < slots; ++k) val[k] += dx[k];
                    continue;
                }
                float col[4];
                if (flatColor) {
                    col[0] = a.color.r;
                    col[1] = a.color.g;
                    col[2] = a.color.b;
                    col[3] = a.color.a;
                } else {
                    for (int k = 0; k < 4; ++k) col[k] = val[2 + k] * iw;
                }
                if (textured) {
                    const uint32_t t = sampler.Sample(val[6] * iw, val[7] * iw);
                    constexpr float k = 1.0f / 255.0f;
                    col[0] *= static_cast<float>(t & 0xFF) * k;
                    col[1] *= static_cast<float>((t >> 8) & 0xFF) * k;
                    col[2] *= static_cast<float>((t >> 16) & 0xFF) * k;
                    col[3] *= static_cast<float>(t >> 24) * k;
                }
                if (emissive) {
                    col[0] += shading.emission.r;
                    col[1] += shading.emission.g;
                    col[2] += shading.emission.b;
                }
                const uint32_t out = static_cast<uint32_t>(ToByte(col[0])) |
                                     (static_cast<uint32_t>(ToByte(col[1])) << 8) |
                                     (static_cast<uint32_t>(ToByte(col[2])) << 16) |
                                     (static_cast<uint32_t>(ToByte(col[3])) << 24);
                if ((out >> 24) == 255) {
                    m_color[idx] = out;
                } else {
                    m_color[idx] = BlendOver(out, m_color[idx]);
                }
                if (depthWrite) m_depth[idx] = z;
            }
            for (int k = 0; k < slots; ++k) val[k] += dx[k];
        }
    }
}

void Rasterizer::DrawQuad(std::span<const ClipVertex, 4> corners, const Shading& shading) {
    if (!m_color) return;
    if ((OutCode(corners[0].clip) | OutCode(corners[1].clip) | OutCode(corners[2].clip) |
         OutCode(corners[3].clip)) == 0) {
        ScreenVertex s[4] = {ToScreen(corners[0]), ToScreen(corners[1]), ToScreen(corners[2]),
                             ToScreen(corners[3])};
        if (TryRectFastPath(s, shading)) return;
        RasterTriangle(s[0], s[1], s[2], shading);
        RasterTriangle(s[0], s[2], s[3], shading);
        return;
    }
    ClipAndRaster(corners[0], corners[1], corners[2], shading);
    ClipAndRaster(corners[0], corners[2], corners[3], shading);
}

void Rasterizer::DrawScreenQuad(std::span<const ScreenVertex, 4> corners, const Shading& shading) {
    if (!m_color) return;
    if (TryRectFastPath(corners, shading)) return;
    RasterTriangle(corners[0], corners[1], corners[2], shading);
    RasterTriangle(corners[0], corners[2], corners[3], shading);
}

// An upright rectangle of one depth whose u runs with x and v with y: drawn
// row by row without edge functions or per-pixel divides.
bool Rasterizer::TryRectFastPath(std::span<const ScreenVertex, 4> q, const Shading& shading) {
    constexpr float kPos = 1e-3f;
    // Corners: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right (either
    // side may be mirrored, which only swaps the roles of the edges).
    if (!Near(q[0].x, q[1].x, kPos) || !Near(q[2].x, q[3].x, kPos) || !Near(q[0].y, q[3].y, kPos) ||
        !Near(q[1].y, q[2].y, kPos))
        return false;
    if (!Near(q[0].z, q[1].z, 1e-6f) || !Near(q[0].z, q[2].z, 1e-6f) || !Near(q[0].z, q[3].z, 1e-6f))
        return false;
    const float w = q[0].invW;
    for (int i = 1; i < 4; ++i) {
        if (!Near(q[i].invW, w, 1e-6f * std::abs(w))) return false;
    }
    if (!SameColor(q[0].color, q[1].color) || !SameColor(q[0].color, q[2].color) ||
        !SameColor(q[0].color, q[3].color))
        return false;
    if (q[0].uv.x != q[1].uv.x || q[3].uv.x != q[2].uv.x || q[0].uv.y != q[3].uv.y ||
        q[1].uv.y != q[2].uv.y)
        return false;
    if (shading.emission.r > 0 || shading.emission.g > 0 || shading.emission.b > 0) return false;

    float xl = q[0].x, xr = q[3].x, ul = q[0].uv.x, ur = q[3].uv.x;
    if (xl > xr) {
        std::swap(xl, xr);
        std::swap(ul, ur);
    }
    float yb = q[0].y, yt = q[1].y, vb = q[0].uv.y, vt = q[1].uv.y;
    if (yb > yt) {
        std::swap(yb, yt);
        std::swap(vb, vt);
    }
    if (!(xr - xl > 0.0f) || !(yt - yb > 0.0f)) return true;  // nothing covered

    auto firstCentre = [](float edge) {
        const float v = std::ceil(edge - 0.5f);
        return v < -1e9f ? -1000000000 : (v > 1e9f ? 1000000000 : static_cast<int>(v));
    };
    const int i0 = std::max(m_clipX0, firstCentre(xl)), i1 = std::min(m_clipX1, firstCentre(xr));
    const int j0 = std::max(m_clipY0, firstCentre(yb)), j1 = std::min(m_clipY1, firstCentre(yt));
    if (i0 >= i1 || j0 >= j1) return true;

    const float z = std::clamp(q[0].z, 0.0f, 1.0f);
    const bool depthTest = shading.depthTest && m_depth;
    const bool depthWrite = shading.depthWrite && m_depth;
    const Color& tint = q[0].color;
    const float dudx = (ur - ul) / (xr - xl), dvdy = (vt - vb) / (yt - yb);

    auto store = [&](size_t idx, uint32_t src) __attribute__((always_inline)) {
        if (depthTest && z > m_depth[idx]) return;
        const uint32_t a = src >> 24;
        if (a == 255) {
            m_color[idx] = src;
        } else if (a != 0) {
            m_color[idx] = BlendOver(src, m_color[idx]);
        } else {
            return;
        }
        if (depthWrite) m_depth[idx] = z;
    };

    const Sampler sampler(shading.texture);
    if (!sampler.valid()) {
        const uint32_t color = PackColor32(
            Color32(ToByte(tint.r), ToByte(tint.g), ToByte(tint.b), ToByte(tint.a)));
        if ((color >> 24) == 0 && !depthWrite) return true;
        for (int j = j0; j < j1; ++j) {
            const size_t row = static_cast<size_t>(j) * m_width;
            if ((color >> 24) == 255 && !depthTest && !depthWrite) {
                std::fill(m_color + row + i0, m_color + row + i1, color);
                continue;
            }
            for (int i = i0; i < i1; ++i) store(row + i, color);
        }
        return true;
    }

    const bool white = tint.r >= 1.0f && tint.g >= 1.0f && tint.b >= 1.0f && tint.a >= 1.0f;
    const uint32_t tintFactor[4] = {
        static_cast<uint32_t>(ToByte(tint.r)) + (ToByte(tint.r) >> 7),
        static_cast<uint32_t>(ToByte(tint.g)) + (ToByte(tint.g) >> 7),
        static_cast<uint32_t>(ToByte(tint.b)) + (ToByte(tint.b) >> 7),
        static_cast<uint32_t>(ToByte(tint.a)) + (ToByte(tint.a) >> 7)};
    const int tw = sampler.w, th = sampler.h;
    // Texel coordinates of the first pixel centre, and their steps.
    const double texX0 = (ul + (i0 + 0.5 - xl) * dudx) * tw;
    const double texStepX = static_cast<double>(dudx) * tw;
    const double texStepY = static_cast<double>(dvdy) * th;

    // Rows are produced into a buffer (copied, or resampled and tinted), then
    // written with depth test and blending in one pass.
    const int n = i1 - i0;
    m_row.resize(static_cast<size_t>(n));
    uint32_t* out = m_row.data();
    auto tintRow = [&](uint32_t* px) __attribute__((always_inline)) {
        if (!white)
            for (int k = 0; k < n; ++k) px[k] = Modulate(px[k], tintFactor);
    };

    // One texel per pixel, on texel centres and inside the texture: a copy.
    const double startX = texX0 - 0.5;
    const double startY = (vb + (j0 + 0.5 - yb) * dvdy) * th - 0.5;
    const bool unitX = std::abs(texStepX - 1.0) < 1e-6 && std::abs(startX - std::round(startX)) < 1e-3;
    const bool unitY = std::abs(texStepY - 1.0) < 1e-6 && std::abs(startY - std::round(startY)) < 1e-3;
    const int sx = static_cast<int>(std::lround(startX)), sy = static_cast<int>(std::lround(startY));
    if (unitX && unitY && sx >= 0 && sx + n <= tw && sy >= 0 && sy + (j1 - j0) <= th) {
        for (int j = j0; j < j1; ++j) {
            const uint32_t* src = sampler.texels + static_cast<size_t>(sy + (j - j0)) * tw + sx;
            if (!white) {
                std::memcpy(out, src, static_cast<size_t>(n) * 4);
                tintRow(out);
                src = out;
            }
            WriteRow(static_cast<size_t>(j) * m_width + i0, src, n, z, depthTest, depthWrite);
        }
        return true;
    }

    // Scaled: every row samples the same columns, so the texel columns (and
    // bilinear weights) are worked out once for the rectangle; each source
    // row is resampled across once and kept while consecutive target rows
    // blend between the same two source rows.
    const bool repeat = sampler.repeat;
    m_columns.resize(static_cast<size_t>(n));
    {
        int64_t fx = static_cast<int64_t>(std::llround((sampler.bilinear ? texX0 - 0.5 : texX0) * 65536.0));
        const int64_t step = static_cast<int64_t>(std::llround(texStepX * 65536.0));
        for (int k = 0; k < n; ++k, fx += step) {
            const int xi = static_cast<int>(fx >> 16);
            Column& c = m_columns[static_cast<size_t>(k)];
            c.a = static_cast<uint32_t>(WrapIndex(xi, tw, repeat));
            c.b = static_cast<uint32_t>(WrapIndex(xi + 1, tw, repeat));
            c.f = sampler.bilinear ? static_cast<uint32_t>((fx >> 8) & 0xFF) : 0;
        }
    }
    const Column* cols = m_columns.data();
    auto resampleRow = [&](int sourceRow, uint32_t* dst) {
        const uint32_t* r = sampler.texels + static_cast<size_t>(sourceRow) * tw;
        if (sampler.bilinear) {
            for (int k = 0; k < n; ++k) dst[k] = LerpPacked(r[cols[k].a], r[cols[k].b], cols[k].f);
        } else {
            for (int k = 0; k < n; ++k) dst[k] = r[cols[k].a];
        }
    };
    m_rowA.resize(static_cast<size_t>(n));
    m_rowB.resize(static_cast<size_t>(n));
    uint32_t* lower = m_rowA.data();
    uint32_t* upper = m_rowB.data();
    int lowerRow = -1, upperRow = -1;
    for (int j = j0; j < j1; ++j) {
        const double ty = startY + (j - j0) * texStepY;
        int ya, yb2;
        uint32_t fy = 0;
        if (sampler.bilinear) {
            const double fly = std::floor(ty);
            const int yi = static_cast<int>(std::clamp(fly, -1e9, 1e9));
            fy = static_cast<uint32_t>((ty - fly) * 256.0);
            ya = WrapIndex(yi, th, repeat);
            yb2 = WrapIndex(yi + 1, th, repeat);
        } else {
            ya = yb2 = WrapIndex(static_cast<int>(std::clamp(std::floor(ty + 0.5), -1e9, 1e9)), th, repeat);
        }
        if (ya != lowerRow) {
            if (ya == upperRow) {
                std::swap(lower, upper);
                std::swap(lowerRow, upperRow);
            } else {
                resampleRow(ya, lower);
                lowerRow = ya;
            }
        }
        const uint32_t* src = lower;
        if (fy != 0 && yb2 != ya) {
            if (yb2 != upperRow) {
                resampleRow(yb2, upper);
                upperRow = yb2;
            }
            LerpRows(out, lower, upper, n, fy);
            src = out;
        }
        if (!white) {
            if (src != out) std::memcpy(out, src, static_cast<size_t>(n) * 4);
            tintRow(out);
            src = out;
        }
        WriteRow(static_cast<size_t>(j) * m_width + i0, src, n, z, depthTest, depthWrite);
    }
    return true;
}

// One run of pixels of one colour whose depth is z0 + k · dz at the k-th
// pixel (clamped to 0 … 1). Opaque runs with depth test take four pixels at
// a time; others blend pixel by pixel. A pixel
// that passes is written (blended unless opaque) and takes the depth, even
// when the colour is fully transparent.
__attribute__((always_inline)) inline void Rasterizer::FillRun(size_t start, int n, float z0, float dz,
                                                              uint32_t src, bool depthTest, bool depthWrite) {
    uint32_t* __restrict color = m_color + start;
    float* __restrict depth = m_depth ? m_depth + start : nullptr;
    const bool opaque = (src >> 24) == 255;
    if (depthTest && depth) {
        if (opaque) {
            // A pixel passes unless z > d; its depth becomes std::min(z, d)
            // (z when it passes, else d).
            int k = 0;
#if defined(__SSE2__)
            // Four pixels at a time, the same operations in the same order
            // as the scalar loop below (min/max keep its NaN behaviour).
            const __m128 vz0 = _mm_set1_ps(z0), vdz = _mm_set1_ps(dz);
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            const __m128i vsrc = _mm_set1_epi32(static_cast<int>(src));
            __m128i vk = _mm_setr_epi32(0, 1, 2, 3);
            const __m128i four = _mm_set1_epi32(4);
            for (; k + 4 <= n; k += 4) {
                __m128 z = _mm_add_ps(vz0, _mm_mul_ps(_mm_cvtepi32_ps(vk), vdz));
                z = _mm_min_ps(one, _mm_max_ps(zero, z));
                const __m128 d = _mm_loadu_ps(depth + k);
                const __m128i pass = _mm_castps_si128(_mm_cmpngt_ps(z, d));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color + k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(color + k),
                                 _mm_or_si128(_mm_and_si128(pass, vsrc), _mm_andnot_si128(pass, c)));
                if (depthWrite) _mm_storeu_ps(depth + k, _mm_min_ps(d, z));
                vk = _mm_add_epi32(vk, four);
            }
#endif
            for (; k < n; ++k) {
                const float z = RunDepth(z0, dz, k);
                const float d = depth[k];
                if (!(z > d)) color[k] = src;
                if (depthWrite) depth[k] = std::min(z, d);
            }
        } else {
            for (int k = 0; k < n; ++k) {
                const float z = RunDepth(z0, dz, k);
                if (z > depth[k]) continue;
                color[k] = BlendOver(src, color[k]);
                if (depthWrite) depth[k] = z;
            }
        }
        return;
    }
    if (opaque) {
        std::fill_n(color, n, src);
    } else {
        for (int k = 0; k < n; ++k) color[k] = BlendOver(src, color[k]);
    }
    if (depthWrite && depth) {
        for (int k = 0; k < n; ++k) depth[k] = RunDepth(z0, dz, k);
    }
}

// Writes one run of pixels at one depth. Opaque runs take branch-free
// loops the compiler can vectorize; others blend pixel by pixel.
void Rasterizer::WriteRow(size_t start, const uint32_t* __restrict src, int n, float z,
                          bool depthTest, bool depthWrite) {
    uint32_t* __restrict color = m_color + start;
    float* __restrict depth = m_depth ? m_depth + start : nullptr;
    uint32_t all = 0xFFFFFFFFu;
    for (int k = 0; k < n; ++k) all &= src[k];
    const bool opaque = (all >> 24) == 255;
    if (!depthTest || !depth) {
        if (opaque) {
            std::memcpy(color, src, static_cast<size_t>(n) * 4);
        } else {
            for (int k = 0; k < n; ++k) color[k] = BlendOverPacked(src[k], color[k]);
        }
        if (depthWrite && depth) {
            for (int k = 0; k < n; ++k) {
                if ((src[k] >> 24) != 0) depth[k] = z;
            }
        }
        return;
    }
    if (opaque) {
        for (int k = 0; k < n; ++k) color[k] = z <= depth[k] ? src[k] : color[k];
        if (depthWrite)
            for (int k = 0; k < n; ++k) depth[k] = z <= depth[k] ? z : depth[k];
        return;
    }
    if (!depthWrite) {
        for (int k = 0; k < n; ++k) {
            const uint32_t blended = BlendOverPacked(src[k], color[k]);
            color[k] = z <= depth[k] ? blended : color[k];
        }
        return;
    }
    for (int k = 0; k < n; ++k) {
        if (z > depth[k] || (src[k] >> 24) == 0) continue;
        color[k] = BlendOver(src[k], color[k]);
        depth[k] = z;
    }
}

void Rasterizer::Plot(int x, int y, float z, const Color& color, const Shading& shading) {
    if (x < m_clipX0 || y < m_clipY0 || x >= m_clipX1 || y >= m_clipY1) return;
    const size_t idx = static_cast<size_t>(y) * m_width + x;
    z = std::clamp(z, 0.0f, 1.0f);
    if (shading.depthTest && m_depth && z > m_depth[idx]) return;
    const uint32_t src = PackColor32(Color32(ToByte(color.r + shading.emission.r),
                                             ToByte(color.g + shading.emission.g),
                                             ToByte(color.b + shading.emission.b), ToByte(color.a)));
    m_color[idx] = BlendOver(src, m_color[idx]);
    if (shading.depthWrite && m_depth) m_depth[idx] = z;
}

void Rasterizer::DrawLines(std::span<const ClipVertex> vertices, std::span<const uint32_t> indices,
                           bool strip, const Shading& shading) {
    if (!m_color) return;
    const Sampler sampler(shading.texture);
    auto shade = [&](const ClipVertex& v) {
        Color c = v.color;
        if (sampler.valid()) c = c * Color(UnpackColor32(sampler.Sample(v.uv.x, v.uv.y)));
        return c;
    };
    auto segment = [&](const ClipVertex& a0, const ClipVertex& b0) {
        // Clip the segment against the near and far planes.
        float t0 = 0.0f, t1 = 1.0f;
        for (int p = 0; p < 2; ++p) {
            const float da = PlaneDistance(a0.clip, p), db = PlaneDistance(b0.clip, p);
            if (da < 0 && db < 0) return;
            if (da < 0) t0 = std::max(t0, da / (da - db));
            if (db < 0) t1 = std::min(t1, da / (da - db));
        }
        if (t0 > t1) return;
        const ScreenVertex a = ToScreen(LerpVertex(a0, b0, t0));
        const ScreenVertex b = ToScreen(LerpVertex(a0, b0, t1));
        if (!std::isfinite(a.x + a.y + b.x + b.y)) return;
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::max(std::abs(dx), std::abs(dy));
        const int steps = static_cast<int>(std::min(len, 1e5f));
        ClipVertex ca, cb;
        ca.color = a.color;
        ca.uv = a.uv;
        cb.color = b.color;
        cb.uv = b.uv;
        for (int s = 0; s <= steps; ++s) {
            const float t = steps > 0 ? static_cast<float>(s) / steps : 0.0f;
            const ClipVertex v = LerpVertex(ca, cb, t);
            Plot(static_cast<int>(std::floor(a.x + dx * t)), static_cast<int>(std::floor(a.y + dy * t)),
                 a.z + (b.z - a.z) * t, shade(v), shading);
        }
    };
    const size_t n = vertices.size();
    if (strip) {
        for (size_t i = 0; i + 1 < indices.size(); ++i) {
            if (indices[i] < n && indices[i + 1] < n) segment(vertices[indices[i]], vertices[indices[i + 1]]);
        }
    } else {
        for (size_t i = 0; i + 1 < indices.size(); i += 2) {
            if (indices[i] < n && indices[i + 1] < n) segment(vertices[indices[i]], vertices[indices[i + 1]]);
        }
    }
}

void Rasterizer::DrawPoints(std::span<const ClipVertex> vertices, std::span<const uint32_t> indices,
                            float sizePixels, const Shading& shading) {
    if (!m_color) return;
    const Sampler sampler(shading.texture);
    const int size = std::max(1, static_cast<int>(std::lround(sizePixels)));
    const float half = static_cast<float>(size) * 0.5f;
    for (uint32_t index : indices) {
        if (index >= vertices.size()) continue;
        const ClipVertex& v = vertices[index];
        if (PlaneDistance(v.clip, 0) < 0 || PlaneDistance(v.clip, 1) < 0 || !(v.clip.w > 0)) continue;
        const ScreenVertex s = ToScreen(v);
        if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
        Color c = v.color;
        if (sampler.valid()) c = c * Color(UnpackColor32(sampler.Sample(v.uv.x, v.uv.y)));
        const int x0 = static_cast<int>(std::floor(s.x - half + 0.5f));
        const int y0 = static_cast<int>(std::floor(s.y - half + 0.5f));
        for (int y = y0; y < y0 + size; ++y) {
            for (int x = x0; x < x0 + size; ++x) Plot(x, y, s.z, c, shading);
        }
    }
}

}  // namespace engine
