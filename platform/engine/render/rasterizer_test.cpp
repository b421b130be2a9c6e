// Pixel tests of camera rendering: where things land, what hides what, how
// wide lines are, how textures and points show.

#include "platform/engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/render_context.h"
#include "platform/engine/render/render_fixture.h"
#include "platform/engine/render/render_system.h"

namespace engine::render_test {
namespace {

const Color32 kBlack(0, 0, 0, 255);
const Color32 kRed(255, 0, 0, 255);
const Color32 kGreen(0, 255, 0, 255);

using RasterizerTest = RenderFixture;

// Removes a pass when the test ends (passes survive engine resets).
struct PassGuard {
    uint64_t id;
    explicit PassGuard(RenderSystem::Pass pass) : id(RenderSystem::AddPass(std::move(pass))) {}
    ~PassGuard() { RenderSystem::RemovePass(id); }
};

// A 2 × 2 quad centred at (3, 0, 10) seen by a 90° camera on 64 × 64 pixels
// spans x 2 … 4 → pixels 38.4 … 44.8 and y −1 … 1 → 28.8 … 35.2; exactly the
// pixels whose centres lie inside are red.
TEST_F(RasterizerTest, QuadLandsOnThePixelsItProjectsTo) {
    Camera* cam = MakeCamera(64, 64);
    MakeQuad("quad", Vector3(3, 0, 10), Vector2(2, 2), Color::red);
    Step();
    int red = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            const bool inside = cx >= 38.4f && cx < 44.8f && cy >= 28.8f && cy < 35.2f;
            ASSERT_TRUE(SamePixel(Pixel(cam, x, y), inside ? kRed : kBlack)) << x << "," << y;
            red += inside;
        }
    }
    EXPECT_EQ(red, 7 * 6);
}

TEST_F(RasterizerTest, OrthographicQuadAndTheCameraPose) {
    Camera* cam = MakeCamera(100, 100);
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(5.0f);  // 10 pixels per metre
    cam->transform()->SetPosition(Vector3(0, 0, -5));
    MakeQuad("quad", Vector3(2, -1, 3), Vector2(2, 4), Color::green);
    Step();
    // x 1 … 3 → pixels 60 … 80, y −3 … 1 → 20 … 60.
    EXPECT_TRUE(SamePixel(Pixel(cam, 60, 20), kGreen));
    EXPECT_TRUE(SamePixel(Pixel(cam, 79, 59), kGreen));
    EXPECT_TRUE(SamePixel(Pixel(cam, 59, 40), kBlack));
    EXPECT_TRUE(SamePixel(Pixel(cam, 80, 40), kBlack));
    EXPECT_TRUE(SamePixel(Pixel(cam, 70, 60), kBlack));
    EXPECT_TRUE(SamePixel(Pixel(cam, 70, 19), kBlack));
}

// Two quads that cross: the tilted one (z = 10 + x / 2) is nearer on the left,
// the flat one (z = 10) on the right, whatever order they are drawn in.
TEST_F(RasterizerTest, DepthTestHidesTheFartherSurfacePerPixel) {
    for (bool tiltedFirst : {true, false}) {
        SCOPED_TRACE(tiltedFirst ? "tilted first" : "flat first");
        Engine::Get().Reset();
        Camera* cam = MakeCamera(64, 64);
        auto makeTilted = [&] {
            auto* go = MakeQuad("tilted", Vector3::zero, Vector2(1, 1), Color::green);
            go->GetComponent<MeshFilter>()->mesh()->SetVertices(
                {{-8, -8, 6}, {-8, 8, 6}, {8, 8, 14}, {8, -8, 14}});
        };
        if (tiltedFirst) makeTilted();
        MakeQuad("flat", Vector3(0, 0, 10), Vector2(16, 16), Color::red);
        if (!tiltedFirst) makeTilted();
        Step();
        for (int y : {10, 32, 50}) {
            EXPECT_TRUE(SamePixel(Pixel(cam, 16, y), kGreen));
            EXPECT_TRUE(SamePixel(Pixel(cam, 48, y), kRed));
        }
    }
}

TEST_F(RasterizerTest, TransparentQueueBlendsAndIsHiddenBehindOpaque) {
    Camera* cam = MakeCamera(64, 64);
    MakeQuad("wall", Vector3(0, 0, 10), Vector2(40, 40), Color::red);
    MakeQuad("glass", Vector3(-2, 0, 5), Vector2(4, 4), Color(0, 0, 1, 0.5f), "Unlit/Transparent");
    MakeQuad("hidden", Vector3(2, 0, 20), Vector2(4, 4), Color(0, 1, 0, 0.5f), "Unlit/Transparent");
    Step();
    // Half blue over red.
    EXPECT_TRUE(SamePixel(Pixel(cam, 20, 32), Color32(127, 0, 128, 255), 1));
    // Behind the wall: nothing shows.
    EXPECT_TRUE(SamePixel(Pixel(cam, 35, 32), kRed));
}

