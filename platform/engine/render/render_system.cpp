#include "platform/engine/render/render_system.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/render/rasterizer.h"
#include "platform/engine/render/render_context.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"

namespace engine {

namespace {

struct PassEntry {
    uint64_t id;
    RenderSystem::Pass pass;
};

struct HookEntry {
    uint64_t id;
    std::function<void()> hook;
};

struct State {
    // Passes are code: they survive Engine::Reset.
    std::vector<PassEntry> passes;
    uint64_t nextPassId = 1;
    // Hooks are state.
    std::vector<HookEntry> hooks;
    uint64_t nextHookId = 1;
    bool installed = false;
    uint64_t phaseHookId = 0;
    // Scratch buffers reused by every draw (main thread only).
    std::vector<ClipVertex> clipVertices;
    std::vector<ScreenVertex> screenVertices;
    std::vector<uint32_t> indices;
};

State& S() {
    static State s;
    return s;
}

const bool kRegistered = Statics::Register("engine.RenderSystem", [] {
    auto& s = S();
    s.hooks.clear();
    // Engine::Reset has dropped the phase hook already; removing it again is
    // harmless and keeps a lone Statics reset from leaving two hooks.
    if (s.installed) Engine::Get().RemovePhaseHook(s.phaseHookId);
    s.installed = false;
});

const std::shared_ptr<Material>& DefaultMaterial() {
    static const std::shared_ptr<Material> m = std::make_shared<Material>("Unlit/Color");
    return m;
}

template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (...) {
        Debug::LogException(std::current_exception());
    }
}

struct FrameView {
    Camera* camera;
    RenderTexture* target;
    Matrix4x4 worldToCamera;
    Matrix4x4 projection;
    Matrix4x4 worldToClip;
    // Where the view is seen from, as the world point (w = 1) or, for
    // parallel views, the direction towards the viewer (w = 0) that the
    // projection sends to x = y = w = 0 (see EyeOf), and the sign of its
    // clip z; 0 when the projection has no such point.
    Vector4 eye;
    int eyeDepthSign = 0;
};

// The centre of projection: the one direction that the x, y and w rows of
// the projection send to 0 (their 4D cross product), scaled to w = 1, or for
// a parallel projection (w = 0) turned towards smaller depth.
void EyeOf(FrameView& view) {
    const Matrix4x4& m = view.worldToClip;
    double rows[3][4];
    const int pick[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r][c] = m(pick[r], c);
    auto minor = [&](int skip) {
        int col[3], n = 0;
        for (int c = 0; c < 4; ++c)
            if (c != skip) col[n++] = c;
        const auto& a = rows[0];
        const auto& b = rows[1];
        const auto& d = rows[2];
        return a[col[0]] * (b[col[1]] * d[col[2]] - b[col[2]] * d[col[1]]) -
               a[col[1]] * (b[col[0]] * d[col[2]] - b[col[2]] * d[col[0]]) +
               a[col[2]] * (b[col[0]] * d[col[1]] - b[col[1]] * d[col[0]]);
    };
    double e[4] = {-minor(0), minor(1), -minor(2), minor(3)};
    const double size = std::abs(e[0]) + std::abs(e[1]) + std::abs(e[2]) + std::abs(e[3]);
    view.eyeDepthSign = 0;
    if (!(size > 0.0) || !std::isfinite(size)) return;
    const bool parallel = std::abs(e[3]) <= 1e-9 * size;
    const double scale = parallel ? 1.0 / size : 1.0 / e[3];
    for (double& v : e) v *= scale;
    if (parallel) e[3] = 0.0;
    double z = 0.0;
    for (int c = 0; c < 4; ++c) z += double(m(2, c)) * e[c];
    if (parallel && z > 0.0) {
        for (double& v : e) v = -v;
        z = -z;
    }
    if (z == 0.0 || !std::isfinite(z)) return;
    view.eye = Vector4(float(e[0]), float(e[1]), float(e[2]), float(e[3]));
    view.eyeDepthSign = z > 0.0 ? 1 : -1;
}

// The far side of a closed surface cannot show when the surface is opaque,
// of one colour, untextured, depth-tested and written, and wholly in front of
// the near plane (so the eye is outside it and no cut opens it): every pixel
// of a triangle facing away is also covered by a nearer one facing the eye,
// of the same colour. Those triangles are left out. Which way the facing ones
// run in pixels follows from the surface's orientation, the sign of the
// model-view-projection determinant and that of the eye's clip depth.
FaceCull FarSideOf(MeshSurface surface, const Matrix4x4& mvp, const FrameView& view) {
    if (surface == MeshSurface::Open || view.eyeDepthSign == 0) return FaceCull::None;
    const float det = mvp.determinant();
    if (!(det != 0.0f) || !std::isfinite(det)) return FaceCull::None;
    const int sign = (surface == MeshSurface::ClosedOutward ? 1 : -1) * (det > 0 ? 1 : -1) * view.eyeDepthSign;
    // sign > 0: the triangles facing the eye run counter-clockwise.
    return sign > 0 ? FaceCull::Clockwise : FaceCull::CounterClockwise;
}

Shading ShadingFor(const Material& m, const RenderTexture& target, bool opaque, bool* skip) {
    Shading sh;
    auto tex = m.mainTexture();
    // A camera cannot sample the target it is drawing into.
    if (tex && tex.get() == static_cast<const Texture*>(&target)) *skip = true;
    sh.texture = tex.get();
    sh.emission = m.GetColor("_EmissionColor");
    sh.depthTest = true;
    sh.depthWrite = opaque;
    return sh;
}

void DrawMesh(MeshRenderer& renderer, const Material& material, bool opaque, const FrameView& view,
              Rasterizer& raster) {
    Mesh* mesh = renderer.mesh();
    if (!mesh || mesh->vertexCount() == 0 || mesh->indices().empty()) return;
    bool skip = false;
    Shading sh = ShadingFor(material, *view.target, opaque, &skip);
    if (skip) return;

    const Matrix4x4 mvp = view.worldToClip * renderer.transform()->localToWorldMatrix();
    const Color tint = material.color();
    const Vector2 uvScale = material.GetTextureScale("_MainTex");
    const Vector2 uvOffset = material.GetTextureOffset("_MainTex");
    const auto& vertices = mesh->vertices();
    const auto& colors = mesh->colors32();
    const auto& uv = mesh->uv();
    auto& out = S().clipVertices;
    out.resize(vertices.size());
    bool oneColor = true, inFront = true;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vector3& p = vertices[i];
        out[i].clip = mvp * Vector4(p.x, p.y, p.z, 1.0f);
        out[i].color = colors.empty() ? tint : Color(colors[i]) * tint;
        if (uv.empty()) {
            out[i].uv = uvOffset;
        } else {
            out[i].uv = Vector2(uv[i].x * uvScale.x + uvOffset.x, uv[i].y * uvScale.y + uvOffset.y);
        }
        const Color& c = out[i].color;
        const Color& c0 = out[0].color;
        oneColor = oneColor && c.r == c0.r && c.g == c0.g && c.b == c0.b && c.a == c0.a;
        inFront = inFront && out[i].clip.z + out[i].clip.w >= 0.0f;
    }
    if (mesh->topology() == MeshTopology::Triangles && opaque && sh.depthTest && sh.depthWrite &&
        view.target->depthBuffer() && !sh.texture && oneColor && out[0].color.a >= 1.0f && inFront) {
        sh.cull = FarSideOf(mesh->surface(), mvp, view);
    }
    switch (mesh->topology()) {
        case MeshTopology::Triangles: raster.DrawTriangles(out, mesh->indices(), sh); break;
        case MeshTopology::Lines: raster.DrawLines(out, mesh->indices(), false, sh); break;
        case MeshTopology::LineStrip: raster.DrawLines(out, mesh->indices(), true, sh); break;
        case MeshTopology::Points:
            raster.DrawPoints(out, mesh->indices(), material.GetFloat("_PointSize", 1.0f), sh);
            break;
    }
}

