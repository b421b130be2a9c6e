/*
 * Feeds the shared picture into a raw image and keeps that image fitted and turned. Enabling and
 * each "ShareingChanged" event go through OnShareChanged, which prepares the source: a viewer gets
 * a video surface, while the sharer's texture is supplied by Update. Update then compares the
 * sizes with those it remembered, refits on a difference, and sets the mirroring last.
 * GetRelativePosition reads the rectangle that results.
 */
#include "kavrin/share/main_image.h"

#include <any>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/utils.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform_utility.h"

namespace kavrin {
namespace {

// The value itself is not read; its initializer registers the reset while the program's globals
// are set up.
const bool kRegistered = engine::Statics::Register("kavrin.MainImage", [] { MainImage::ResetStatics(); });

// Gives 0 when there is no channel manager.
uint32_t CurrentShareId() {
    ChannelManager* cm = ChannelManager::Instance();
    return cm ? cm->CurrentShareId() : 0;
}

}  // namespace

void MainImage::ResetStatics() {
    s_instance.reset();
    ScreenRotationLock = false;
}

void MainImage::OnEnable() {
    s_instance = engine::Ref<MainImage>(this);
    m_rawImage = engine::Ref<engine::RawImage>(GetComponent<engine::RawImage>());
    if (m_rawImage) m_rawImage->SetEnabled(true);
    // Called directly once, because a sharer change from before the subscription would otherwise
    // be missed.
    OnShareChanged(CurrentShareId() == ChannelManager::Me.id);
    // The handler holds a weak reference, so an event that arrives after the image was destroyed
    // finds null and does nothing.
    engine::Ref<MainImage> self(this);
    m_eventSubId = EventBus::subscribe("ShareingChanged", [self](const std::any& payload) {
        MainImage* image = self.get();
        if (!image) return;
        // The pointer form of any_cast gives null for a payload that is not a bool; the role is
        // then worked out from the share id.
        const bool* isSharer = std::any_cast<bool>(&payload);
        image->OnShareChanged(isSharer ? *isSharer : CurrentShareId() == ChannelManager::Me.id);
    });
}

void MainImage::OnDisable() {
    // Another image may have been enabled since and taken the place; it must not be cleared by
    // this one.
    if (s_instance.get() == this) s_instance.reset();
    RemoveVideoSurface();
    if (m_rawImage) m_rawImage->SetEnabled(false);
    if (!m_eventSubId.empty()) EventBus::unSubscribe("ShareingChanged", m_eventSubId);
    m_eventSubId.clear();
}

void MainImage::RemoveVideoSurface() {
    // Destroyed at once, because OnShareChanged may add a new surface to the same object right
    // afterwards.
    if (m_videoSurface) engine::DestroyImmediate(m_videoSurface.get());
    m_videoSurface.reset();
}

void MainImage::OnShareChanged(bool isSharer) {
    if (m_rawImage) m_rawImage->SetTexture(nullptr);
    RemoveVideoSurface();
    if (isSharer) return;
    auto* surface = gameObject()->AddComponent<platform::rtc::VideoSurface>();
    surface->SetFramesPerSecond(30);
    surface->Bind(CurrentShareId());
    surface->SetEnabled(true);
    m_videoSurface = engine::Ref<platform::rtc::VideoSurface>(surface);
}

// Starts at the parent, so a canvas on the image's own object is not considered; null when no
// ancestor has one.
engine::RectTransform* MainImage::RootCanvasRect() const {
    for (engine::GameObject* o = gameObject()->parent(); o; o = o->parent()) {
        if (auto* canvas = o->GetComponent<engine::Canvas>()) {
            if (engine::Canvas* root = canvas->rootCanvas()) return root->rectTransform();
            return canvas->rectTransform();
        }
    }
    return nullptr;
}

engine::Vector2 MainImage::GetRelativePosition(engine::Vector2 screenPoint) const {
    auto* rect = dynamic_cast<engine::RectTransform*>(transform());
    if (!rect) return engine::Vector2(0, 0);
    engine::Vector2 local;
    engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, screenPoint, nullptr, &local);
    const engine::Rect r = rect->rect();
    if (r.width <= 0.0f || r.height <= 0.0f) return engine::Vector2(0, 0);
    // Local coordinates start at the centre, so half the size is added first: in an 800 by 600
    // rectangle, local (200, 150) gives (0.75, 0.75), and (-400, -300) gives (0, 0).
    return engine::Vector2((local.x + r.width / 2) / r.width, (local.y + r.height / 2) / r.height);
}