// Shading: vertex colour × "_Color" × texture, plus "_EmissionColor".
TEST_F(RasterizerTest, ColourTextureAndEmissionCombine) {
    Camera* cam = MakeCamera(64, 64);
    auto* go = MakeQuad("quad", Vector3(0, 0, 1), Vector2(4, 4), Color::white);
    auto tex = Texture2D::Create(2, 1);
    tex->SetPixel32(0, 0, Color32(255, 255, 255, 255));
    tex->SetPixel32(1, 0, Color32(0, 0, 0, 255));
    tex->Apply();
    tex->SetFilterMode(FilterMode::Point);
    auto& mat = go->GetComponent<MeshRenderer>()->material();
    mat->SetColor(Color(0.5f, 1, 1, 1));
    mat->SetMainTexture(tex);
    mat->SetColor("_EmissionColor", Color(0, 0, 0.25f, 1));
    auto mesh = go->GetComponent<MeshFilter>()->mesh();
    mesh->SetColors(std::vector<Color>(4, Color(1, 0.5f, 1, 1)));
    Step();
    EXPECT_TRUE(SamePixel(Pixel(cam, 16, 32), Color32(128, 128, 255, 255), 1));
    EXPECT_TRUE(SamePixel(Pixel(cam, 48, 32), Color32(0, 0, 64, 255), 1));
}

// A floor that runs behind the camera is cut at the near plane: rows below
// the far edge's horizon (z = 50 → ndc y = −1/50) are floor, the rest sky.
TEST_F(RasterizerTest, GeometryCrossingTheNearPlaneIsClipped) {
    Camera* cam = MakeCamera(64, 64);
    cam->transform()->SetPosition(Vector3(0, 1, 0));
    auto* floor = MakeQuad("floor", Vector3::zero, Vector2(1, 1), Color::green);
    floor->GetComponent<MeshFilter>()->mesh()->SetVertices(
        {{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}});
    Step();
    for (int y = 0; y < 64; ++y) {
        // Horizon row: 32 × (1 − 1/50) = 31.36.
        const Color32 expected = y + 0.5f < 31.36f ? kGreen : kBlack;
        for (int x : {0, 31, 63}) ASSERT_TRUE(SamePixel(Pixel(cam, x, y), expected)) << x << "," << y;
    }
}

// A line of width w at distance d covers w × f / d pixels across, with
// f = (H / 2) / tan(fov / 2) = 100 / tan 30° ≈ 173.2 on a 200-pixel-high view.
TEST_F(RasterizerTest, LineWidthScalesWithDistance) {
    struct Case {
        float distance;
        int first, last;  // rows covered in the centre column
    } cases[] = {
        {2.0f, 96, 103},  // 8.66 px: 95.67 … 104.33
        {4.0f, 98, 101},  // 4.33 px: 97.83 … 102.17
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Engine::Get().Reset();
        Camera* cam = MakeCamera(100, 200, 60.0f);
        auto* line = GameObject::Create("line")->AddComponent<LineRenderer>();
        line->SetPositions(std::vector<Vector3>{{-0.2f, 0, c.distance}, {0.2f, 0, c.distance}});
        line->SetWidth(0.1f);
        line->SetStartColor(Color::green);
        line->SetEndColor(Color::green);
        Step();
        for (int y = 90; y < 110; ++y) {
            const bool on = y >= c.first && y <= c.last;
            EXPECT_TRUE(SamePixel(Pixel(cam, 50, y), on ? kGreen : kBlack)) << "row " << y;
        }
        // The length: x ±0.2 m at distance d spans 50 ± 34.64 / d pixels.
        const float halfLength = 0.2f * 173.205f / c.distance;
        EXPECT_TRUE(SamePixel(Pixel(cam, static_cast<int>(50 - halfLength + 1), 100), kGreen));
        EXPECT_TRUE(SamePixel(Pixel(cam, static_cast<int>(50 - halfLength - 1), 100), kBlack));
    }
}

TEST_F(RasterizerTest, PolylineJoinsWithoutGapsAndColoursAlongItsLength) {
    Camera* cam = MakeCamera(100, 100);
    auto* line = GameObject::Create("line")->AddComponent<LineRenderer>();
    // An L: right along y = 0, then up along x = 2, at 10 m (5 px per metre).
    line->SetPositions(std::vector<Vector3>{{-4, 0, 10}, {2, 0, 10}, {2, 6, 10}});
    line->SetWidth(0.4f);  // 2 px
    line->SetStartColor(Color::red);
    line->SetEndColor(Color::blue);
    Step();
    // The outer corner of the join (2.2, −0.2) → pixel (61, 49) is covered.
    EXPECT_NE(Pixel(cam, 60, 49), kBlack);
    const Color32 start = Pixel(cam, 31, 50), end = Pixel(cam, 60, 79);
    EXPECT_GT(start.r, 200);
    EXPECT_GT(end.b, 200);
    EXPECT_TRUE(SamePixel(Pixel(cam, 55, 60), kBlack));
}

TEST_F(RasterizerTest, LineCrossingTheNearPlaneDrawsThePartInFront) {
    Camera* cam = MakeCamera(64, 64);
    auto* line = GameObject::Create("line")->AddComponent<LineRenderer>();
    // From behind the camera to far ahead, below the centre.
    line->SetPositions(std::vector<Vector3>{{0, -1, -5}, {0, -1, 40}});
    line->SetWidth(0.5f);
    Step();
    // At z = 10 the line is at ndc y = −0.1 → row 28.8.
    EXPECT_NE(Pixel(cam, 32, 28), kBlack);
    EXPECT_TRUE(SamePixel(Pixel(cam, 32, 40), kBlack));
}

