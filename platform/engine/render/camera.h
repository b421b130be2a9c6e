#pragma once
// Camera: a view of the scene, rendered into its target texture every frame.
//
// Conventions (the engine's): the camera looks down its transform's +Z with
// +Y up (left-handed world); screen coordinates are target pixels with the
// origin at the bottom-left; viewport coordinates run 0 … 1 over the target;
// the z of a screen or viewport point is the distance in front of the
// camera, along its forward axis (not along the ray).
//
// Projection: perspective (fieldOfView = vertical angle in degrees) or
// orthographic (orthographicSize = half the view height in world units),
// with nearClipPlane and farClipPlane. `aspect` is the target's width /
// height (the Screen's when there is no target) unless set with SetAspect.
// `projectionMatrix` is computed from these unless set explicitly (e.g. from
// an AR camera's intrinsics) until ResetProjectionMatrix. Matrices follow
// matrix4x4.h: worldToCameraMatrix = Scale(1, 1, −1) × inverse(TRS(position,
// rotation, one)); the transform's scale does not change the view.
//
// Rendering: every enabled camera on an active object that has a target
// texture renders once per frame, in order of `depth` (then of enabling), in
// the Render phase (render_system.h). Without a target a camera renders
// nothing (there is no display). Render() renders at once, also when the
// camera is disabled. The pixel size (pixelWidth/pixelHeight) is the
// target's, or the Screen's without a target.
//
// `Camera::main()` is the first enabled camera tagged "MainCamera" on an
// active object, or null.
//
// Thread rule: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/ray.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/render/render_texture.h"

namespace engine {

// Skybox is accepted and clears like SolidColor (there is no sky to draw).
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Component {
public:
    Camera();
    ~Camera() override;

    static Camera* main();
    // The enabled cameras on active objects, in the order they were enabled.
    static const std::vector<Camera*>& allCameras();

    bool orthographic() const { return m_orthographic; }
    void SetOrthographic(bool on) { m_orthographic = on; }
    float orthographicSize() const { return m_orthographicSize; }
    void SetOrthographicSize(float size) { m_orthographicSize = size; }
    float fieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(float degrees) { m_fieldOfView = degrees; }
    float nearClipPlane() const { return m_near; }
    void SetNearClipPlane(float d) { m_near = d; }
    float farClipPlane() const { return m_far; }
    void SetFarClipPlane(float d) { m_far = d; }

    float aspect() const;
    void SetAspect(float aspect) { m_aspect = aspect; }
    void ResetAspect() { m_aspect = 0.0f; }

    CameraClearFlags clearFlags() const { return m_clearFlags; }
    void SetClearFlags(CameraClearFlags flags) { m_clearFlags = flags; }
    const Color& backgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const Color& color) { m_backgroundColor = color; }

    float depth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }
    // One bit per layer; everything by default.
    int32_t cullingMask() const { return m_cullingMask; }
    void SetCullingMask(int32_t mask) { m_cullingMask = mask; }
    bool SeesLayer(int layer) const {
        return layer >= 0 && layer < 32 && ((static_cast<uint32_t>(m_cullingMask) >> layer) & 1u);
    }

    const std::shared_ptr<RenderTexture>& targetTexture() const { return m_target; }
    void SetTargetTexture(std::shared_ptr<RenderTexture> target) { m_target = std::move(target); }

    int pixelWidth() const;
    int pixelHeight() const;

    Matrix4x4 projectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4& m);
    void ResetProjectionMatrix() { m_customProjection = false; }
    bool hasCustomProjection() const { return m_customProjection; }
    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 cameraToWorldMatrix() const;
    // projectionMatrix × worldToCameraMatrix.
    Matrix4x4 worldToClipMatrix() const;

    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 ScreenToViewportPoint(const Vector3& screen) const;
    Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
    // Rays start on the near plane and run through the point.
    Ray ScreenPointToRay(const Vector3& screen) const;
    Ray ScreenPointToRay(const Vector2& screen) const { return ScreenPointToRay(Vector3(screen)); }
    Ray ViewportPointToRay(const Vector3& viewport) const;

    // Renders into the target now (nothing without a target).
    void Render();

    // Register with and leave the list of enabled cameras: subclasses that
    // override them must call them.
    void OnEnable() override;
    void OnDisable() override;

private:
    bool m_orthographic = false;
    float m_orthographicSize = 5.0f;
    float m_fieldOfView = 60.0f;
    float m_near = 0.3f;
    float m_far = 1000.0f;
    float m_aspect = 0.0f;  // 0: from the target or the Screen
    CameraClearFlags m_clearFlags = CameraClearFlags::SolidColor;
    Color m_backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};
    float m_depth = 0.0f;
    int32_t m_cullingMask = -1;
    std::shared_ptr<RenderTexture> m_target;
    bool m_customProjection = false;
    Matrix4x4 m_projection;
};

}  // namespace engine