void MainImage::Update() {
    engine::RawImage* image = m_rawImage.get();
    if (!image) return;
    ChannelManager* cm = ChannelManager::Instance();

    if (cm && cm->CurrentShareId() == ChannelManager::Me.id) {
        // Taken anew every frame, so a replaced render target is followed; without a main camera
        // the last texture stays.
        if (engine::Camera* camera = engine::Camera::main()) image->SetTexture(camera->targetTexture());
    }

    if (const auto& texture = image->texture()) {
        const float texWidth = static_cast<float>(texture->width());
        const float texHeight = static_cast<float>(texture->height());
        engine::RectTransform* canvasRect = RootCanvasRect();
        const engine::Vector2 canvasSize =
            canvasRect ? engine::Vector2(canvasRect->rect().width, canvasRect->rect().height) : engine::Vector2(0, 0);
        const bool changed = texWidth != m_texWidth || texHeight != m_texHeight ||
                             engine::Screen::width() != m_screenWidth || engine::Screen::height() != m_screenHeight ||
                             canvasSize.x != m_canvasSize.x || canvasSize.y != m_canvasSize.y;
        // While the rotation is locked, the new sizes are not stored, so the difference persists
        // and the fit happens on the first frame after the unlock.
        if (changed && !ScreenRotationLock && texWidth > 0 && texHeight > 0) {
            m_texWidth = texWidth;
            m_texHeight = texHeight;
            m_screenWidth = engine::Screen::width();
            m_screenHeight = engine::Screen::height();
            m_canvasSize = canvasSize;
            // A square texture counts as portrait.
            if (texWidth > texHeight) {
                Utils::SetToLandscape();
            } else {
                Utils::SetToPortrait();
            }
            image->SetNativeSize();
            transform()->SetLocalPosition(engine::Vector3(0, 0, 0));
            if (auto* rect = dynamic_cast<engine::RectTransform*>(transform());
                rect && canvasSize.x > 0 && canvasSize.y > 0) {
                // Compares the aspects to find the limiting side. A 1280 by 720 texture in a 1000
                // by 2000 canvas is wider (1.78 against 0.5), so it takes the width 1000 and the
                // height 562.5; a 720 by 1280 one in a 2000 by 1000 canvas takes the height 1000
                // and the width 562.5.
                if (texWidth / texHeight <= canvasSize.x / canvasSize.y) {
                    rect->SetSizeDelta(engine::Vector2(canvasSize.y * texWidth / texHeight, canvasSize.y));
                } else {
                    rect->SetSizeDelta(engine::Vector2(canvasSize.x, canvasSize.x * texHeight / texWidth));
                }
            }
        }
    }

    UserStatus* sharer = cm ? cm->CurrentSharer() : nullptr;
    // Resets rotation and scale every frame, so the mirroring ends as soon as such a sharer is
    // replaced or gone.
    if (!sharer || sharer->Platform() != 2) {
        transform()->SetLocalRotation(engine::Quaternion::identity);
        transform()->SetLocalScale(engine::Vector3::one);
        return;
    }
    ChannelStatus* status = cm->GetChannelStatus();
    // Without a status, -1 matches neither mode and the last rotation and scale stay.
    const int32_t mode = status ? status->ChannelMode() : -1;
    if (mode == 1) {
        transform()->SetLocalRotation(engine::Quaternion::identity);
        transform()->SetLocalScale(engine::Vector3(1, -1, 1));
    } else if (mode == 0) {
        transform()->SetLocalRotation(engine::Quaternion::identity);
        transform()->SetLocalScale(engine::Vector3(-1, -1, 1));
    }
}

}  // namespace kavrin