TEST_F(RasterizerTest, PointMeshLandsOnTheProjectedPixels) {
    Camera* cam = MakeCamera(64, 48, 60.0f);
    const std::vector<Vector3> points = {{0.3f, 0.2f, 2}, {-1, -0.5f, 4}, {0.9f, -0.6f, 3}};
    auto* go = GameObject::Create("cloud");
    auto mesh = go->AddComponent<MeshFilter>()->mesh();
    mesh->SetVertices(points);
    mesh->SetColors32(std::vector<Color32>(points.size(), kGreen));
    mesh->SetIndices({0, 1, 2}, MeshTopology::Points);
    go->AddComponent<MeshRenderer>()->SetSharedMaterial(Material::Create("Veyla/pointcloud3d"));
    Step();
    int lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) lit += Pixel(cam, x, y) != kBlack;
    EXPECT_EQ(lit, 3);
    for (const auto& p : points) {
        const Vector3 s = cam->WorldToScreenPoint(p);
        EXPECT_TRUE(SamePixel(Pixel(cam, int(std::floor(s.x)), int(std::floor(s.y))), kGreen))
            << s.ToString();
    }

    // Bigger points are squares around the same pixel.
    go->GetComponent<MeshRenderer>()->material()->SetFloat("_PointSize", 3.0f);
    Step();
    const Vector3 s = cam->WorldToScreenPoint(points[0]);
    const int px = int(std::floor(s.x)), py = int(std::floor(s.y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) EXPECT_TRUE(SamePixel(Pixel(cam, px + dx, py + dy), kGreen));
    EXPECT_TRUE(SamePixel(Pixel(cam, px + 2, py), kBlack));
}

TEST_F(RasterizerTest, LineMeshesAreOnePixelWide) {
    Camera* cam = MakeCamera(64, 64);
    auto* go = GameObject::Create("lines");
    auto mesh = go->AddComponent<MeshFilter>()->mesh();
    mesh->SetVertices({{-5, 0.05f, 10}, {5, 0.05f, 10}, {0.05f, -5, 10}});
    mesh->SetIndices({0, 1, 1, 2}, MeshTopology::Lines);
    go->AddComponent<MeshRenderer>();
    Step();
    // y = 0.05 m → row 32.16.
    for (int x = 20; x < 44; ++x) EXPECT_NE(Pixel(cam, x, 32), kBlack) << x;
    EXPECT_TRUE(SamePixel(Pixel(cam, 30, 31), kBlack));
    EXPECT_TRUE(SamePixel(Pixel(cam, 30, 33), kBlack));
}

// A camera-rendered canvas: a pass draws a raw image over the whole view at
// plane distance 50.
void DrawFullScreen(Camera& cam, RenderContext& ctx, std::shared_ptr<Texture> tex, float distance,
                    const Color& tint = Color::white) {
    const Vector3 corners[4] = {cam.ViewportToWorldPoint({0, 0, distance}),
                                cam.ViewportToWorldPoint({0, 1, distance}),
                                cam.ViewportToWorldPoint({1, 1, distance}),
                                cam.ViewportToWorldPoint({1, 0, distance})};
    ctx.SetSortDistance(distance);
    ctx.DrawQuad(corners, std::move(tex), Rect(0, 0, 1, 1), tint);
}

