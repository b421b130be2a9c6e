/*
 * Keeps the list of enabled canvases and works out the size, scale and pose that a root canvas
 * gives its rectangle. A canvas below another enabled one defers to the outermost, which decides
 * render mode, camera and scale factor. Setters store their value and call Drive, which names this
 * canvas as the rectangle's driver and syncs the subtree. ForceUpdateCanvases repeats that sync
 * for each active root and then applies the aspect fitters.
 */
#include "platform/engine/ui/canvas.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/aspect_ratio_fitter.h"
#include "platform/engine/ui/canvas_scaler.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/ui_hierarchy.h"
#include "platform/engine/ui/ui_render_pass.h"

namespace engine {
namespace {

// Never destroyed: canvases still unregister while the last scenes are torn
// down at process exit.
std::vector<Canvas*>& Registry() {
    static auto* canvases = new std::vector<Canvas*>();
    return *canvases;
}

const bool kRegistered = Statics::Register("engine.Canvas", [] { Registry().clear(); });

}  // namespace

Canvas::Canvas() = default;
// Erasing is harmless if OnDisable has already removed the pointer, and no dangling entry can
// remain.
Canvas::~Canvas() { std::erase(Registry(), this); }

void Canvas::SetRenderMode(RenderMode mode) {
    m_renderMode = mode;
    Drive();
}

void Canvas::SetWorldCamera(Camera* camera) {
    m_worldCamera = Ref<Camera>(camera);
    Drive();
}

void Canvas::SetPlaneDistance(float distance) {
    m_planeDistance = distance;
    Drive();
}

void Canvas::SetScaleFactor(float factor) {
    // The negated test also refuses NaN; the old factor stays.
    if (!(factor > 0.0f)) {
        Debug::LogError("Canvas: a scale factor must be above zero");
        return;
    }
    m_scaleFactor = factor;
    Drive();
}

float Canvas::scaleFactor() const {
    const Canvas* root = rootCanvas();
    // Recurses once at most, as the outermost canvas is its own root.
    if (root != this) return root->scaleFactor();
    if (m_renderMode != RenderMode::WorldSpace) {
        // An enabled scaler overrides the stored factor, except in world space.
        if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->enabled()) {
            return scaler->ComputeScaleFactor(pixelSize());
        }
    }
    return m_scaleFactor;
}

bool Canvas::isRootCanvas() const {
    const GameObject* go = gameObject();
    // Disabled canvases above do not count, so disabling an outer one can turn this one into a
    // root.
    for (const GameObject* o = go ? go->parent() : nullptr; o; o = o->parent()) {
        for (Canvas* c : o->GetComponents<Canvas>()) {
            if (c->enabled()) return false;
        }
    }
    return true;
}

Canvas* Canvas::rootCanvas() const {
    const Canvas* root = this;
    const GameObject* go = gameObject();
    for (const GameObject* o = go ? go->parent() : nullptr; o; o = o->parent()) {
        for (Canvas* c : o->GetComponents<Canvas>()) {
            // Keeps overwriting on the way up, so the outermost enabled canvas wins and not the
            // nearest.
            if (c->enabled()) root = c;
        }
    }
    return const_cast<Canvas*>(root);
}

RectTransform* Canvas::rectTransform() const { return RectTransform::Require(gameObject()); }

RenderMode Canvas::effectiveRenderMode() const {
    const Canvas* root = rootCanvas();
    // Camera mode without a camera falls back to overlay, so callers that see ScreenSpaceCamera
    // may use the root's camera without a null check.
    if (root->m_renderMode == RenderMode::ScreenSpaceCamera && !root->m_worldCamera) {
        return RenderMode::ScreenSpaceOverlay;
    }
    return root->m_renderMode;
}

Camera* Canvas::eventCamera() const {
    const Canvas* root = rootCanvas();
    switch (effectiveRenderMode()) {
        case RenderMode::ScreenSpaceOverlay:
            return nullptr;
        case RenderMode::ScreenSpaceCamera:
            return root->m_worldCamera.get();
        case RenderMode::WorldSpace:
            // World space has no such fallback in its mode, so the main camera stands in here.
            return root->m_worldCamera ? root->m_worldCamera.get() : Camera::main();
    }
    return nullptr;
}

Vector2 Canvas::pixelSize() const {
    if (effectiveRenderMode() == RenderMode::ScreenSpaceCamera) {
        const Camera* cam = rootCanvas()->m_worldCamera.get();
        return Vector2(static_cast<float>(cam->pixelWidth()), static_cast<float>(cam->pixelHeight()));
    }
    return Vector2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
}

