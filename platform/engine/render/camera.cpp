/*
 * Keeps the list of enabled cameras and converts points between world, viewport and screen space.
 * Viewport space is the hub: world points reach it through the view and projection matrices, and
 * screen points by dividing by the pixel size. The pixel size also feeds the aspect, which shapes
 * the computed projection. Enabling a camera lists it and ensures that the render system is
 * installed; disabling or destroying it removes it.
 */
#include "platform/engine/render/camera.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/render/render_system.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"

namespace engine {

namespace {

std::vector<Camera*>& Enabled() {
    static std::vector<Camera*> cameras;
    return cameras;
}

const bool kRegistered = Statics::Register("engine.Camera", [] { Enabled().clear(); });

}  // namespace

Camera::Camera() { (void)kRegistered; }

// Leaves no dangling pointer in the list; erasing a camera that is already gone does nothing.
Camera::~Camera() { std::erase(Enabled(), this); }

Camera* Camera::main() {
    for (Camera* c : Enabled()) {
        if (c->gameObject() && c->gameObject()->tag() == "MainCamera") return c;
    }
    return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() { return Enabled(); }

void Camera::OnEnable() {
    auto& v = Enabled();
    // Keeps a camera listed once even if this runs twice. The order of the list matters, because
    // main() returns the first match.
    if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
    RenderSystem::EnsureInstalled();
}

void Camera::OnDisable() { std::erase(Enabled(), this); }

int Camera::pixelWidth() const { return m_target ? m_target->width() : Screen::width(); }
int Camera::pixelHeight() const { return m_target ? m_target->height() : Screen::height(); }

float Camera::aspect() const {
    // Zero or less means not set, and the ratio is derived from the pixel size.
    if (m_aspect > 0.0f) return m_aspect;
    const int h = pixelHeight();
    return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Matrix4x4 Camera::projectionMatrix() const {
    if (m_customProjection) return m_projection;
    if (m_orthographic) {
        // A size of 5 with aspect 2 gives a view 20 wide and 10 high.
        const float h = m_orthographicSize, w = m_orthographicSize * aspect();
        return Matrix4x4::Ortho(-w, w, -h, h, m_near, m_far);
    }
    return Matrix4x4::Perspective(m_fieldOfView, aspect(), m_near, m_far);
}

void Camera::SetProjectionMatrix(const Matrix4x4& m) {
    // The matrix replaces the computed one entirely, so field of view, aspect and orthographic
    // settings have no effect on the projection until the flag is cleared.
    m_projection = m;
    m_customProjection = true;
}

Matrix4x4 Camera::cameraToWorldMatrix() const {
    // View space looks down -Z while the transform looks along +Z, hence the flip. It is applied
    // before the pose here and after the inverse pose in worldToCameraMatrix; as the flip is its
    // own inverse, the two matrices undo each other.
    const Transform* t = transform();
    return Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one) *
           Matrix4x4::Scale(Vector3(1.0f, 1.0f, -1.0f));
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    const Transform* t = transform();
    return Matrix4x4::Scale(Vector3(1.0f, 1.0f, -1.0f)) *
           Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one).inverse();
}

Matrix4x4 Camera::worldToClipMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    const Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
    const Vector4 clip = projectionMatrix() * Vector4(view.x, view.y, view.z, 1.0f);
    // In a perspective view w is zero on the plane through the camera. Such a point gets the
    // viewport centre instead of a division by zero.
    const float invW = clip.w != 0.0f ? 1.0f / clip.w : 0.0f;
    return {(clip.x * invW + 1.0f) * 0.5f, (clip.y * invW + 1.0f) * 0.5f, -view.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& viewport) const {
    const Matrix4x4 invProjection = projectionMatrix().inverse();
    const float nx = viewport.x * 2.0f - 1.0f, ny = viewport.y * 2.0f - 1.0f;
    // The view-space points of this viewport position on the near and far
    // planes; the wanted point lies on the line through them at depth z.
    auto unproject = [&](float ndcZ) {
        const Vector4 v = invProjection * Vector4(nx, ny, ndcZ, 1.0f);
        return Vector3(v.x, v.y, v.z) / v.w;
    };
    const Vector3 a = unproject(-1.0f), b = unproject(1.0f);
    const float za = -a.z, zb = -b.z;
    // Depth is linear along this line in view space. It is not clamped, so a z outside the near
    // and far planes extrapolates: z equal to the near distance gives 0, a smaller z a negative t.
    const float t = zb != za ? (viewport.z - za) / (zb - za) : 0.0f;
    const Vector3 view = a + (b - a) * t;
    return cameraToWorldMatrix().MultiplyPoint3x4(view);
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& screen) const {
    // At least one pixel, so an empty target cannot cause a division by zero.
    const float w = static_cast<float>(std::max(pixelWidth(), 1));
    const float h = static_cast<float>(std::max(pixelHeight(), 1));
    return {screen.x / w, screen.y / h, screen.z};
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& viewport) const {
    return {viewport.x * static_cast<float>(pixelWidth()),
            viewport.y * static_cast<float>(pixelHeight()), viewport.z};
}

Ray Camera::ViewportPointToRay(const Vector3& viewport) const {
    // The z passed in is ignored. Taking both ends from the projection serves both modes:
    // perspective rays spread out, while orthographic ones run parallel to the forward axis.
    const Vector3 nearPoint = ViewportToWorldPoint(Vector3(viewport.x, viewport.y, m_near));
    const Vector3 farPoint = ViewportToWorldPoint(Vector3(viewport.x, viewport.y, m_far));
    return Ray(nearPoint, farPoint - nearPoint);
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const {
    return ViewportPointToRay(ScreenToViewportPoint(screen));
}

void Camera::Render() { RenderSystem::RenderCamera(*this); }

}  // namespace engine