TEST_F(RasterizerTest, RawImageTextureFillsTheTarget) {
    Camera* cam = MakeCamera(64, 48);
    std::mt19937 rng(7);
    auto exact = Texture2D::Create(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            exact->SetPixel32(x, y, Color32(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255));
    exact->Apply();
    auto blocks = Texture2D::Create(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) blocks->SetPixel32(x, y, Color32(uint8_t(x * 60), uint8_t(y * 100), 7, 255));
    blocks->SetFilterMode(FilterMode::Point);
    blocks->Apply();

    std::shared_ptr<Texture2D> shown = exact;
    PassGuard pass([&](Camera& c, RenderContext& ctx) { DrawFullScreen(c, ctx, shown, 50.0f); });
    Step();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_TRUE(SamePixel(Pixel(cam, x, y), exact->GetPixel32(x, y))) << x << "," << y;

    // A smaller texture is stretched over the target: 16 × 16 blocks.
    shown = blocks;
    Step();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(SamePixel(Pixel(cam, x, y), blocks->GetPixel32(x / 16, y / 16))) << x << "," << y;

    // Bilinear filtering blends neighbouring texels between their centres.
    blocks->SetFilterMode(FilterMode::Bilinear);
    Step();
    // Pixel 8's centre lies 1/32 of a texel past texel 0's centre, pixel 16's
    // 17/32 of the way to texel 1 (r 60).
    EXPECT_TRUE(SamePixel(Pixel(cam, 8, 8), blocks->GetPixel32(0, 0), 4));
    EXPECT_NEAR(Pixel(cam, 16, 8).r, 32, 1);
}

TEST_F(RasterizerTest, CanvasesSortByDistanceAndSitBehindNearerMeshes) {
    Camera* cam = MakeCamera(64, 64);
    MakeQuad("mark", Vector3(0, 0, 1.4f), Vector2(0.4f, 0.4f), Color::green);
    PassGuard pass([&](Camera& c, RenderContext& ctx) {
        // Submitted near first: the far canvas still goes underneath.
        DrawFullScreen(c, ctx, nullptr, 10.0f, Color(1, 0, 0, 0.5f));
        DrawFullScreen(c, ctx, nullptr, 100.0f, Color::blue);
        // Overlay quads go over everything, limited by the clip rect.
        ctx.SetClipRect(Rect(0, 0, 8, 64));
        const Vector2 corners[4] = {{0, 0}, {0, 64}, {16, 64}, {16, 0}};
        ctx.DrawScreenQuad(corners, nullptr, Rect(0, 0, 1, 1), Color::white);
    });
    Step();
    EXPECT_TRUE(SamePixel(Pixel(cam, 32, 32), kGreen)) << "the mark is in front of both canvases";
    EXPECT_TRUE(SamePixel(Pixel(cam, 40, 5), Color32(128, 0, 127, 255), 1)) << "red half over blue";
    EXPECT_TRUE(SamePixel(Pixel(cam, 4, 32), Color32(255, 255, 255, 255)));
    EXPECT_TRUE(SamePixel(Pixel(cam, 12, 5), Color32(128, 0, 127, 255), 1)) << "clipped";
}

TEST_F(RasterizerTest, ACameraDoesNotSampleItsOwnTarget) {
    Camera* cam = MakeCamera(16, 16);
    cam->SetBackgroundColor(Color::red);
    auto* quad = MakeQuad("mirror", Vector3(0, 0, 2), Vector2(10, 10), Color::white);
    quad->GetComponent<MeshRenderer>()->material()->SetMainTexture(cam->targetTexture());
    PassGuard pass([&](Camera& c, RenderContext& ctx) { DrawFullScreen(c, ctx, c.targetTexture(), 5.0f); });
    Step();
    Step();
    EXPECT_TRUE(SamePixel(Pixel(cam, 8, 8), kRed));
}

TEST_F(RasterizerTest, CullingMaskAndInactiveObjects) {
    Camera* cam = MakeCamera(16, 16);
    auto* a = MakeQuad("a", Vector3(-2, 0, 5), Vector2(2, 2), Color::red);
    auto* b = MakeQuad("b", Vector3(2, 0, 5), Vector2(2, 2), Color::green);
    a->SetLayer(5);
    cam->SetCullingMask(~(1 << 5));
    Step();
    EXPECT_TRUE(SamePixel(Pixel(cam, 4, 8), kBlack));
    EXPECT_TRUE(SamePixel(Pixel(cam, 12, 8), kGreen));
    b->SetActive(false);
    cam->SetCullingMask(-1);
    Step();
    EXPECT_TRUE(SamePixel(Pixel(cam, 4, 8), kRed));
    EXPECT_TRUE(SamePixel(Pixel(cam, 12, 8), kBlack));
}

// Compares two targets: colours bit for bit, depths within `depthTolerance`.
::testing::AssertionResult SameTargets(const RenderTexture& a, const RenderTexture& b, float depthTolerance) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!(a.GetPixel32(x, y) == b.GetPixel32(x, y)))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": "
                                                     << a.GetPixel32(x, y).ToString() << " against "
                                                     << b.GetPixel32(x, y).ToString();
        }
    }
    if (a.depthBuffer() && b.depthBuffer()) {
        for (int i = 0; i < a.width() * a.height(); ++i) {
            if (!(std::abs(a.depthBuffer()[i] - b.depthBuffer()[i]) <= depthTolerance))
                return ::testing::AssertionFailure() << "depth at " << i % a.width() << "," << i / a.width() << ": "
                                                     << a.depthBuffer()[i] << " against " << b.depthBuffer()[i];
        }
    }
    return ::testing::AssertionSuccess();
}

std::shared_ptr<Texture2D> WhiteTexel() {
    auto white = Texture2D::Create(1, 1);
    white->SetPixel32(0, 0, Color32(255, 255, 255, 255));
    white->Apply();
    return white;
}

