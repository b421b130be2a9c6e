/*
 * Shows a picture inside the sharer's camera view and lets local fingers and viewers' requests
 * move, zoom and turn it. AttachTo builds the canvas and the hidden image, ShowPicture fills and
 * reveals it, and Close empties it again; the latter two also keep the view mode's picture flag in
 * step. Both kinds of input end in the same few operations (Offset, Scale, Turn, ResetRotate), and
 * their entry points do nothing unless a picture is shown. Zoom limits and fitting depend on
 * corners projected through the canvas's camera, so that camera is checked again each frame.
 */
#include "kavrin/share/share_image_controller.h"

#include <algorithm>
#include <cmath>

#include "kavrin/share/share_controller.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/render/texture_utils.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform_utility.h"

namespace kavrin {
namespace {

// The camera the sharer's view is rendered with: the main camera of the
// controller's own hierarchy, else the scene's main camera.
engine::Camera* ViewCamera(engine::Component* owner) {
    if (owner) {
        for (engine::Camera* camera : owner->gameObject()->GetComponentsInChildren<engine::Camera>()) {
            // The hierarchy may hold other cameras, so both the tag and the active state decide; a
            // switched-off main camera is passed over.
            if (camera->isActiveAndEnabled() && camera->gameObject()->tag() == "MainCamera") return camera;
        }
    }
    return engine::Camera::main();
}

// A sprite needs a Texture2D. One that already is passes through uncopied, while a render target
// is copied, so the picture stays still when the target is drawn to again. Null or another kind of
// texture gives null.
std::shared_ptr<engine::Texture2D> AsTexture2D(const std::shared_ptr<engine::Texture>& texture) {
    if (auto picture = std::dynamic_pointer_cast<engine::Texture2D>(texture)) return picture;
    if (auto target = std::dynamic_pointer_cast<engine::RenderTexture>(texture)) {
        return engine::CopyToTexture2D(target, engine::TextureFormat::RGBA32);
    }
    return nullptr;
}

}  // namespace

// Fills only references that are still empty, so values assigned elsewhere are kept. If the
// transform is not a RectTransform the cast gives null, and the moving and measuring methods
// return early.
void ShareImageController::Awake() {
    if (!rectTrans) rectTrans = engine::Ref<engine::RectTransform>(dynamic_cast<engine::RectTransform*>(transform()));
    if (!shareImg) shareImg = engine::Ref<engine::Image>(GetComponent<engine::Image>());
}

bool ShareImageController::shown() const { return shareImg && shareImg->enabled() && shareImg->sprite() != nullptr; }

engine::Camera* ShareImageController::renderCamera() const { return m_canvas ? m_canvas->worldCamera() : nullptr; }

// Without a camera the previous binding stays. The canvas is touched only when the camera really
// differs, which makes the call cheap enough for every frame.
void ShareImageController::BindCamera() {
    if (!m_canvas) return;
    engine::Camera* camera = ViewCamera(m_owner.get());
    if (camera && m_canvas->worldCamera() != camera) m_canvas->SetWorldCamera(camera);
}

// The main camera may appear or be replaced after the layer was attached, so the binding is
// renewed here.
void ShareImageController::LateUpdate() { BindCamera(); }

ShareImageController* ShareImageController::AttachTo(ShareController& controller) {
    if (auto* existing = dynamic_cast<ShareImageController*>(controller.shareImage())) return existing;
    auto* canvasRect = engine::RectTransform::Create("ShareImageCanvas", controller.transform());
    auto* canvas = canvasRect->gameObject()->AddComponent<engine::Canvas>();
    // An overlay canvas would not be drawn by the camera and would be missing from its render
    // target.
    canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
    canvas->SetPlaneDistance(kPlaneDistance);
    canvas->SetSortingOrder(1);

    auto* imageRect = engine::RectTransform::Create(kObjectName, canvasRect);
    // With the pivot in the middle, turning and zooming happen about the picture's centre, and
    // local position zero centres it.
    imageRect->SetPivot(engine::Vector2(0.5f, 0.5f));
    auto* image = imageRect->gameObject()->AddComponent<engine::Image>();
    // Touches go through the picture to the main image.
    image->SetRaycastTarget(false);
    image->SetEnabled(false);
    auto* layer = imageRect->gameObject()->AddComponent<ShareImageController>();
    layer->shareImg = engine::Ref<engine::Image>(image);
    layer->rectTrans = engine::Ref<engine::RectTransform>(imageRect);
    layer->m_canvas = engine::Ref<engine::Canvas>(canvas);
    layer->m_owner = engine::Ref<engine::Component>(&controller);
    // Needs the canvas and the owner set above: without the canvas it returns at once, and without
    // the owner it would skip the controller's own camera.
    layer->BindCamera();
    controller.SetShareImage(layer);
    return layer;
}

// ---- showing and hiding ------------------------------------------------------------

void ShareImageController::ShowPicture(std::shared_ptr<engine::Texture> texture) {
    std::shared_ptr<engine::Texture2D> picture = AsTexture2D(texture);
    // Checked before anything is changed, so an unusable texture leaves the picture now shown as
    // it was.
    if (!picture || picture->width() <= 0 || picture->height() <= 0 || !shareImg || !rectTrans) {
        engine::Debug::LogWarning("ShareImageController: no picture to show");
        return;
    }
    auto sprite = engine::Sprite::Create(
        picture, engine::Rect(0, 0, static_cast<float>(picture->width()), static_cast<float>(picture->height())),
        engine::Vector2(0.5f, 0.5f));
    if (!sprite) return;
    shareImg->SetSprite(sprite);
    shareImg->SetEnabled(true);
    // Sets the size but not the scale, so an earlier zoom remains until the delayed fit works out
    // a new scale from it.
    shareImg->SetNativeSize();
    rectTrans->SetLocalRotation(engine::Quaternion::identity);
    rectTrans->SetLocalPosition(engine::Vector3(0, 0, 0));
    BindCamera();
    if (CameraViewMode* mode = cameraViewModel()) mode->SetIsPictureSharing(true);
    // A second picture within the delay replaces the pending fit, leaving one fit, timed from the
    // latest picture.
    if (m_fitInvoke) CancelInvoke(m_fitInvoke);
    // The callback may run after the layer is gone; this reference then tests false and the fit is
    // skipped.
    engine::Ref<ShareImageController> self(this);
    m_fitInvoke = Invoke(
        [self] {
            if (!self) return;
            self->m_fitInvoke = 0;
            if (self->shown()) self->ResizeToFillScreen();
        },
        kFitDelay);
}

void ShareImageController::Close() {
    // Otherwise the fit meant for this picture could still run on one shown shortly afterwards.
    if (m_fitInvoke) CancelInvoke(m_fitInvoke);
    m_fitInvoke = 0;
    if (shareImg) {
        shareImg->SetEnabled(false);
        shareImg->SetSprite(nullptr);
    }
    if (CameraViewMode* mode = cameraViewModel()) mode->SetIsPictureSharing(false);
}

// ---- measuring -----------------------------------------------------------------------

std::array<engine::Vector2, 4> ShareImageController::ScreenCorners() {
    std::array<engine::Vector2, 4> points{};
    if (!rectTrans) return points;
    const auto world = rectTrans->GetWorldCorners();
    engine::Camera* camera = renderCamera();
    for (size_t i = 0; i < 4; ++i) points[i] = engine::RectTransformUtility::WorldToScreenPoint(camera, world[i]);
    // The corners turn with the picture, so their original order does not say which is on the left
    // now. Sorting by x puts the left pair first, then each pair is ordered by y. With a slight
    // tilt the left pair may arrive as (90, 600), (110, 200); the swap puts the lower one first.
    std::sort(points.begin(), points.end(), [](const engine::Vector2& a, const engine::Vector2& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    if (points[0].y > points[1].y) std::swap(points[0], points[1]);
    if (points[2].y > points[3].y) std::swap(points[2], points[3]);
    return points;
}

// The corners are sorted by where they lie now, so after a quarter turn width and height change
// places.
engine::Vector2 ShareImageController::ScreenSize() {
    const auto c = ScreenCorners();
    return engine::Vector2(c[2].x - c[0].x, c[1].y - c[0].y);
}

// ---- moving, zooming, turning -----------------------------------------------------------

void ShareImageController::Offset(float x, float y) {
    if (!rectTrans) return;
    rectTrans->SetLocalPosition(rectTrans->localPosition() + engine::Vector3(x, y, 0));
}

// Adds the speed to the scale rather than multiplying: 1.0 with 0.05 becomes 1.05. A limit applies
// only when both directions have reached it: on a 1080 × 1920 screen a picture 1200 wide and 1000
// high (1.11 and 0.52) can still grow.
void ShareImageController::Scale(float speed) {
    if (!rectTrans) return;
    const engine::Vector2 size = ScreenSize();
    const float rw = size.x / static_cast<float>(std::max(engine::Screen::width(), 1));
    const float rh = size.y / static_cast<float>(std::max(engine::Screen::height(), 1));
    if (speed > 0 && rw > kEnlargeLimit && rh > kEnlargeLimit) return;
    if (speed < 0 && rw <= kShrinkLimit && rh <= kShrinkLimit) return;
    engine::Vector3 scale = rectTrans->localScale();
    scale.x = std::max(scale.x + speed, kMinScale);
    scale.y = std::max(scale.y + speed, kMinScale);
    rectTrans->SetLocalScale(scale);
}

void ShareImageController::ResizeToFillScreen() {
    if (!rectTrans) return;
    const engine::Vector2 size = ScreenSize();
    float reference = 0, measured = 0;
    if (size.y <= size.x) {
        reference = static_cast<float>(engine::Screen::width());
        measured = size.x;
    } else {
        reference = static_cast<float>(engine::Screen::height());
        measured = size.y;
    }
    // A picture without extent on the screen would mean dividing by zero; the scale stays as it
    // is.
    if (measured <= 0) return;
    const float scale = rectTrans->localScale().x * reference * kFillShare / measured;
    rectTrans->SetLocalScale(engine::Vector3(scale, scale, 1));
}

void ShareImageController::Turn(float degree) {
    if (rectTrans) rectTrans->Rotate(engine::Vector3(0, 0, degree));
}

float ShareImageController::SnapAngle(float degrees) {
    // fmod keeps the sign, so negative angles are lifted into 0 to 360 first: −30 becomes 330 and
    // snaps to 0, 450 becomes 90, and 300 gives −90.
    float a = std::fmod(degrees, 360.0f);
    if (a < 0) a += 360.0f;
    if (a <= 45.0f || a >= 315.0f) return 0.0f;
    if (a <= 135.0f) return 90.0f;
    if (a <= 225.0f) return 180.0f;
    return -90.0f;
}

void ShareImageController::ResetRotate() {
    if (!rectTrans) return;
    // Writes x and y as zero too, so any tilt out of the picture plane is removed along with the
    // snap.
    rectTrans->SetLocalEulerAngles(engine::Vector3(0, 0, SnapAngle(rectTrans->localEulerAngles().z)));
}

void ShareImageController::Rotate(float degree) {
    if (!shown()) return;
    // Turning comes before fitting so that the fit measures the turned picture: a landscape
    // picture turned by 90 is now upright and is fitted to the screen's height. The snap at the
    // end removes whatever the turn left beside a quarter turn.
    Turn(degree);
    rectTrans->SetLocalPosition(engine::Vector3(0, 0, 0));
    ResizeToFillScreen();
    ResetRotate();
}

// ---- the sharer's fingers ------------------------------------------------------------------

void ShareImageController::On_Twist(const engine::Gesture& gesture) {
    if (shown()) Turn(gesture.twistAngle);
}

void ShareImageController::On_TouchDown2Fingers(const engine::Gesture& gesture) {
    if (shown()) Offset(gesture.deltaPosition.x, gesture.deltaPosition.y);
}

void ShareImageController::On_TouchUp2Fingers(const engine::Gesture&) {
    // While the fingers are down the picture turns freely; it snaps only when they lift.
    if (shown()) ResetRotate();
}

void ShareImageController::On_Pinch(const engine::Gesture& gesture) {
    // A pinch of 20 in a frame of 0.02 s changes the scale by 20 × 0.02 × 0.1 = 0.04.
    if (shown()) Scale(gesture.deltaPinch * static_cast<float>(engine::Time::deltaTime()) * kPinchFactor);
}

// ---- the viewers' requests -------------------------------------------------------------------

void ShareImageController::RemoteTouchControl(const TouchData& touchData) {
    if (!shown()) return;
    switch (touchData.type) {
        case GestureType::TwoFingerDrag:
            Offset(touchData.deltaPosition.x, touchData.deltaPosition.y);
            break;
        case GestureType::TwoFingerRelease:
            ResetRotate();
            break;
        case GestureType::Twist:
            Turn(touchData.twistAngle);
            break;
        case GestureType::Pinch:
            // Uses the sharer's own frame time, not the viewer's, so the same request zooms
            // further when frames here take longer.
            Scale(touchData.deltaPinch * static_cast<float>(engine::Time::deltaTime()) * kPinchFactor);
            break;
        default:
            break;
    }
}

void ShareImageController::RemoteControl(const MouseData& mouseData) {
    if (!shown()) return;
    const float dt = static_cast<float>(engine::Time::deltaTime());
    // The wheel goes first: a message with both wheel and movement only zooms. The zoom is scaled
    // by frame time, whereas the movement is a distance already and is not.
    if (mouseData.scrollWheel != 0.0f) {
        Scale(mouseData.scrollWheel * mouseZoomSpeed * dt);
    } else if (mouseData.deltaPositionX != 0.0f || mouseData.deltaPositionY != 0.0f) {
        Offset(mouseData.deltaPositionX * mouseMoveSpeed, mouseData.deltaPositionY * mouseMoveSpeed);
    }
}

}  // namespace kavrin
