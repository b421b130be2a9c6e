#include "kavrin/share/share_stage.h"

#include "kavrin/share/main_image.h"
#include "platform/engine/game_object.h"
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

    auto* points = engine::RectTransform::Create("PointsRoot", canvas);
    points->StretchToParent();
    points->SetPivot(engine::Vector2(0.5f, 0.5f));
    stage.pointsRoot = points;
    return stage;
}

}  // namespace kavrin
