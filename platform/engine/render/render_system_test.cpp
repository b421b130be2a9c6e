/*
 * Renders small scenes and compares single pixels of a camera's target with the colours below, and
 * also checks materials, meshes and lines without drawing. The drawing tests build their objects
 * with MakeCamera and MakeQuad, call Step to run a frame, then read the result with Pixel. Pass
 * registrations outlive Engine::Reset, so a test that adds one has to remove it itself.
 */
#include "platform/engine/render/render_system.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/resources.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/render_context.h"
#include "platform/engine/render/render_fixture.h"

namespace engine::render_test {
namespace {

using RenderSystemTest = RenderFixture;

const Color32 kRed(255, 0, 0, 255);
const Color32 kBlue(0, 0, 255, 255);
const Color32 kGreen(0, 255, 0, 255);

TEST_F(RenderSystemTest, CamerasRenderEachFrameInDepthOrder) {
    Camera* a = MakeCamera(8, 8);
    a->SetBackgroundColor(Color::red);
    auto* b = GameObject::Create("Second")->AddComponent<Camera>();
    b->SetTargetTexture(a->targetTexture());
    b->SetBackgroundColor(Color::blue);

    // Both cameras clear the same target, so the one that renders last decides the pixel. At depth
    // 1 camera a follows b, whose depth is untouched, and red stays; at -1 it goes first and b's
    // blue covers it.
    a->SetDepth(1);
    Step();
    EXPECT_EQ(Pixel(a, 3, 3), kRed);
    a->SetDepth(-1);
    Step();
    EXPECT_EQ(Pixel(a, 3, 3), kBlue);

    // A later camera that clears nothing draws over the earlier picture.
    b->SetDepth(2);
    b->SetClearFlags(CameraClearFlags::Nothing);
    MakeQuad("q", Vector3(0, 0, 5), Vector2(2, 2), Color::green);
    b->SetCullingMask(1);  // layer 0 only: the quad
    // With an empty mask a draws no object but still clears to red. The quad covers the middle
    // pixel (4, 4), while the corner (0, 0) keeps a's red because b clears nothing.
    a->SetCullingMask(0);  // nothing
    Step();
    EXPECT_EQ(Pixel(a, 4, 4), kGreen);
    EXPECT_EQ(Pixel(a, 0, 0), kRed);

    // Disabled cameras and cameras without a target render nothing.
    b->SetEnabled(false);
    // The last frame left green at (4, 4), so blue there shows both that a cleared again and that
    // the disabled b no longer drew the quad.
    a->SetBackgroundColor(Color::blue);
    auto* blind = GameObject::Create("Blind")->AddComponent<Camera>();
    blind->Render();
    Step();
    EXPECT_EQ(Pixel(a, 4, 4), kBlue);

    // Render() draws at once, enabled or not.
    b->SetClearFlags(CameraClearFlags::SolidColor);
    b->SetBackgroundColor(Color::green);
    b->Render();
    EXPECT_EQ(Pixel(a, 4, 4), kGreen);
}

TEST_F(RenderSystemTest, AfterRenderHooksSeeTheFrameAndEndWithTheEngine) {
    Camera* cam = MakeCamera(4, 4);
    int calls = 0;
    Color32 seen;
    // The lambda refers to locals of this test; the Reset further down drops it before they go out
    // of scope. It runs after the cameras, so it reads the colour of the same frame.
    RenderSystem::AddAfterRenderHook([&] {
        ++calls;
        seen = Pixel(cam, 0, 0);
    });
    cam->SetBackgroundColor(Color::green);
    Step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, kGreen);

    // A frame without cameras still runs the hooks.
    cam->gameObject()->SetActive(false);
    Step();
    EXPECT_EQ(calls, 2);

