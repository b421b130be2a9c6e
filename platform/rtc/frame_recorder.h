#pragma once
// FrameRecorder: keeps every Nth frame the engine sends and every Nth frame
// it receives, as PNG pictures in a folder, for whoever runs the app to look
// at what crossed the relay.
//
// Files: "sent_<sequence>.png" and "received_<uid>_<sequence>.png" (the
// sender's sequence number, six digits at least), written upright. The first
// frame of each stream is kept, then every Nth. Encoding and writing happen
// on the worker pool, so the engine's threads only pay for a copy.
//
// Held by std::shared_ptr (the writes in progress hold it too). Thread
// rule: safe from any thread (the engine calls it from its own).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtc/rtc_engine.h"

namespace platform::rtc {

class FrameRecorder : public VideoFrameObserver, public std::enable_shared_from_this<FrameRecorder> {
public:
    // Creates `folder` when missing; `every` below 1 is taken as 1.
    FrameRecorder(std::filesystem::path folder, int every);

    bool WantsCaptureFrame(uint64_t sequence) override;
    void OnCaptureVideoFrame(const VideoFrame& frame) override;
    bool WantsRenderFrame(uint32_t uid, uint64_t sequence) override;
    void OnRenderVideoFrame(uint32_t uid, const VideoFrame& frame) override;

    // Called with the file name of every frame taken, on the thread that
    // delivered it, before the picture is written (e.g. to save the screen
    // at the same moment). Set it before frames flow.
    void SetListener(std::function<void(const std::string& name)> listener) { m_listener = std::move(listener); }

    // Pictures written so far, and those still being written.
    int written() const { return m_written; }
    int pending() const { return m_pending; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    bool Take(uint64_t& counter);
    void Save(const VideoFrame& frame, std::string name);

    std::filesystem::path m_folder;
    int m_every;
    std::function<void(const std::string&)> m_listener;
    std::mutex m_mutex;
    uint64_t m_sentCount = 0;                     // guarded by m_mutex
    std::map<uint32_t, uint64_t> m_receivedCount;  // guarded by m_mutex
    std::atomic<int> m_written{0};
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_errorLogged{false};
};

}  // namespace platform::rtc
