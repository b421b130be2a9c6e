/*
 * Turns active canvases into quads by two routes: a render system pass that draws into a camera's
 * render, and a direct one that rasterizes overlay canvases into a texture. Both give a group to
 * each root canvas and each canvas that overrides sorting, run layout before any geometry is read,
 * sort the groups, then walk each group's objects and draw their quads under the mask's clip
 * rectangle. The camera route also hands each group a sort distance, while the overlay route
 * relies on paint order alone. The only state kept between calls is the registration flag.
 */
#include "platform/engine/ui/ui_render_pass.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/rasterizer.h"
#include "platform/engine/render/render_context.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/render_system.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_mask_2d.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/ui_hierarchy.h"

namespace engine {
namespace {

bool g_registered = false;  // passes are code: they survive Engine::Reset

// True when an enabled canvas on this very object overrides sorting, which makes the object the
// head of a group of its own.
bool SortsOnItsOwn(const GameObject* go) {
    for (Canvas* c : go->GetComponents<Canvas>()) {
        if (c->enabled() && c->overrideSorting()) return true;
    }
    return false;
}

// Appends the enabled graphics at and below `go` in pre-order, so a parent is painted before its
// children and an earlier sibling before a later one. `groupRoot` is true just for the object a
// group starts at: with the canvas checks applied there too, an overriding canvas would stop at
// itself and collect nothing.
void Collect(const GameObject* go, bool groupRoot, std::vector<Graphic*>& out) {
    if (!go->activeInHierarchy()) return;
    if (!groupRoot) {
        // The callers make a separate group for such a canvas; descending here as well would draw
        // its graphics twice.
        if (SortsOnItsOwn(go)) return;
        for (Canvas* c : go->GetComponents<Canvas>()) {
            // A disabled nested canvas takes its whole subtree out of this group, not just its own
            // graphics.
            if (!c->enabled()) return;
        }
    }
    for (Graphic* g : go->GetComponents<Graphic>()) {
        if (g->enabled()) out.push_back(g);
    }
    for (const auto& child : go->children()) Collect(child.get(), false, out);
}

// Camera and layer are read from the root canvas, so a nested canvas that sorts on its own is
// still drawn by the cameras that draw its root.
bool DrawnBy(const Canvas* canvas, const Camera& camera) {
    const Canvas* root = canvas->rootCanvas();
    switch (canvas->effectiveRenderMode()) {
        case RenderMode::ScreenSpaceOverlay:
            return false;
        case RenderMode::ScreenSpaceCamera:
            return root->worldCamera() == &camera;
        case RenderMode::WorldSpace:
            return camera.SeesLayer(root->gameObject()->layer());
    }
    return false;
}

}  // namespace

void UIRenderPass::EnsureRegistered() {
    if (g_registered) return;
    g_registered = true;
    RenderSystem::AddPass([](Camera& camera, RenderContext& context) { Draw(camera, context); });
}

void UIRenderPass::Draw(Camera& camera, RenderContext& context) {
    struct Group {
        Canvas* canvas;
        float distance;
        std::vector<int> path;
    };
    std::vector<Group> groups;
    bool laidOut = false;
    for (Canvas* c : Canvas::ActiveCanvases()) {
        // A nested canvas without its own sorting gets no group: Collect reaches its graphics from
        // the canvas above it.
        if (!c->isRootCanvas() && !c->overrideSorting()) continue;
        if (!DrawnBy(c, camera)) continue;
        // Layout waits until a canvas for this camera turns up, so a camera without one costs no
        // layout. It has to run before the world position below is read.
        if (!laidOut) {
            Canvas::ForceUpdateCanvases();
            laidOut = true;
        }
        float distance = c->rootCanvas()->planeDistance();
        // A world-space canvas is placed by the depth of its own position, so a nested one can
        // differ in distance from its root.
        if (c->effectiveRenderMode() == RenderMode::WorldSpace) {
            distance = camera.WorldToScreenPoint(c->rectTransform()->position()).z;
        }
        groups.push_back(Group{c, distance, detail::HierarchyPath(c->gameObject())});
    }
    // Lowest sorting order first; the same order: farther first, then
    // earlier in the hierarchy first — so what the event system reports as
    // topmost is drawn last.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.canvas->sortingOrder() != b.canvas->sortingOrder()) {
            return a.canvas->sortingOrder() < b.canvas->sortingOrder();
        }
        if (a.distance != b.distance) return a.distance > b.distance;
        // A path that is a prefix of another compares less, so a canvas at {0, 2} is drawn before
        // one nested in it at {0, 2, 1}.
        return a.path < b.path;
    });

    // The renderer draws farther groups first; a canvas that sorts above a
    // nearer one is pulled to that one's distance so that it still comes
    // later (equal distances keep submission order).
    for (size_t i = 1; i < groups.size(); ++i) {
        // Going left to right carries the smallest distance so far along: 10, 20, 15 becomes 10,
        // 10, 10. Each step relies on the entry before it being adjusted already.
        groups[i].distance = std::min(groups[i].distance, groups[i - 1].distance);
    }

    std::vector<Graphic::Quad> quads;
    for (const Group& group : groups) {
        context.SetSortDistance(group.distance);
        std::vector<Graphic*> graphics;
        Collect(group.canvas->gameObject(), true, graphics);
        for (Graphic* g : graphics) {
            quads.clear();
            g->CollectQuads(quads);
            if (quads.empty()) continue;
            const auto clip = RectMask2D::ScreenClip(g->gameObject(), &camera);
            if (clip) {
                // An empty clip rectangle hides the graphic altogether. Leaving before SetClipRect
                // means there is no clip to reset.
                if (clip->width <= 0.0f || clip->height <= 0.0f) continue;
                context.SetClipRect(*clip);
            }
            for (const Graphic::Quad& q : quads) {
                context.DrawQuad(std::span<const Vector3, 4>(q.corners), q.texture, q.uvRect, q.tint,
                                 true);
            }
            // The clip belongs to this graphic alone; left set, it would also cut the next graphic
            // that has no mask.
            if (clip) context.ResetClipRect();
        }
    }
    // Whatever is submitted to this context next must not inherit the last group's distance.
    context.ResetSortDistance();
}