// A line renderer's band: its points in clip space are cut where they cross
// the near plane into runs in front of the camera; each run becomes a strip
// of quads in pixels, its half width at each point the world half width
// scaled by the projection at that point's depth, with mitred joins.
void DrawLine(LineRenderer& line, const Material& material, bool opaque, const FrameView& view,
              Rasterizer& raster) {
    std::vector<Vector3> points = line.WorldPositions();
    if (line.loop() && points.size() > 2) points.push_back(points.front());
    if (points.size() < 2) return;
    bool skip = false;
    Shading sh = ShadingFor(material, *view.target, opaque, &skip);
    if (skip) return;

    const size_t n = points.size();
    // Length fraction of every point: widths and colours run along the length.
    std::vector<float> along(n, 0.0f);
    for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + Vector3::Distance(points[i - 1], points[i]);
    const float total = along[n - 1];
    for (size_t i = 0; i < n; ++i) along[i] = total > 0 ? along[i] / total : static_cast<float>(i) / (n - 1);

    const Color tint = material.color();
    const float w0 = line.startWidth() * line.widthMultiplier();
    const float w1 = line.endWidth() * line.widthMultiplier();
    const float pixelsPerUnitY = view.projection(1, 1) * static_cast<float>(raster.height()) * 0.5f;

    struct RunPoint {
        float x, y, z, invW, halfWidth, t;
    };
    std::vector<RunPoint> run;
    auto& verts = S().screenVertices;
    auto& idx = S().indices;
    verts.clear();
    idx.clear();

    auto toRunPoint = [&](const Vector4& clip, float t) {
        const ClipVertex cv{clip, Color::white, Vector2()};
        const ScreenVertex s = raster.ToScreen(cv);
        const float width = w0 + (w1 - w0) * t;
        return RunPoint{s.x, s.y, s.z, s.invW, 0.5f * width * pixelsPerUnitY * s.invW, t};
    };
    auto colorAt = [&](float t) { return Color::LerpUnclamped(line.startColor(), line.endColor(), t) * tint; };

    auto flush = [&]() {
        if (run.size() >= 2) {
            const size_t m = run.size();
            // Unit direction of each segment in pixels (degenerate ones borrow
            // the previous direction).
            std::vector<Vector2> dir(m - 1, Vector2(1.0f, 0.0f));
            Vector2 last(1.0f, 0.0f);
            bool any = false;
            for (size_t k = 0; k + 1 < m; ++k) {
                Vector2 d(run[k + 1].x - run[k].x, run[k + 1].y - run[k].y);
                const float len = d.magnitude();
                if (len > 1e-4f) {
                    last = d / len;
                    any = true;
                }
                dir[k] = last;
            }
            if (any) {
                const uint32_t base = static_cast<uint32_t>(verts.size());
                for (size_t k = 0; k < m; ++k) {
                    Vector2 normal;
                    float scale = 1.0f;
                    if (k == 0) {
                        normal = Vector2(-dir[0].y, dir[0].x);
                    } else if (k == m - 1) {
                        normal = Vector2(-dir[m - 2].y, dir[m - 2].x);
                    } else {
                        const Vector2 na(-dir[k - 1].y, dir[k - 1].x), nb(-dir[k].y, dir[k].x);
                        Vector2 miter = na + nb;
                        const float ml = miter.magnitude();
                        if (ml > 1e-4f) {
                            miter = miter / ml;
                            const float c = Vector2::Dot(miter, nb);
                            // Joins sharper than about 30 degrees are cut square.
                            scale = 1.0f / std::max(c, 0.5f);
                            normal = miter;
                        } else {
                            normal = nb;
                        }
                    }
                    const RunPoint& p = run[k];
                    const Vector2 off = normal * (p.halfWidth * scale);
                    const Color c = colorAt(p.t);
                    ScreenVertex left, right;
                    left.x = p.x + off.x;
                    left.y = p.y + off.y;
                    right.x = p.x - off.x;
                    right.y = p.y - off.y;
                    left.z = right.z = p.z;
                    left.invW = right.invW = p.invW;
                    left.color = right.color = c;
                    left.uv = Vector2(p.t, 1.0f);
                    right.uv = Vector2(p.t, 0.0f);
                    verts.push_back(right);
                    verts.push_back(left);
                }
                for (uint32_t k = 0; k + 1 < m; ++k) {
                    const uint32_t r0 = base + 2 * k, l0 = r0 + 1, r1 = r0 + 2, l1 = r0 + 3;
                    idx.insert(idx.end(), {r0, l0, l1, r0, l1, r1});
                }
            }
        }
        run.clear();
    };

    std::vector<Vector4> clip(n);
    for (size_t i = 0; i < n; ++i) clip[i] = view.worldToClip * Vector4(points[i].x, points[i].y, points[i].z, 1.0f);
    auto nearDistance = [](const Vector4& c) { return c.z + c.w; };
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vector4& a = clip[i];
        const Vector4& b = clip[i + 1];
        const float da = nearDistance(a), db = nearDistance(b);
        if (da < 0 && db < 0) {
            flush();
            continue;
        }
        float t0 = 0.0f, t1 = 1.0f;
        if (da < 0) t0 = da / (da - db);
        if (db < 0) t1 = da / (da - db);
        const float ta = along[i] + (along[i + 1] - along[i]) * t0;
        const float tb = along[i] + (along[i + 1] - along[i]) * t1;
        if (t0 > 0.0f) {
            flush();
            run.push_back(toRunPoint(Vector4::LerpUnclamped(a, b, t0), ta));
        } else if (run.empty()) {
            run.push_back(toRunPoint(a, ta));
        }
        run.push_back(toRunPoint(Vector4::LerpUnclamped(a, b, t1), tb));
        if (t1 < 1.0f) flush();
    }
    flush();
    if (!idx.empty()) raster.DrawScreenTriangles(verts, idx, sh);
}