// A textured triangle of one colour shows colour × texel + emission per
// channel (rounded to bytes the way the rasterizer does), whether it is
// large (its per-channel results are tabled once) or small (worked out per
// pixel). Each pixel column samples its own texel of a row of random ones,
// opaque or fully transparent (which leave the target as it was).
TEST(RasterizerDirect, TexturedOneColourTrianglesShadeEachTexel) {
    constexpr int kW = 128, kH = 64;
    auto texture = Texture2D::Create(kW, 1);
    texture->SetFilterMode(FilterMode::Point);
    std::mt19937 rng(3);
    for (int x = 0; x < kW; ++x) {
        texture->SetPixel32(x, 0, Color32(rng() % 256, rng() % 256, rng() % 256, rng() % 3 ? 255 : 0));
    }
    texture->Apply();
    auto toByte = [](float f) { return static_cast<uint8_t>(std::min(std::max(f, 0.0f), 1.0f) * 255.0f + 0.5f); };
    const Color32 background(20, 40, 60, 255);
    struct Case {
        Color color, emission;
    };
    const Case cases[] = {{Color(1, 1, 1, 1), Color(0, 0, 0, 0)},
                          {Color(0.3f, 0.9f, 0.55f, 1), Color(0, 0, 0, 0)},
                          {Color(0.5f, 0.2f, 1.3f, 1), Color(0.25f, 0, 0.1f, 1)}};
    for (const Case& c : cases) {
        auto target = RenderTexture::Create(kW, kH, 24);
        Rasterizer r(*target);
        r.ClearColor(background);
        r.ClearDepth();
        Shading sh;
        sh.texture = texture.get();
        sh.emission = c.emission;
        auto corner = [&](float x, float y) {
            ScreenVertex v;
            v.x = x;
            v.y = y;
            v.z = 0.5f;
            v.color = c.color;
            v.uv = Vector2(x / kW, 0.5f);
            return v;
        };
        // Large (about 3000 pixels) and small (about 150).
        const std::vector<ScreenVertex> v = {corner(0, 0),  corner(100, 0),  corner(0, 64),
                                             corner(104, 40), corner(124, 40), corner(104, 56)};
        r.DrawScreenTriangles(v, std::vector<uint32_t>{0, 1, 2, 3, 4, 5}, sh);
        int drawn = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                const bool inLarge = cy < 64.0f - 0.64f * cx;
                const bool inSmall = cx > 104 && cy > 40 && cy < 56.0f - 0.8f * (cx - 104);
                if (!inLarge && !inSmall) continue;
                const Color32 t = texture->GetPixel32(x, 0);
                const float k = 1.0f / 255.0f;
                const float e[3] = {c.emission.r, c.emission.g, c.emission.b};
                const float base[3] = {c.color.r, c.color.g, c.color.b};
                Color32 expected = background;
                if (t.a != 0) {
                    uint8_t out[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        float value = base[ch];
                        value *= static_cast<float>(t[ch]) * k;
                        value += e[ch];
                        out[ch] = toByte(value);
                    }
                    expected = Color32(out[0], out[1], out[2], 255);
                    ++drawn;
                }
                ASSERT_EQ(target->GetPixel32(x, y).ToString(), expected.ToString())
                    << x << "," << y << (inLarge ? " large" : " small");
            }
        }
        EXPECT_GT(drawn, 1500);
    }
}

// Closed meshes for the face tests: a box (its triangles turned out or in),
// a four-sided pyramid and a torus (not convex: it hides parts of itself).
std::shared_ptr<Mesh> BoxMesh(const Vector3& size, bool inward = false) {
    auto mesh = Mesh::Create();
    const Vector3 h = size * 0.5f;
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i) v.emplace_back((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    std::vector<int> t = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                          2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    if (inward)
        for (size_t i = 0; i < t.size(); i += 3) std::swap(t[i + 1], t[i + 2]);
    mesh->SetVertices(std::move(v));
    mesh->SetTriangles(t);
    return mesh;
}

std::shared_ptr<Mesh> PyramidMesh() {
    auto mesh = Mesh::Create();
    mesh->SetVertices({{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0}});
    mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0});
    return mesh;
}

std::shared_ptr<Mesh> TorusMesh(float ring, float tube, int around, int across) {
    auto mesh = Mesh::Create();
    std::vector<Vector3> v;
    std::vector<int> t;
    for (int i = 0; i < around; ++i) {
        const float u = 6.2831853f * i / around;
        for (int j = 0; j < across; ++j) {
            const float w = 6.2831853f * j / across;
            const float r = ring + tube * std::cos(w);
            v.emplace_back(r * std::cos(u), tube * std::sin(w), r * std::sin(u));
            const int a = i * across + j, b = ((i + 1) % around) * across + j;
            const int c = ((i + 1) % around) * across + (j + 1) % across, d = i * across + (j + 1) % across;
            t.insert(t.end(), {a, b, c, a, c, d});
        }
    }
    mesh->SetVertices(std::move(v));
    mesh->SetTriangles(t);
    return mesh;
}

TEST_F(RasterizerTest, ClosedSurfacesKnowTheirInside) {
    EXPECT_EQ(BoxMesh(Vector3::one)->surface(), MeshSurface::ClosedOutward);
    EXPECT_EQ(BoxMesh(Vector3::one, true)->surface(), MeshSurface::ClosedInward);
    EXPECT_EQ(PyramidMesh()->surface(), MeshSurface::ClosedOutward);
    const MeshSurface torus = TorusMesh(1.0f, 0.3f, 8, 5)->surface();
    EXPECT_NE(torus, MeshSurface::Open);
    EXPECT_EQ(QuadMesh(Vector2(1, 1))->surface(), MeshSurface::Open);
    // A box without its last face; a box with one face turned the other way;
    // a quad drawn from both sides (closed, but it holds no volume); a
    // triangle that repeats a corner.
    auto box = BoxMesh(Vector3::one);
    std::vector<int> t = box->triangles();
    box->SetTriangles(std::span<const int>(t.data(), t.size() - 6));
    EXPECT_EQ(box->surface(), MeshSurface::Open);
    std::swap(t[1], t[2]);
    box->SetTriangles(t);
    EXPECT_EQ(box->surface(), MeshSurface::Open);
    auto twoSided = QuadMesh(Vector2(1, 1));
    twoSided->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2});
    EXPECT_EQ(twoSided->surface(), MeshSurface::Open);
    auto repeated = PyramidMesh();
    std::vector<int> rt = repeated->triangles();
    rt.insert(rt.end(), {4, 4, 1});
    repeated->SetTriangles(rt);
    EXPECT_EQ(repeated->surface(), MeshSurface::Open);
    // The answer follows the geometry: moving a box's corners through it
    // (every x negated) turns it inside out.
    auto flipped = BoxMesh(Vector3::one);
    std::vector<Vector3> corners = flipped->vertices();
    for (auto& c : corners) c.x = -c.x;
    flipped->SetVertices(corners);
    EXPECT_EQ(flipped->surface(), MeshSurface::ClosedInward);
    // Lines are never closed.
    auto lines = BoxMesh(Vector3::one);
    lines->SetIndices({0, 1, 1, 3}, MeshTopology::Lines);
    EXPECT_EQ(lines->surface(), MeshSurface::Open);
}

