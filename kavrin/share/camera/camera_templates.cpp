/*
 * Registers one builder for each of the two plain-camera templates. Each builder puts a controller
 * and its message handler on the root, then calls Build, which creates the shared objects below
 * that root and stores the ones the controller needs in its fields. Build hands back the preview
 * image, and the builder finishes by adding its own kind of camera component there. The controller
 * must exist before Build runs, and the preview before the camera component.
 */
#include "kavrin/share/camera/camera_templates.h"

#include "kavrin/share/camera/nat_device_camera.h"
#include "kavrin/share/camera/nat_device_share_controller.h"
#include "kavrin/share/camera/web_camera.h"
#include "kavrin/share/camera/web_camera_share_controller.h"
#include "kavrin/share/share_controller_message.h"
#include "kavrin/share/share_stage.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/aspect_ratio_fitter.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {
namespace {

// Carries only what the builders still need after Build; the rest is reached through the
// controller's fields. The pointer owns nothing.
struct Arrangement {
    engine::RawImage* preview = nullptr;
};

// Builds the common arrangement under `root` and wires `controller` to it.
Arrangement Build(engine::GameObject& root, ShareController& controller) {
    engine::GameObject* cameraObject = engine::GameObject::Create("Main Camera", root.transform());
    cameraObject->SetTag("MainCamera");
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->SetClearFlags(engine::CameraClearFlags::SolidColor);
    camera->SetBackgroundColor(engine::Color::black);

    engine::GameObject* markRoot = engine::GameObject::Create("MarkRoot", root.transform());

    engine::RectTransform* canvasRect = engine::RectTransform::Create("CameraCanvas", root.transform());
    auto* canvas = canvasRect->gameObject()->AddComponent<engine::Canvas>();
    // Drawing the canvas through the camera is what brings the preview into that camera's render
    // target. An overlay canvas would go straight to the screen and be absent from it.
    canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(kCanvasDistance);

    engine::RectTransform* previewRect = engine::RectTransform::Create("Preview", canvasRect);
    previewRect->StretchToParent();
    auto* preview = previewRect->gameObject()->AddComponent<engine::RawImage>();
    preview->SetColor(engine::Color::black);
    // The picture fills the screen, so as a raycast target it would catch presses meant for other
    // elements.
    preview->SetRaycastTarget(false);
    auto* fitter = previewRect->gameObject()->AddComponent<engine::AspectRatioFitter>();
    // Enveloping fills the parent and lets the excess hang over. A 3:4 picture on a 9:16 screen
    // takes the full height and loses some of its sides, instead of leaving bars.
    fitter->SetAspectMode(engine::AspectRatioFitter::AspectMode::EnvelopeParent);

    // Created after the preview, so as the later sibling it is drawn on top of it once it is
    // activated.
    engine::RectTransform* frozenRect = engine::RectTransform::Create("FrozenView", canvasRect);
    frozenRect->StretchToParent();
    auto* frozen = frozenRect->gameObject()->AddComponent<engine::Image>();
    frozen->SetRaycastTarget(false);
    frozenRect->gameObject()->SetActive(false);

    AddPointsLayer(root.transform(), camera);

    controller.frozenQuad = engine::Ref<engine::GameObject>(frozenRect->gameObject());
    controller.markRoot = engine::Ref<engine::Transform>(markRoot->transform());
    controller.lineMaterial = engine::Material::Create("Unlit/Color");
    return {preview};
}

}  // namespace

void RegisterCameraTemplates() {
    engine::Resources::Register(kNatDeviceCameraModel, [](engine::GameObject& root) {
        auto* controller = root.AddComponent<NatDeviceShareController>();
        root.AddComponent<ShareControllerMessage>();
        Arrangement a = Build(root, *controller);
        auto* camera = a.preview->gameObject()->AddComponent<NatDeviceCamera>();
        // Both references are assigned explicitly; Awake looks them up only where they are still
        // empty.
        camera->previewPanel = engine::Ref<engine::RawImage>(a.preview);
        camera->previewAspectFitter =
            engine::Ref<engine::AspectRatioFitter>(a.preview->GetComponent<engine::AspectRatioFitter>());
    });
    engine::Resources::Register(kWebCameraModel, [](engine::GameObject& root) {
        auto* controller = root.AddComponent<WebCameraShareController>();
        root.AddComponent<ShareControllerMessage>();
        Arrangement a = Build(root, *controller);
        a.preview->gameObject()->AddComponent<WebCamera>();
    });
}

}  // namespace kavrin
