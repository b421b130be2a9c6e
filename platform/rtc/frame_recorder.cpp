/*
 * Thins the sent stream and each sender's received stream to every Nth frame and stores the kept
 * ones as PNG files. A Wants method advances the stream's counter and answers whether to keep the
 * frame; after a yes, the matching On method names the file. Both end in Save, which queues a copy
 * for a worker to encode and write.
 */
#include "platform/rtc/frame_recorder.h"

#include <fmt/format.h>

#include "platform/engine/debug.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/workers.h"
#include "platform/files/atomic_write.h"

namespace platform::rtc {

FrameRecorder::FrameRecorder(std::filesystem::path folder, int every)
    : m_folder(std::move(folder)), m_every(every < 1 ? 1 : every) {
    // With the error_code overload a folder that cannot be created is logged instead of throwing
    // out of the constructor.
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec) engine::Debug::LogError("frames folder " + m_folder.string() + ": " + ec.message());
}

// The old count is tested, so with m_every at 3 calls 1, 4 and 7 return true. The caller must hold
// m_mutex.
bool FrameRecorder::Take(uint64_t& counter) { return counter++ % static_cast<uint64_t>(m_every) == 0; }

bool FrameRecorder::WantsCaptureFrame(uint64_t) {
    std::lock_guard lock(m_mutex);
    return Take(m_sentCount);
}

bool FrameRecorder::WantsRenderFrame(uint32_t uid, uint64_t) {
    std::lock_guard lock(m_mutex);
    // A uid seen for the first time gets a count of 0 here, so its first frame is kept.
    return Take(m_receivedCount[uid]);
}

void FrameRecorder::OnCaptureVideoFrame(const VideoFrame& frame) {
    Save(frame, fmt::format("sent_{:06}.png", frame.sequence));
}

void FrameRecorder::OnRenderVideoFrame(uint32_t uid, const VideoFrame& frame) {
    Save(frame, fmt::format("received_{}_{:06}.png", uid, frame.sequence));
}

void FrameRecorder::Save(const VideoFrame& frame, std::string name) {
    if (m_listener) m_listener(name);
    // Raised before queueing, so pending() covers pictures that no worker has started yet.
    ++m_pending;
    // The job owns copies of the frame and name, and `self` keeps the recorder alive until it
    // ends. shared_from_this needs the recorder to be held by a shared_ptr already.
    engine::Workers::Enqueue([self = shared_from_this(), this, frame, name = std::move(name)] {
        const auto layout = frame.format == VideoPixelFormat::BGRA ? engine::PixelLayout::BGRA32
                                                                   : engine::PixelLayout::RGBA32;
        const std::vector<uint8_t> png = engine::EncodePng(frame.pixels, frame.width, frame.height, layout,
                                                           /*bottomUp=*/true);
        files::Status saved = png.empty() ? files::Status(files::Fail("PNG encoding failed"))
                                          : files::WriteFileAtomic(m_folder / name, png);
        if (saved) {
            ++m_written;
        } else if (!m_errorLogged.exchange(true)) {
            // exchange returns false only for the first failure, so a full disk logs one line and
            // not one per frame.
            engine::Debug::LogError("frame " + name + " not saved: " + saved.error());
        }
        // Lowered last, so whoever sees pending() reach 0 also sees the final written() count.
        --m_pending;
    });
}

}  // namespace platform::rtc