// The renderer leaves out the triangles of a closed, opaque, one-coloured
// surface that face away from the eye. That must never show: every scene is
// rendered once as it is and once with a 1 × 1 white texture on every
// material (which keeps every colour, and every triangle), and both must
// give the same colours bit for bit. Depths may differ where a surface
// folds away at its outline (the far triangle there can win the depth test
// by a rounding error), so they are compared within 1e-5. Objects stand
// apart in depth, so no such rounding decides between two of them.
TEST_F(RasterizerTest, LeavingOutTheFarSideOfClosedSurfacesNeverShows) {
    struct Case {
        const char* name;
        bool orthographic;
        bool inside;       // the camera inside a big box
        bool cut;          // a box that the near plane cuts open
        bool translucent;  // a half-transparent box in each queue
    };
    const Case cases[] = {{"perspective", false, false, false, false},
                          {"orthographic", true, false, false, false},
                          {"camera inside a box", false, true, false, false},
                          {"box cut by the near plane", false, false, true, false},
                          {"translucent boxes", false, false, false, true}};
    auto white = WhiteTexel();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Engine::Get().Reset();
        Camera* cam = MakeCamera(96, 64, 70.0f);
        cam->SetBackgroundColor(Color(0.1f, 0.2f, 0.3f, 1.0f));
        if (test.orthographic) {
            cam->SetOrthographic(true);
            cam->SetOrthographicSize(3.0f);
        }
        std::vector<std::shared_ptr<Material>> materials;
        auto add = [&](const char* name, std::shared_ptr<Mesh> mesh, const Vector3& at, const Vector3& euler,
                       const Vector3& scale, const Color& color, const Color& emission,
                       const std::string& shader = "Unlit/Color") {
            auto* go = GameObject::Create(name);
            go->transform()->SetPosition(at);
            go->transform()->SetEulerAngles(euler);
            go->transform()->SetLocalScale(scale);
            go->AddComponent<MeshFilter>()->SetMesh(std::move(mesh));
            auto material = Material::Create(shader);
            material->SetColor(color);
            if (emission.r + emission.g + emission.b > 0) material->SetColor("_EmissionColor", emission);
            go->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
            materials.push_back(material);
        };
        // Each object keeps to its own range of depth (its centre 2 m from
        // the next, at most 1.6 m across).
        add("box", BoxMesh(Vector3(1.2f, 0.8f, 1.0f)), Vector3(-0.6f, 0.2f, 3), Vector3(30, 40, 10), Vector3::one,
            Color::black, Color(0, 1, 0, 1));
        add("mirrored box", BoxMesh(Vector3(1, 1, 1)), Vector3(0.8f, -0.3f, 5), Vector3(-20, 70, 0),
            Vector3(-1.1f, 0.9f, 1), Color(0.8f, 0.3f, 0.1f, 1), Color(0, 0, 0, 0));
        add("inward box", BoxMesh(Vector3(1, 1.2f, 1), true), Vector3(-0.5f, -0.6f, 7), Vector3(10, -35, 25),
            Vector3::one, Color(0.2f, 0.2f, 0.9f, 1), Color(0, 0, 0, 0));
        add("pyramid", PyramidMesh(), Vector3(0.9f, 0.6f, 9), Vector3(200, 10, 30), Vector3(1.2f, 1.4f, 1.2f),
            Color(1, 1, 0, 1), Color(0, 0, 0, 0));
        add("torus", TorusMesh(0.55f, 0.22f, 10, 6), Vector3(0, 0, 11), Vector3(60, 20, 0), Vector3::one,
            Color::black, Color(1, 0.2f, 0.6f, 1));
        if (test.inside) {
            add("room", BoxMesh(Vector3(30, 30, 30)), Vector3(0, 0, 0), Vector3(0, 15, 0), Vector3::one,
                Color(0.5f, 0.5f, 0.5f, 1), Color(0, 0, 0, 0));
        }
        if (test.cut) {
            add("cut box", BoxMesh(Vector3(0.8f, 0.8f, 0.8f)), Vector3(0.1f, 0.1f, cam->nearClipPlane() + 0.1f),
                Vector3(0, 10, 0), Vector3::one, Color(0.9f, 0.9f, 0.9f, 1), Color(0, 0, 0, 0));
        }
        if (test.translucent) {
            add("translucent box", BoxMesh(Vector3(1.4f, 1.4f, 1.4f)), Vector3(0.3f, 0, 4), Vector3(20, 30, 0),
                Vector3::one, Color(1, 1, 1, 0.5f), Color(0, 0, 0, 0), "Unlit/Transparent");
            add("see-through opaque box", BoxMesh(Vector3(1.4f, 1.4f, 1.4f)), Vector3(-0.3f, 0.2f, 8),
                Vector3(-20, 30, 0), Vector3::one, Color(1, 0.5f, 0, 0.5f), Color(0, 0, 0, 0));
        }
        Step();
        auto culled = RenderTexture::Create(96, 64, 24);
        std::memcpy(culled->colorBuffer(), cam->targetTexture()->colorBuffer(), 96 * 64 * 4);
        std::memcpy(culled->depthBuffer(), cam->targetTexture()->depthBuffer(), 96 * 64 * 4);
        for (auto& m : materials) m->SetMainTexture(white);
        Step();
        EXPECT_TRUE(SameTargets(*culled, *cam->targetTexture(), 1e-5f));
    }
}