void DrawQuadCommand(const RenderContext::QuadCommand& cmd, const FrameView& view, Rasterizer& raster) {
    if (cmd.texture && cmd.texture.get() == static_cast<const Texture*>(view.target)) return;
    Shading sh;
    sh.texture = cmd.texture.get();
    sh.depthTest = cmd.depthTest;
    sh.depthWrite = false;
    const Rect& uv = cmd.uvRect;
    const Vector2 uvs[4] = {{uv.xMin(), uv.yMin()}, {uv.xMin(), uv.yMax()},
                            {uv.xMax(), uv.yMax()}, {uv.xMax(), uv.yMin()}};
    raster.SetClipRect(cmd.clip);
    if (cmd.screen) {
        ScreenVertex s[4];
        for (int i = 0; i < 4; ++i) {
            s[i].x = cmd.corners[i].x;
            s[i].y = cmd.corners[i].y;
            s[i].z = 0.0f;
            s[i].invW = 1.0f;
            s[i].color = cmd.tint;
            s[i].uv = uvs[i];
        }
        raster.DrawScreenQuad(s, sh);
    } else {
        ClipVertex c[4];
        for (int i = 0; i < 4; ++i) {
            const Vector3& p = cmd.corners[i];
            c[i].clip = view.worldToClip * Vector4(p.x, p.y, p.z, 1.0f);
            c[i].color = cmd.tint;
            c[i].uv = uvs[i];
        }
        raster.DrawQuad(c, sh);
    }
    raster.SetClipRect(std::nullopt);
}