    Engine::Get().Reset();
    Step();
    EXPECT_EQ(calls, 2) << "hooks are dropped by a reset";
    // The render phase is hooked again as soon as a camera appears.
    Camera* again = MakeCamera(4, 4);
    again->SetBackgroundColor(Color::red);
    Step();
    EXPECT_EQ(Pixel(again, 1, 1), kRed);
}

TEST_F(RenderSystemTest, PassesSurviveResetsAndAFailingPassIsLogged) {
    int runs = 0;
    // This pass throws in the same camera render in which the counting pass must still run, so one
    // failing pass may not stop the others.
    const uint64_t bad = RenderSystem::AddPass([](Camera&, RenderContext&) { throw std::runtime_error("pass broke"); });
    const uint64_t good = RenderSystem::AddPass([&](Camera& cam, RenderContext& ctx) {
        ++runs;
        EXPECT_EQ(&ctx.camera(), &cam);
        EXPECT_EQ(ctx.width(), 4);
        // The corners run round the edge of the 4 × 4 target, so the overlay covers the whole
        // picture and (2, 2) must be blue.
        const Vector2 corners[4] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
        ctx.DrawScreenQuad(corners, nullptr, Rect(0, 0, 1, 1), Color::blue);
    });
    MakeCamera(4, 4);
    Step();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(LogsContaining("pass broke") > 0);

    Engine::Get().Reset();
    Camera* cam = MakeCamera(4, 4);
    Step();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Pixel(cam, 2, 2), kBlue);
    // Passes survive resets and the second one captures `runs` by reference, so both must be
    // removed before the test returns. The last Step confirms it: the count stays at 2.
    RenderSystem::RemovePass(bad);
    RenderSystem::RemovePass(good);
    Step();
    EXPECT_EQ(runs, 2);
}

TEST_F(RenderSystemTest, MaterialGivesARendererItsOwnCopy) {
    auto shared = Material::Create("Standard");
    shared->SetColor("_EmissionColor", Color::red);
    auto* a = MakeQuad("a", Vector3(-1, 0, 3), Vector2(1, 1), Color::white);
    auto* b = MakeQuad("b", Vector3(1, 0, 3), Vector2(1, 1), Color::white);
    auto* ra = a->GetComponent<MeshRenderer>();
    auto* rb = b->GetComponent<MeshRenderer>();
    ra->SetSharedMaterial(shared);
    rb->SetSharedMaterial(shared);
    const auto& own = ra->material();
    EXPECT_NE(own, shared);
    EXPECT_EQ(ra->material(), own) << "the copy is made once";
    // The change goes to a's copy only: the shared material stays red, and b still points at it.
    own->SetColor("_EmissionColor", Color::green);
    EXPECT_EQ(shared->GetColor("_EmissionColor"), Color::red);
    EXPECT_EQ(rb->sharedMaterial(), shared);
    EXPECT_EQ(own->GetColor("_Color"), Color::white);
    EXPECT_EQ(own->GetColor("_Missing"), Color::clear);

    auto* plain = GameObject::Create("plain")->AddComponent<MeshRenderer>();
    EXPECT_EQ(plain->sharedMaterial(), nullptr);
    EXPECT_EQ(plain->material()->shader()->name(), "Unlit/Color");
}

TEST_F(RenderSystemTest, ShadersAndRenderQueues) {
    EXPECT_EQ(Shader::Find("Unlit/Color"), Shader::Find("Unlit/Color"));
    EXPECT_EQ(Shader::Find(""), nullptr);
    EXPECT_EQ(Material("Unlit/Color").renderQueue(), RenderQueue::Geometry);
    EXPECT_EQ(Material("Unlit/Transparent").renderQueue(), RenderQueue::Transparent);
    EXPECT_EQ(Material("UI/Default").renderQueue(), RenderQueue::Transparent);
    Material m("Veyla/pointcloud3d");
    m.SetRenderQueue(3100);
    EXPECT_EQ(m.renderQueue(), 3100);
    // A negative queue removes the override, so the value goes from 3100 back to the shader's own
    // queue.
    m.SetRenderQueue(-1);
    EXPECT_EQ(m.renderQueue(), RenderQueue::Geometry);
    m.EnableKeyword("IN_EDITOR");
    EXPECT_TRUE(m.IsKeywordEnabled("IN_EDITOR"));

    auto stored = Material::Create("Unlit/Color");
    Resources::RegisterAsset<Material>("materials/line", stored);
    // Loading returns the registered object itself, not a copy.
    EXPECT_EQ(Resources::LoadAsset<Material>("materials/line"), stored);
}

