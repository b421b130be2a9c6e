/*
 * Each Update pulls the bound member's latest frame from the engine, copies it into the surface's
 * texture and puts that texture on the RawImage of the same object.
 */
#include "platform/rtc/video_surface.h"

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/rtc/rtc_engine.h"

namespace platform::rtc {

void VideoSurface::Bind(uint32_t uid) {
    // m_uid starts at 0, so without m_bound a first Bind(0) would look like a repeat and be
    // skipped.
    if (m_bound && uid == m_uid) return;
    m_uid = uid;
    m_bound = true;
    // Sequences count per sender; a new member's frame 1 must not pass for the old member's frame
    // 1.
    m_shown = 0;
    m_shownTimestamp = 0;
    m_limiter.Reset();
    // Must come before the reset, because ClearImage recognises the picture to remove by
    // m_texture.
    ClearImage();
    m_texture.reset();
}

void VideoSurface::Update() {
    if (!m_bound) return;
    std::shared_ptr<RtcEngine> engine = RtcEngine::Query();
    if (!engine) return;
    if (!m_limiter.Admit(engine::Time::unscaledTime(), m_fps)) return;
    std::shared_ptr<const VideoFrame> frame = engine->RemoteVideoFrame(m_uid);
    // Tests for a different sequence, not a larger one, so a sender that starts again from 1 is
    // still shown.
    if (!frame || frame->sequence == m_shown || frame->width <= 0 || frame->height <= 0) return;
    if (!m_texture || m_texture->width() != frame->width || m_texture->height() != frame->height) {
        m_texture = engine::Texture2D::Create(frame->width, frame->height, engine::TextureFormat::RGBA32);
        m_texture->SetName("RemoteVideo_" + std::to_string(m_uid));
    }
    if (frame->format == VideoPixelFormat::RGBA) {
        m_texture->LoadRawTextureData(frame->pixels);
    } else {
        // Swap blue and red into the texture's RGBA order.
        std::span<uint8_t> out = m_texture->rawData();
        for (size_t i = 0; i + 3 < frame->pixels.size() && i + 3 < out.size(); i += 4) {
            out[i] = frame->pixels[i + 2];
            out[i + 1] = frame->pixels[i + 1];
            out[i + 2] = frame->pixels[i];
            out[i + 3] = frame->pixels[i + 3];
        }
    }
    m_texture->Apply();
    m_shown = frame->sequence;
    m_shownTimestamp = frame->timestamp;
    if (auto* image = gameObject()->GetComponent<engine::RawImage>()) {
        if (image->texture() != m_texture) image->SetTexture(m_texture);
    }
}

void VideoSurface::OnDestroy() { ClearImage(); }

void VideoSurface::ClearImage() {
    if (!m_texture || !gameObject()) return;
    if (auto* image = gameObject()->GetComponent<engine::RawImage>()) {
        // A texture that someone else put on the image is left alone.
        if (image->texture() == m_texture) image->SetTexture(nullptr);
    }
}

}  // namespace platform::rtc