struct Item {
    Ref<Renderer> renderer;
    const Material* material;
    int queue;
    float distance;
    size_t order;
    const RenderContext::QuadCommand* quad;
};

void DrawItem(const Item& item, bool opaque, const FrameView& view, Rasterizer& raster) {
    if (item.quad) {
        DrawQuadCommand(*item.quad, view, raster);
        return;
    }
    // A pass may have destroyed the renderer since it was collected.
    Renderer* r = item.renderer.get();
    if (!r) return;
    if (auto* mr = dynamic_cast<MeshRenderer*>(r)) {
        DrawMesh(*mr, *item.material, opaque, view, raster);
    } else if (auto* lr = dynamic_cast<LineRenderer*>(r)) {
        DrawLine(*lr, *item.material, opaque, view, raster);
    }
}

}  // namespace

uint64_t RenderSystem::AddPass(Pass pass) {
    auto& s = S();
    const uint64_t id = s.nextPassId++;
    s.passes.push_back(PassEntry{id, std::move(pass)});
    return id;
}

void RenderSystem::RemovePass(uint64_t id) {
    std::erase_if(S().passes, [id](const PassEntry& e) { return e.id == id; });
}

uint64_t RenderSystem::AddAfterRenderHook(std::function<void()> hook) {
    auto& s = S();
    const uint64_t id = s.nextHookId++;
    s.hooks.push_back(HookEntry{id, std::move(hook)});
    EnsureInstalled();
    return id;
}

