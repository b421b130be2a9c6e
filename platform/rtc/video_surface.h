#pragma once
// VideoSurface: shows one member's remote video in a texture.
//
// Bound to a uid, it asks the process-wide RTC engine for that member's
// latest frame at most `framesPerSecond` times a second (30 by default) and,
// when a newer frame has arrived, copies it into its texture (32-bit RGBA,
// the frame's size, remade only when the size changes). When its object has
// a RawImage, the texture is shown there. Without an engine, a bound uid or
// a frame it shows nothing new; the last picture stays until a newer one
// comes or the uid changes.
//
// Thread rule: main thread only. The texture is held by the surface and the
// raw image (std::shared_ptr).

#include <cstdint>
#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/render/texture2d.h"
#include "platform/rtc/frame_rate_limiter.h"

namespace platform::rtc {

class VideoSurface : public engine::Component {
public:
    static constexpr int kDefaultFramesPerSecond = 30;

    // Shows `uid` from now on (the texture is cleared when it changes).
    void Bind(uint32_t uid);
    uint32_t uid() const { return m_uid; }
    bool bound() const { return m_bound; }
    void SetFramesPerSecond(int fps) { m_fps = fps > 0 ? fps : kDefaultFramesPerSecond; }
    int framesPerSecond() const { return m_fps; }

    // Null until the first frame.
    const std::shared_ptr<engine::Texture2D>& texture() const { return m_texture; }
    // The sender's sequence number of the frame shown (0 for none).
    uint64_t shownSequence() const { return m_shown; }
    int64_t shownTimestamp() const { return m_shownTimestamp; }

protected:
    void Update() override;
    void OnDestroy() override;

private:
    void ClearImage();

    uint32_t m_uid = 0;
    bool m_bound = false;
    int m_fps = kDefaultFramesPerSecond;
    FrameRateLimiter m_limiter;
    std::shared_ptr<engine::Texture2D> m_texture;
    uint64_t m_shown = 0;
    int64_t m_shownTimestamp = 0;
};

}  // namespace platform::rtc
