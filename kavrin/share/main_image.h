#pragma once
// MainImage: the full-screen raw image named "mainImage" that shows the
// shared view, on the sharer and on every viewer. Its rectangle (pivot at its
// centre) defines the viewer's coordinates of the video.
//
// Every frame: on the sharer it shows the main camera's render target; a
// texture whose size (or the screen's, or the root canvas's) changed turns the
// device to the texture's orientation (landscape when wider than high) and
// fits the image inside the canvas with the texture's aspect, unless the
// rotation is locked (ScreenRotationLock). A sharer with platform code 2 is
// shown mirrored: vertically in screen-sharing mode (channel mode 1), both
// axes in camera mode (0).
//
// Video source: while enabled it is `instance`; on every sharer change
// ("ShareingChanged") the texture is cleared and the RTC video view removed;
// a viewer then attaches a new video view (platform::rtc::VideoSurface) for
// the current share id, drawing into this image at 30 frames per second.
//
// Thread rule: main thread only.

#include <cstdint>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/rtc/video_surface.h"

namespace kavrin {

class ChannelManager;

class MainImage : public engine::Component {
public:
    // The enabled main image, or null.
    static MainImage* instance() { return s_instance.get(); }
    // The resource panel locks the screen rotation while it is open; the UI
    // shell forwards its flag here.
    static inline bool ScreenRotationLock = false;
    static void ResetStatics();

    engine::RawImage* rawImage() const { return m_rawImage.get(); }
    platform::rtc::VideoSurface* videoSurface() const { return m_videoSurface.get(); }

    // A screen point (pixels, origin bottom-left) normalized to this image's
    // rectangle: 0 … 1 across the displayed video, origin at its bottom-left;
    // points outside give values outside 0 … 1.
    engine::Vector2 GetRelativePosition(engine::Vector2 screenPoint) const;

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    // Clears the texture, removes the video view and, when this user is not
    // the sharer, attaches one for the current share id.
    void OnShareChanged(bool isSharer);
    void RemoveVideoSurface();
    engine::RectTransform* RootCanvasRect() const;

    static inline engine::Ref<MainImage> s_instance;

    engine::Ref<engine::RawImage> m_rawImage;
    engine::Ref<platform::rtc::VideoSurface> m_videoSurface;
    std::string m_eventSubId;
    float m_texWidth = 0.0f;
    float m_texHeight = 0.0f;
    int32_t m_screenWidth = 0;
    int32_t m_screenHeight = 0;
    engine::Vector2 m_canvasSize;
};

}  // namespace kavrin
