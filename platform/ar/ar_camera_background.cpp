/*
 * Saves the camera's clear settings when enabled, draws the device picture into the camera's
 * target in LateUpdate, and restores the settings when disabled. The picture and the projection
 * both come from the same DisplayTransform, which keeps them in line.
 */
#include "platform/ar/ar_camera_background.h"

#include "platform/ar/ar_camera_manager.h"

namespace platform::ar {

void ArCameraBackground::OnEnable() {
    auto* cam = GetComponent<engine::Camera>();
    if (!cam)
        return;
    m_flags = cam->clearFlags();
    m_colour = cam->backgroundColor();
    // Tells OnDisable that there is something to restore; without a camera at enable time nothing
    // was saved.
    m_saved = true;
}

void ArCameraBackground::LateUpdate() {
    auto* cam = GetComponent<engine::Camera>();
    auto* manager = GetComponent<ArCameraManager>();
    if (!cam || !manager)
        return;
    CpuImage image;
    if (!manager->subsystemRunning() || !manager->TryAcquireLatestCpuImage(image)) {
        cam->SetClearFlags(engine::CameraClearFlags::SolidColor);
        cam->SetBackgroundColor(engine::Color::black);
        return;
    }
    const DisplayTransform display = manager->displayTransform();
    cam->SetProjectionMatrix(display.ProjectionMatrix(cam->nearClipPlane(), cam->farClipPlane()));
    if (const auto& target = cam->targetTexture(); target && target->IsCreated()) {
        display.Draw(image.image()->rgb, *target);
        // Clearing colour as well would wipe the picture just drawn.
        cam->SetClearFlags(engine::CameraClearFlags::Depth);
    }
}

void ArCameraBackground::OnDisable() {
    auto* cam = GetComponent<engine::Camera>();
    if (!cam || !m_saved)
        return;
    cam->SetClearFlags(m_flags);
    cam->SetBackgroundColor(m_colour);
    cam->ResetProjectionMatrix();
}

}  // namespace platform::ar