// Coverage against a direct test of every pixel centre (positions snapped to
// 1/16 pixel, centres on an edge going to the triangle on its left or bottom
// side): random triangles of every size and slope, many with corners and
// edges exactly on pixel centres, some reaching far outside the target.
TEST(RasterizerDirect, TrianglesCoverExactlyThePixelsWhoseCentresAreInside) {
    constexpr int kW = 80, kH = 48;
    auto target = RenderTexture::Create(kW, kH, 0);
    Rasterizer r(*target);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto coordinate = [&](float size) {
        switch (rng() % 4) {
            case 0: return std::round(unit(rng) * size) + 0.5f;  // a pixel centre
            case 1: return std::round(unit(rng) * size * 16.0f) / 16.0f;
            case 2: return unit(rng) * size * 40.0f - size * 20.0f;  // far outside
            default: return unit(rng) * (size + 8.0f) - 4.0f;
        }
    };
    Shading sh;
    sh.depthTest = false;
    sh.depthWrite = false;
    for (int n = 0; n < 1200; ++n) {
        std::vector<ScreenVertex> v(3);
        for (auto& c : v) {
            c.x = coordinate(kW);
            c.y = coordinate(kH);
        }
        if (n % 4 == 1) {
            // Anywhere on the 1/16 grid: edge values at pixel centres take
            // every value, among them those just inside and just outside.
            for (auto& c : v) {
                c.x = static_cast<float>(rng() % (kW * 16)) / 16.0f;
                c.y = static_cast<float>(rng() % (kH * 16)) / 16.0f;
            }
        }
        if (n % 3 == 0) {
            // Small whole-pixel steps from one corner: edges of simple
            // slopes pass exactly through rows of pixel centres.
            for (int i = 1; i < 3; ++i) {
                v[i].x = v[0].x + static_cast<float>(static_cast<int>(rng() % 13) - 6);
                v[i].y = v[0].y + static_cast<float>(static_cast<int>(rng() % 13) - 6) * (n % 2 ? 1.0f : 4.0f);
            }
        }
        if (n % 5 == 0) v[2].y = v[rng() % 2].y;  // a level edge
        if (n % 7 == 0) v[2].x = v[0].x;          // an upright edge
        r.ClearColor(Color32(0, 0, 0, 255));
        r.DrawScreenTriangles(v, std::vector<uint32_t>{0, 1, 2}, sh);
        int64_t px[3], py[3];
        for (int i = 0; i < 3; ++i) {
            px[i] = std::llround(v[i].x * 16.0f);
            py[i] = std::llround(v[i].y * 16.0f);
        }
        const int64_t area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
        if (area < 0) {
            std::swap(px[1], px[2]);
            std::swap(py[1], py[2]);
        }
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const int64_t cx = x * 16 + 8, cy = y * 16 + 8;
                bool inside = area != 0;
                for (int e = 0; e < 3 && inside; ++e) {
                    const int64_t ax = px[e], ay = py[e], bx = px[(e + 1) % 3], by = py[(e + 1) % 3];
                    const int64_t dx = bx - ax, dy = by - ay;
                    const int64_t value = dx * (cy - ay) - dy * (cx - ax);
                    const bool inclusive = dy < 0 || (dy == 0 && dx > 0);
                    inside = inclusive ? value >= 0 : value > 0;
                }
                ASSERT_EQ(target->GetPixel32(x, y).r == 255, inside)
                    << "triangle " << n << " pixel " << x << "," << y << ": (" << v[0].x << ", " << v[0].y
                    << ") (" << v[1].x << ", " << v[1].y << ") (" << v[2].x << ", " << v[2].y << ")";
            }
        }
    }
}

TEST(RasterizerDirect, SharedEdgesDrawEachPixelOnce) {
    auto target = RenderTexture::Create(32, 32, 0);
    Rasterizer r(*target);
    r.ClearColor(Color32(0, 0, 0, 255));
    // Half-transparent triangles of a fan around an off-grid centre: a pixel
    // drawn twice would come out brighter than one drawn once.
    Shading sh;
    sh.depthTest = false;
    const Color c(1, 1, 1, 0.5f);
    std::vector<ScreenVertex> v;
    auto sv = [&](float x, float y) {
        ScreenVertex s;
        s.x = x;
        s.y = y;
        s.color = c;
        return s;
    };
    v.push_back(sv(16.5f, 16.0f));
    const float ring[][2] = {{2, 2}, {30, 3}, {30.5f, 30}, {1, 29.5f}, {2, 2}};
    std::vector<uint32_t> idx;
    for (int i = 0; i < 5; ++i) v.push_back(sv(ring[i][0], ring[i][1]));
    for (uint32_t i = 1; i < 5; ++i) idx.insert(idx.end(), {0, i, i + 1});
    r.DrawScreenTriangles(v, idx, sh);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t value = target->GetPixel32(x, y).r;
            ASSERT_TRUE(value == 0 || value == 128) << x << "," << y << " = " << int(value);
        }
    }
    EXPECT_EQ(target->GetPixel32(16, 16).r, 128);
    EXPECT_EQ(target->GetPixel32(16, 8).r, 128);
}

