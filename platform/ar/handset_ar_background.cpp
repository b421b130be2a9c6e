/*
 * Keeps a camera's pose, projection and background in step with the current AR session's frame.
 * OnEnable stores the camera's clear settings, LateUpdate overrides them, and OnDisable puts them
 * back. Between frames the last picture and its intrinsics are held, so a paused session can be
 * redrawn.
 */
#include "platform/ar/handset_ar_background.h"

#include "platform/ar/handset_ar_session.h"
#include "platform/engine/screen.h"
#include "platform/engine/transform.h"

namespace platform::ar {

void HandsetArBackground::OnEnable() {
    auto* cam = GetComponent<engine::Camera>();
    if (!cam)
        return;
    m_flags = cam->clearFlags();
    m_colour = cam->backgroundColor();
    // Without this mark OnDisable would write default settings to a camera that was not there on
    // enabling.
    m_saved = true;
}

void HandsetArBackground::LateUpdate() {
    auto* cam = GetComponent<engine::Camera>();
    HandsetArSession* session = HandsetArSession::Current();
    if (!cam)
        return;
    const bool running = session && session->status() == HandsetArSessionStatus::Running;
    const HandsetArCameraImageBytes bytes =
        running ? session->frame().AcquireCameraImageBytes() : HandsetArCameraImageBytes{};
    if (bytes.isAvailable) {
        const HandsetArFrame& frame = session->frame();
        // This pose already contains the screen's roll, which the projection set below expects.
        const Pose pose = frame.displayPose();
        transform()->SetPositionAndRotation(pose.position, pose.rotation);
        m_lastImage = bytes.image;
        m_lastPicture = frame.displayTransform().picture();
    } else if (!(session && session->status() == HandsetArSessionStatus::Paused && m_lastImage)) {
        // A paused session keeps showing its last picture; otherwise black.
        m_lastImage.reset();
        // Reached when no picture is available and there is no paused one to keep; the projection
        // is left as it was.
        cam->SetClearFlags(engine::CameraClearFlags::SolidColor);
        cam->SetBackgroundColor(engine::Color::black);
        return;
    }
    // The frame's display transform is for the display geometry; the camera
    // may render into a target of another size.
    const DisplayTransform view(m_lastPicture, cam->pixelWidth(), cam->pixelHeight(),
                                engine::Screen::orientation());
    cam->SetProjectionMatrix(view.ProjectionMatrix(cam->nearClipPlane(), cam->farClipPlane()));
    if (const auto& target = cam->targetTexture(); target && target->IsCreated()) {
        view.Draw(m_lastImage->rgb, *target);
        // Clearing colour here would wipe out the picture just drawn, so depth alone is cleared.
        cam->SetClearFlags(engine::CameraClearFlags::Depth);
    }
}

void HandsetArBackground::OnDisable() {
    auto* cam = GetComponent<engine::Camera>();
    if (!cam || !m_saved)
        return;
    cam->SetClearFlags(m_flags);
    cam->SetBackgroundColor(m_colour);
    cam->ResetProjectionMatrix();
}

}  // namespace platform::ar
