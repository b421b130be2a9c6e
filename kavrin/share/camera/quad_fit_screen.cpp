/*
 * Scales and places a quad so that it fills a camera's view near the far plane. Fit computes the
 * size from the camera's projection and remembers the screen size, which Update compares each
 * frame to decide on a new fit. Start separately turns the texture coordinates once.
 */
#include "kavrin/share/camera/quad_fit_screen.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "platform/engine/render/camera.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace kavrin {

namespace {
// The insets are in world units and keep the quad short of the far plane, where it would risk
// being clipped.
constexpr float kOrthographicInset = 1.0f;
constexpr float kPerspectiveInset = 0.15f;
constexpr float kOrthographicThickness = 0.1f;
}  // namespace

void QuadFitScreen::OnEnable() {
    quadCam = engine::Camera::main();
    Fit();
}

void QuadFitScreen::Fit() {
    screenWidth = static_cast<float>(engine::Screen::width());
    screenHeight = static_cast<float>(engine::Screen::height());
    engine::Camera* cam = quadCam.get();
    if (!cam) return;
    engine::Transform* camT = cam->transform();
    engine::Transform* t = transform();
    float depth;
    if (cam->orthographic()) {
        depth = cam->farClipPlane() - kOrthographicInset;
        height = 2.0f * cam->orthographicSize();
        width = height * cam->aspect();
        t->SetLocalScale({width, height, kOrthographicThickness});
    } else {
        // Cameras of this engine always render their whole target, so there
        // is no viewport to reset.
        depth = cam->farClipPlane() - kPerspectiveInset;
        // The tangent needs half the angle in radians. With a field of view of 60 degrees and
        // depth 100, the height is 2 × 100 × 0.577 = 115.5, and a 1920 × 1080 screen gives a width
        // of 205.3.
        const float halfFov = cam->fieldOfView() * 0.5f * std::numbers::pi_v<float> / 180.0f;
        height = 2.0f * depth * std::tan(halfFov);
        width = screenHeight > 0 ? height * screenWidth / screenHeight : height;
        t->SetLocalScale({width, height, 1.0f});
    }
    t->SetPositionAndRotation(camT->position() + camT->forward() * depth, camT->rotation());
}

void QuadFitScreen::Start() {
    auto* filter = GetComponent<engine::MeshFilter>();
    if (!filter || !filter->sharedMesh()) return;
    float angle = rotatespeed;
    if (switchfun) angle *= engine::Time::deltaTime();
    // Without a turn the method leaves before the copy, so the filter keeps its shared mesh.
    if (angle == 0.0f) return;
    auto mesh = std::make_shared<engine::Mesh>(*filter->sharedMesh());
    const float rad = angle * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(rad), s = std::sin(rad);
    std::vector<engine::Vector2> uv = mesh->uv();
    // Shifts the centre to the origin, rotates and shifts back: at 90 degrees (1, 0.5) becomes
    // (0.5, 1).
    for (auto& p : uv) {
        const float x = p.x - 0.5f, y = p.y - 0.5f;
        p = {x * c - y * s + 0.5f, x * s + y * c + 0.5f};
    }
    mesh->SetUVs(std::move(uv));
    filter->SetSharedMesh(std::move(mesh));
}

void QuadFitScreen::Update() {
    if (static_cast<float>(engine::Screen::width()) != screenWidth ||
        static_cast<float>(engine::Screen::height()) != screenHeight)
        Fit();
}

}  // namespace kavrin