// Triangles of one colour are filled as runs with the colour worked out once;
// a 1 × 1 white texture sends the same triangles through the per-pixel path
// (the texel multiplies by exactly 1). Both must leave the same colour and
// depth buffers, bit for bit: opaque and translucent colours, emission,
// every depth mode, screen and clip-space triangles (perspective, crossing
// the near plane and the edges of the view, beyond the far depth),
// triangles drawn again over themselves in other colours (equal depths
// pass, whichever path draws them), with and without a clip rect.
TEST(RasterizerDirect, OneColourRunsMatchPerPixelShading) {
    auto white = WhiteTexel();
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto colour = [&] {
        const float alphas[] = {1.0f, 1.0f, 0.5f, 0.0f};
        return Color(unit(rng) * 1.2f, unit(rng), unit(rng), alphas[rng() % 4]);
    };
    struct Mode {
        bool depthTest, depthWrite, depthBuffer, clip;
    };
    const Mode modes[] = {{true, true, true, false},  {true, false, true, false}, {false, true, true, false},
                          {false, false, true, true}, {true, true, false, false}, {true, true, true, true}};
    constexpr int kQuads = 40;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(::testing::Message() << "test " << mode.depthTest << " write " << mode.depthWrite
                                          << " buffer " << mode.depthBuffer << " clip " << mode.clip);
        auto fast = RenderTexture::Create(96, 64, mode.depthBuffer ? 24 : 0);
        auto slow = RenderTexture::Create(96, 64, mode.depthBuffer ? 24 : 0);
        Rasterizer rf(*fast), rs(*slow);
        for (Rasterizer* r : {&rf, &rs}) {
            r->ClearColor(Color32(20, 40, 60, 255));
            r->ClearDepth();
            if (mode.clip) r->SetClipRect(Rect(10.5f, 5.0f, 60.0f, 40.25f));
        }
        // Bands of depth, shuffled so that near and far ones come in any
        // order; the first reaches behind the near plane (depth 0 there),
        // the last beyond the far one (clamped to 1).
        std::vector<int> order(kQuads);
        for (int i = 0; i < kQuads; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int band : order) {
            const float lo = 0.05f + 0.0225f * (band - 1), hi = lo + 0.0125f;
            Shading sh;
            sh.depthTest = mode.depthTest;
            sh.depthWrite = mode.depthWrite;
            if (rng() % 2) sh.emission = Color(unit(rng) * 0.5f, 0.0f, unit(rng) * 0.5f, 1.0f);
            Shading textured = sh;
            textured.texture = white.get();
            const Color c = colour();
            // One triangle per band (two of a random quad could overlap
            // within the band).
            const std::vector<uint32_t> idx = {0, 1, 2};
            auto depthIn = [&](float from, float to) { return from + unit(rng) * (to - from); };
            // Draws the triangle into both targets; every third band draws
            // the same corners again, in one colour or one at each corner:
            // equal depths pass, so the second drawing shows wherever the
            // first did.
            auto drawBoth = [&](auto& v, auto draw) {
                draw(rf, v, sh);
                draw(rs, v, textured);
                if (band % 3 != 0) return;
                const Color again = colour();
                for (auto& corner : v) corner.color = band % 2 == (band / 3) % 2 ? again : colour();
                draw(rf, v, sh);
                draw(rs, v, textured);
            };
            if (band % 2) {
                std::vector<ScreenVertex> v(3);
                for (auto& s : v) {
                    s.x = unit(rng) * 120.0f - 12.0f;
                    s.y = unit(rng) * 80.0f - 8.0f;
                    s.z = band == kQuads - 1 ? depthIn(0.96f, 1.1f) : depthIn(lo, hi);
                    s.color = c;
                }
                drawBoth(v, [&](Rasterizer& r, const std::vector<ScreenVertex>& t, const Shading& with) {
                    r.DrawScreenTriangles(t, idx, with);
                });
            } else {
                // Clip space of a perspective view: w is the distance, so
                // depth and 1 / w vary across the triangle.
                std::vector<ClipVertex> v(3);
                for (auto& cv : v) {
                    const float w = 0.2f + unit(rng) * 5.0f;
                    const float depth = band == 0 ? depthIn(-0.1f, 0.04f) : depthIn(lo, hi);
                    cv.clip = Vector4((unit(rng) * 2.4f - 1.2f) * w, (unit(rng) * 2.4f - 1.2f) * w,
                                      (depth * 2.0f - 1.0f) * w, w);
                    cv.color = c;
                }
                drawBoth(v, [&](Rasterizer& r, const std::vector<ClipVertex>& t, const Shading& with) {
                    r.DrawTriangles(t, idx, with);
                });
            }
        }
        EXPECT_TRUE(SameTargets(*fast, *slow, 0.0f));
    }
}

}  // namespace
}  // namespace engine::render_test
