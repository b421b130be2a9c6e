/*
 * Turns queued frame names into PNG files of the rendered screen. Names enter a locked queue from
 * whichever thread saved the frame, the after-render hook swaps the queue out and takes one
 * capture for the whole batch, and a worker job encodes that capture once and writes it under each
 * name. The in-flight count spans the job, so a caller can tell when the writing is over.
 */
#include "kavrin/app/screen_recorder.h"

#include <nlohmann/json.hpp>

#include "platform/engine/debug.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/render_system.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/ui/screen_capture.h"
#include "platform/engine/workers.h"
#include "platform/files/atomic_write.h"

namespace kavrin {

ScreenRecorder::ScreenRecorder(std::filesystem::path folder) : m_folder(std::move(folder)) {}

void ScreenRecorder::Install() {
    // The hook holds only a weak pointer, so it does not keep the recorder alive. A shared_ptr
    // must already own the object here, or the lock below would yield null.
    std::weak_ptr<ScreenRecorder> weak = weak_from_this();
    engine::RenderSystem::AddAfterRenderHook([weak] {
        if (auto self = weak.lock()) self->CapturePending();
    });
}

void ScreenRecorder::OnFrameSaved(const std::string& frameName) {
    std::lock_guard lock(m_mutex);
    m_pending.push_back(frameName);
}

void ScreenRecorder::CapturePending() {
    std::vector<std::string> names;
    {
        std::lock_guard lock(m_mutex);
        names.swap(m_pending);
    }
    if (names.empty()) return;
    auto shot = engine::ScreenCapture::Capture();
    if (!shot) return;
    const int w = shot->width(), h = shot->height();
    const auto* texels = reinterpret_cast<const uint8_t*>(shot->colorBuffer());
    // The job can outlive this call, so it gets its own copy of the texels, four bytes each: 120 x
    // 200 makes 96000.
    std::vector<uint8_t> rgba(texels, texels + static_cast<size_t>(w) * h * 4);
    for (const std::string& name : names) {
        engine::Debug::Trace("screen", nlohmann::json{{"file", "screen_" + name}, {"frame", name}}.dump());
    }
    // Counted before the job is queued, so pending() cannot read 0 while the job still waits to
    // run.
    ++m_inFlight;
    engine::Workers::Enqueue([self = shared_from_this(), rgba = std::move(rgba), w, h, names = std::move(names)] {
        // The screen is opaque: RGB is a quarter less to compress.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
            pixels[i * 3] = rgba[i * 4];
            pixels[i * 3 + 1] = rgba[i * 4 + 1];
            pixels[i * 3 + 2] = rgba[i * 4 + 2];
        }
        const auto png = engine::EncodePng(pixels, w, h, engine::PixelLayout::RGB24, /*bottomUp=*/true);
        for (const std::string& name : names) {
            platform::files::Status saved = png.empty()
                                                ? platform::files::Status(platform::files::Fail("PNG encoding failed"))
                                                : platform::files::WriteFileAtomic(self->m_folder / ("screen_" + name), png);
            if (saved) {
                ++self->m_written;
            } else if (!self->m_errorLogged.exchange(true)) {
                engine::Debug::LogError("screen " + name + " not saved: " + saved.error());
            }
        }
        --self->m_inFlight;
    });
}

}  // namespace kavrin
