#pragma once
// ScreenRecorder: saves the member's screen as they see it beside the video
// frames the RTC engine saves (--frames).
//
// Whenever the frame recorder takes a frame ("sent_000030.png",
// "received_1001_000030.png"), the screen of that moment — the scene with
// every UI canvas, banners and dialogs drawn over it (engine ScreenCapture)
// — is saved after the frame's rendering as "screen_" + that name in the
// same folder ("screen_sent_000030.png"), and traced as
// {"kind": "screen", "file": ..., "frame": ...}. Frames taken in one engine
// frame share one capture. Encoding and writing happen on the worker pool.
//
// Held by std::shared_ptr. OnFrameSaved is safe from any thread; Install
// and the captures are main thread only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavrin {

class ScreenRecorder : public std::enable_shared_from_this<ScreenRecorder> {
public:
    explicit ScreenRecorder(std::filesystem::path folder);

    // Starts capturing after each frame's rendering (an after-render hook).
    void Install();
    // A frame named `frameName` was taken: capture the screen at this moment.
    void OnFrameSaved(const std::string& frameName);
    // Captures now what OnFrameSaved asked for (what the hook runs).
    void CapturePending();

    int written() const { return m_written; }
    int pending() const { return m_inFlight; }

private:
    std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::vector<std::string> m_pending;  // guarded by m_mutex
    std::atomic<int> m_written{0};
    std::atomic<int> m_inFlight{0};
    std::atomic<bool> m_errorLogged{false};
};

}  // namespace kavrin