TEST_F(RenderSystemTest, MeshChecksItsIndicesAndKeepsItsBounds) {
    Mesh mesh;
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}});
    // Bounds takes centre and size: x spans 0 to 1 and y 0 to 2, which gives centre (0.5, 1, 0)
    // and size (1, 2, 0).
    EXPECT_TRUE(mesh.bounds() == Bounds(Vector3(0.5f, 1, 0), Vector3(1, 2, 0)));
    EXPECT_TRUE(mesh.SetTriangles(std::vector<int>{0, 1, 2}));
    // With three vertices index 3 is out of range, and two indices do not make a triangle. Each
    // refusal logs one message, hence the 2 below.
    EXPECT_FALSE(mesh.SetIndices({0, 1, 3}, MeshTopology::Triangles));
    EXPECT_FALSE(mesh.SetIndices({0, 1}, MeshTopology::Triangles));
    EXPECT_EQ(mesh.indices().size(), 3u) << "a rejected change keeps the old indices";
    EXPECT_EQ(LogsContaining("Mesh.SetIndices"), 2u);

    mesh.SetColors(std::vector<Color>(2));  // wrong count
    EXPECT_TRUE(mesh.colors32().empty());
    // Two vertices remain, so index 2 of the old triangle no longer exists and the whole list
    // goes.
    mesh.SetVertices({{0, 0, 0}, {1, 1, 1}});
    EXPECT_TRUE(mesh.indices().empty()) << "indices past the new vertices are dropped";

    const Bounds huge(Vector3::zero, Vector3(3e38f, 3e38f, 3e38f));
    mesh.SetBounds(huge);
    mesh.SetVertices({{5, 5, 5}});
    EXPECT_TRUE(mesh.bounds() == huge) << "explicit bounds hold until recalculated";
    mesh.RecalculateBounds();
    EXPECT_TRUE(mesh.bounds() == Bounds(Vector3(5, 5, 5), Vector3::zero));
    mesh.Clear();
    EXPECT_EQ(mesh.vertexCount(), 0);
}

TEST_F(RenderSystemTest, HugeBoundsDoNotStopAMeshFromDrawing) {
    Camera* cam = MakeCamera(16, 16);
    auto* go = MakeQuad("cloud", Vector3(0, 0, 5), Vector2(10, 10), Color::green);
    // This size is just below the largest float, so arithmetic on the box can overflow to
    // infinity; culling must still keep the quad.
    go->GetComponent<MeshFilter>()->mesh()->SetBounds(
        Bounds(Vector3::zero, Vector3(3.4e38f, 3.4e38f, 3.4e38f)));
    Step();
    EXPECT_EQ(Pixel(cam, 8, 8), kGreen);
}

TEST_F(RenderSystemTest, LineRendererPointsAndBounds) {
    auto* go = GameObject::Create("line");
    go->transform()->SetPosition(Vector3(10, 0, 0));
    auto* line = go->AddComponent<LineRenderer>();
    line->SetPositionCount(2);
    line->SetPosition(1, Vector3(0, 2, 0));
    line->SetPosition(5, Vector3(9, 9, 9));  // ignored
    EXPECT_EQ(line->GetPosition(1), Vector3(0, 2, 0));
    line->SetWidth(0.2f);
    // The points (0, 0, 0) and (0, 2, 0) span a box of size (0, 2, 0), and half the width, 0.1, is
    // added on each side. The object's x of 10 plays no part while positions are in world space.
    EXPECT_TRUE(line->bounds() == Bounds(Vector3(0, 1, 0), Vector3(0.2f, 2.2f, 0.2f)));
    line->SetUseWorldSpace(false);
    // In local space the object's position is added: (0, 2, 0) becomes (10, 2, 0).
    EXPECT_EQ(line->WorldPositions()[1], Vector3(10, 2, 0));
}

}  // namespace
}  // namespace engine::render_test