void UIRenderPass::DrawOverlays(RenderTexture& target) {
    if (!target.colorBuffer()) return;
    Rasterizer raster(target);
    struct Group {
        Canvas* canvas;
        std::vector<int> path;
    };
    std::vector<Group> groups;
    bool laidOut = false;
    for (Canvas* c : Canvas::ActiveCanvases()) {
        if (!c->isRootCanvas() && !c->overrideSorting()) continue;
        if (c->effectiveRenderMode() != RenderMode::ScreenSpaceOverlay) continue;
        if (!laidOut) {
            Canvas::ForceUpdateCanvases();
            laidOut = true;
        }
        groups.push_back(Group{c, detail::HierarchyPath(c->gameObject())});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.canvas->sortingOrder() != b.canvas->sortingOrder()) {
            return a.canvas->sortingOrder() < b.canvas->sortingOrder();
        }
        // Distance plays no part for overlays: equal sorting orders fall straight through to the
        // hierarchy.
        return a.path < b.path;
    });
    std::vector<Graphic::Quad> quads;
    for (const Group& group : groups) {
        std::vector<Graphic*> graphics;
        Collect(group.canvas->gameObject(), true, graphics);
        for (Graphic* g : graphics) {
            quads.clear();
            g->CollectQuads(quads);
            if (quads.empty()) continue;
            const auto clip = RectMask2D::ScreenClip(g->gameObject(), nullptr);
            if (clip && (clip->width <= 0.0f || clip->height <= 0.0f)) continue;
            // An empty optional lifts the clip, so a graphic without a mask is drawn in full.
            raster.SetClipRect(clip);
            for (const Graphic::Quad& q : quads) {
                // Sampling the target while drawing into it would feed half-finished pixels back
                // into the picture.
                if (q.texture && q.texture.get() == static_cast<const Texture*>(&target)) continue;
                Shading sh;
                sh.texture = q.texture.get();
                // With depth neither tested nor written, a later quad covers an earlier one, so
                // the order of the loops alone decides what lies on top.
                sh.depthTest = false;
                sh.depthWrite = false;
                const Rect& uv = q.uvRect;
                // Listed in the order of the quad's corners: minimum corner, up, across, down. A
                // uvRect at (0.5, 0) of size 0.5 by 1 gives (0.5, 0), (0.5, 1), (1, 1), (1, 0).
                const Vector2 uvs[4] = {{uv.xMin(), uv.yMin()}, {uv.xMin(), uv.yMax()},
                                        {uv.xMax(), uv.yMax()}, {uv.xMax(), uv.yMin()}};
                // Overlay world coordinates are screen pixels.
                ScreenVertex v[4];
                for (int i = 0; i < 4; ++i) {
                    v[i].x = q.corners[i].x;
                    v[i].y = q.corners[i].y;
                    v[i].color = q.tint;
                    v[i].uv = uvs[i];
                }
                raster.DrawScreenQuad(v, sh);
            }
            raster.SetClipRect(std::nullopt);
        }
    }
}

}  // namespace engine
