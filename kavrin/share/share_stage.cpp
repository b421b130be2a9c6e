/*
 * Builds two separate UI layers out of plain objects: the stretched raw image for the shared view,
 * and the camera-bound canvas that carries the point markers. Neither function keeps state; what
 * the caller needs for wiring is returned.
 */
#include "kavrin/share/share_stage.h"

#include "kavrin/share/main_image.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

ShareStage AddShareStage(engine::Transform* canvas) {
    ShareStage stage;
    auto* image = engine::RectTransform::Create("mainImage", canvas);
    image->StretchToParent();
    image->SetPivot(engine::Vector2(0.5f, 0.5f));
    image->gameObject()->AddComponent<engine::RawImage>();
    image->gameObject()->AddComponent<MainImage>();
    stage.mainImage = image;
    return stage;
}

engine::RectTransform* AddPointsLayer(engine::Transform* parent, engine::Camera* camera) {
    auto* canvasRect = engine::RectTransform::Create("PointsCanvas", parent);
    auto* canvas = canvasRect->gameObject()->AddComponent<engine::Canvas>();
    canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    // The plane distance below is read from this camera once, so its near plane must be set
    // beforehand: 0.1 gives 0.11. Without a camera it is a fixed 0.31.
    canvas->SetWorldCamera(camera);
    // Nearer than any mark, so the markers lie over the whole view.
    canvas->SetPlaneDistance(camera ? camera->nearClipPlane() + 0.01f : 0.31f);
    canvas->SetSortingOrder(10);
    auto* points = engine::RectTransform::Create("PointsRoot", canvasRect);
    points->StretchToParent();
    points->SetPivot(engine::Vector2(0.5f, 0.5f));
    return points;
}

}  // namespace kavrin
