#pragma once
// Rasterizer: the software drawing core that cameras render with.
//
// Drawing contract of a camera render (see render_context.h for the full
// text): clear; opaque renderers (queue <= 2500) nearest first with depth
// test and write; render passes record their quads; the transparent stage
// (queue > 2500 renderers and pass DrawQuads) by queue, then farthest
// first, depth test without depth write; then pass DrawScreenQuads in order
// over everything. Canvases are drawn by the UI library's pass at their
// plane distance (farther first).
//
// This class draws into one RenderTexture: triangles with depth test,
// perspective-correct colours and texture coordinates, bilinear or nearest
// sampling, alpha blending; one-pixel lines; square points; and a fast path
// for screen-aligned textured rectangles (what canvas images mostly are).
//
// Coordinates: clip space as produced by Matrix4x4::Perspective/Ortho (x, y,
// z in −w … w after the OpenGL convention); pixels with the origin at the
// bottom-left, pixel (i, j) covering [i, i + 1) × [j, j + 1), its centre at
// (i + 0.5, j + 0.5). A pixel is covered when its centre is inside a
// triangle; centres exactly on an edge belong to the triangle on its left or
// bottom side, so triangles sharing an edge never both draw a pixel. Depth
// is 0 at the near plane and 1 at the far plane; a pixel passes when its
// depth is <= the stored one.
//
// Thread rule: one thread at a time per target (the main thread for camera
// rendering).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector4.h"
#include "platform/engine/render/texture.h"

namespace engine {

class RenderTexture;

// A vertex in clip space with its (already tinted) colour and texture
// coordinates.
struct ClipVertex {
    Vector4 clip;
    Color color = Color::white;
    Vector2 uv;
};

// A vertex after projection: pixel position, depth 0 … 1, 1 / w (for
// perspective-correct interpolation; 1 for orthographic views).
struct ScreenVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f, invW = 1.0f;
    Color color = Color::white;
    Vector2 uv;
};

// Which triangles are left out by the way their corners run in pixels (y
// up): none, those running clockwise, or those running counter-clockwise.
enum class FaceCull { None, Clockwise, CounterClockwise };

// How pixels are coloured and merged.
struct Shading {
    const Texture* texture = nullptr;  // null: colour only
    Color emission = Color(0.0f, 0.0f, 0.0f, 0.0f);  // rgb added after the texture
    bool depthTest = true;
    bool depthWrite = true;
    FaceCull cull = FaceCull::None;
};

class Rasterizer {
public:
    // Draws into `target` (which must outlive the rasterizer and have its
    // buffers created).
    explicit Rasterizer(RenderTexture& target);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Limits drawing to a rectangle of pixels (intersected with the target).
    void SetClipRect(const std::optional<Rect>& pixels);

    void ClearColor(const Color32& color);
    void ClearDepth();

    // Indexed triangles (3 indices each) in clip space; clipped against the
    // near and far planes. Indices outside `vertices` skip their triangle.
    void DrawTriangles(std::span<const ClipVertex> vertices, std::span<const uint32_t> indices,
                       const Shading& shading);
    // Triangles already in pixels (no clipping other than the clip rect).
    void DrawScreenTriangles(std::span<const ScreenVertex> vertices,
                             std::span<const uint32_t> indices, const Shading& shading);
    // A quad of four clip-space corners (bottom-left, top-left, top-right,
    // bottom-right); takes the fast path when it lands as an upright
    // rectangle of constant depth.
    void DrawQuad(std::span<const ClipVertex, 4> corners, const Shading& shading);
    // The same for corners already in pixels.
    void DrawScreenQuad(std::span<const ScreenVertex, 4> corners, const Shading& shading);
    // One-pixel lines between index pairs (strip: between consecutive
    // indices), clipped against the near and far planes.
    void DrawLines(std::span<const ClipVertex> vertices, std::span<const uint32_t> indices,
                   bool strip, const Shading& shading);
    // A square of `sizePixels` (at least 1) centred on each indexed vertex in
    // front of the camera.
    void DrawPoints(std::span<const ClipVertex> vertices, std::span<const uint32_t> indices,
                    float sizePixels, const Shading& shading);

    // Projects a clip-space position to pixels (x, y), depth (z) and 1 / w.
    ScreenVertex ToScreen(const ClipVertex& v) const;

private:
    void RasterTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        const Shading& shading);
    void ClipAndRaster(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                       const Shading& shading);
    bool TryRectFastPath(std::span<const ScreenVertex, 4> q, const Shading& shading);
    void Plot(int x, int y, float z, const Color& color, const Shading& shading);
    void FillRun(size_t start, int n, float z0, float dz, uint32_t src, bool depthTest, bool depthWrite);
    void WriteRow(size_t start, const uint32_t* __restrict src, int n, float z, bool depthTest,
                  bool depthWrite);

    // Texel columns of a scaled rectangle (reused between draws).
    struct Column {
        uint32_t a, b, f;
    };
    std::vector<Column> m_columns;
    std::vector<uint32_t> m_row, m_rowA, m_rowB;
    uint32_t* m_color;
    float* m_depth;
    int m_width, m_height;
    int m_clipX0 = 0, m_clipY0 = 0, m_clipX1 = 0, m_clipY1 = 0;  // [x0, x1) × [y0, y1)
};

}  // namespace engine