bool Canvas::DrivesRoot() const {
    return enabled() && m_renderMode != RenderMode::WorldSpace && isRootCanvas();
}

Vector2 Canvas::RootSize() const {
    const float s = scaleFactor();
    // Size in canvas units: 1920 by 1080 pixels at a factor of 2 give 960 by 540.
    return pixelSize() / (s > 0.0f ? s : 1.0f);
}

// Meant for a root canvas: the camera branch reads this canvas's own camera, while the mode comes
// from the root. Outside camera mode the centre sits at half the pixel size, for 1920 by 1080 at
// (960, 540, 0), with the factor as scale.
void Canvas::ComputeRootPose(Vector3* position, Quaternion* rotation, Vector3* scale) const {
    const float s = scaleFactor();
    if (effectiveRenderMode() != RenderMode::ScreenSpaceCamera) {
        const Vector2 px = pixelSize();
        *position = Vector3(px.x / 2.0f, px.y / 2.0f, 0.0f);
        *rotation = Quaternion::identity;
        *scale = Vector3(s, s, s);
        return;
    }
    // The plane at planeDistance that the camera's view fills exactly, so
    // canvas points and the camera's screen points coincide (also for
    // off-centre projections).
    const Camera* cam = m_worldCamera.get();
    const float d = m_planeDistance;
    const Vector3 bl = cam->ViewportToWorldPoint(Vector3(0.0f, 0.0f, d));
    const Vector3 tr = cam->ViewportToWorldPoint(Vector3(1.0f, 1.0f, d));
    const Quaternion q = cam->transform()->rotation();
    const Vector3 diagonal = tr - bl;
    const Vector2 size = RootSize();
    // Projecting the diagonal on the camera's right axis gives the plane's width in world units. A
    // width of 9.6 over 960 canvas units makes a scale of 0.01. An empty size uses the plain
    // factor and avoids dividing by zero.
    const float sx = size.x > 0.0f ? Vector3::Dot(diagonal, q * Vector3::right) / size.x : s;
    const float sy = size.y > 0.0f ? Vector3::Dot(diagonal, q * Vector3::up) / size.y : s;
    *position = cam->ViewportToWorldPoint(Vector3(0.5f, 0.5f, d));
    *rotation = q;
    *scale = Vector3(sx, sy, sy);
}

void Canvas::Drive() {
    GameObject* go = gameObject();
    if (!go) return;
    RectTransform* rt = RectTransform::Require(go);
    // The driver must be set before the sync, which works on the same rectangle.
    rt->SetDrivingCanvas(this);
    rt->SyncSubtree();
}

void Canvas::Awake() { Drive(); }

void Canvas::OnEnable() {
    auto& r = Registry();
    // Guards against a second entry, which would make the canvas appear twice in ActiveCanvases.
    if (std::find(r.begin(), r.end(), this) == r.end()) r.push_back(this);
    EventSystem::EnsureInstalled();
    UIRenderPass::EnsureRegistered();
    Drive();
}

void Canvas::OnDisable() { std::erase(Registry(), this); }

// Sorts by hierarchy path, compared number by number, so a parent precedes its children: [0], [0,
// 2], [1]. The result is a copy, and later changes to the registry do not disturb a caller's loop.
std::vector<Canvas*> Canvas::ActiveCanvases() {
    std::vector<std::pair<std::vector<int>, Canvas*>> keyed;
    for (Canvas* c : Registry()) {
        if (c->isActiveAndEnabled()) keyed.emplace_back(detail::HierarchyPath(c->gameObject()), c);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Canvas*> out;
    out.reserve(keyed.size());
    for (auto& [key, c] : keyed) out.push_back(c);
    return out;
}

void Canvas::ForceUpdateCanvases() {
    for (Canvas* c : ActiveCanvases()) {
        // Nested canvases are reached through their root's subtree.
        if (!c->isRootCanvas()) continue;
        // Sizes must be current before the fitters below read their parents' rectangles.
        c->rectTransform()->SyncSubtree();
        // Fitters react to their parents' sizes; parents come first.
        for (AspectRatioFitter* f : c->gameObject()->GetComponentsInChildren<AspectRatioFitter>()) {
            if (f->enabled()) f->Apply();
        }
    }
}

}  // namespace engine