void RenderSystem::RemoveAfterRenderHook(uint64_t id) {
    std::erase_if(S().hooks, [id](const HookEntry& e) { return e.id == id; });
}

void RenderSystem::EnsureInstalled() {
    (void)kRegistered;
    auto& s = S();
    if (s.installed) return;
    s.phaseHookId = Engine::Get().AddPhaseHook(FramePhase::Render, [] { RenderFrame(); });
    s.installed = true;
}

void RenderSystem::RenderFrame() {
    std::vector<Ref<Camera>> cameras;
    for (Camera* c : Camera::allCameras()) {
        if (c->targetTexture()) cameras.emplace_back(c);
    }
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Ref<Camera>& a, const Ref<Camera>& b) { return a->depth() < b->depth(); });
    for (auto& c : cameras) {
        if (c && c->isActiveAndEnabled()) Guarded([&] { RenderCamera(*c); });
    }
    // Copied: a hook may add or remove hooks.
    auto hooks = S().hooks;
    for (auto& h : hooks) Guarded(h.hook);
}

void RenderSystem::RenderCamera(Camera& camera) {
    std::shared_ptr<RenderTexture> target = camera.targetTexture();
    if (!target || !target->colorBuffer()) return;
    Rasterizer raster(*target);

    switch (camera.clearFlags()) {
        case CameraClearFlags::Skybox:
        case CameraClearFlags::SolidColor:
            raster.ClearColor(Color32(camera.backgroundColor()));
            raster.ClearDepth();
            break;
        case CameraClearFlags::Depth: raster.ClearDepth(); break;
        case CameraClearFlags::Nothing: break;
    }

    FrameView view{&camera, target.get(), camera.worldToCameraMatrix(), camera.projectionMatrix(), {}, {}, 0};
    view.worldToClip = view.projection * view.worldToCamera;
    EyeOf(view);

    std::vector<Item> opaque, transparent;
    std::vector<std::shared_ptr<Material>> materials;
    size_t order = 0;
    for (Renderer* r : Renderer::enabledRenderers()) {
        GameObject* go = r->gameObject();
        if (!go || !camera.SeesLayer(go->layer())) continue;
        // Held for the render: a pass may replace the renderer's material.
        materials.push_back(r->sharedMaterial() ? r->sharedMaterial() : DefaultMaterial());
        const Material* m = materials.back().get();
        const int queue = m->renderQueue();
        const float distance = -view.worldToCamera.MultiplyPoint3x4(r->bounds().center).z;
        Item item{Ref<Renderer>(r), m, queue, distance, order++, nullptr};
        (queue <= RenderQueue::GeometryLast ? opaque : transparent).push_back(item);
    }
    std::stable_sort(opaque.begin(), opaque.end(), [](const Item& a, const Item& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        return a.distance < b.distance;
    });
    for (const Item& item : opaque) Guarded([&] { DrawItem(item, true, view, raster); });

    RenderContext context(camera, *target, view.worldToClip);
    auto passes = S().passes;  // copied: a pass may add or remove passes
    for (auto& p : passes) Guarded([&] { p.pass(camera, context); });

    for (const auto& q : context.worldQuads()) {
        transparent.push_back(Item{Ref<Renderer>(), nullptr, RenderQueue::Transparent, q.sortDistance, order++, &q});
    }
    std::stable_sort(transparent.begin(), transparent.end(), [](const Item& a, const Item& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        return a.distance > b.distance;
    });
    for (const Item& item : transparent) Guarded([&] { DrawItem(item, false, view, raster); });

    for (const auto& q : context.screenQuads()) DrawQuadCommand(q, view, raster);
    target->MarkRendered();
}

}  // namespace engine
