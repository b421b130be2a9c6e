#pragma once
// TerminalProgress: a one-line progress bar on a terminal, with log lines
// printed above it.
//
//   [##########··········] 资源下载中...37.5%
//
// Show() redraws the line when its text or bar changed; Print() clears the
// line, writes a log line and draws the bar again, so both stay readable.
// Finish() ends the bar's line.
//
// TerminalLogSink is the log sink of a run on a terminal: it prints
// warnings and errors (every line with `verbose`) through the bar, without
// the texts' colour tags.
//
// Downloads show their bytes and rate after the text:
//   [######··················] 资源下载中...25%  3.2 MiB / 12.8 MiB, 1.1 MiB/s
// FormatBytes and FormatTransfer make those figures; RateMeter measures the
// rate over the last seconds.
//
// Thread rule: safe from any thread (log lines come from workers too).

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/debug.h"

namespace veyla {

class TerminalProgress {
public:
    static constexpr int kWidth = 24;

    explicit TerminalProgress(std::FILE* out) : m_out(out) {}

    void Show(float value, const std::string& text);
    void Print(const std::string& line);
    void Finish();

    // The bar as drawn, without control characters.
    static std::string Render(float value, const std::string& text);

private:
    void DrawLocked();

    std::mutex m_mutex;
    std::FILE* m_out;       // guarded by m_mutex
    std::string m_line;     // guarded by m_mutex
    bool m_drawn = false;   // guarded by m_mutex
};

// "512 B", "12.3 KiB", "4.0 MiB", "1.25 GiB": binary units, three figures.
std::string FormatBytes(uint64_t bytes);
// "3.2 MiB / 12.8 MiB, 1.1 MiB/s"; without a known total (0) "3.2 MiB,
// 1.1 MiB/s"; the rate is left out while it is not known (negative).
std::string FormatTransfer(uint64_t done, uint64_t total, double bytesPerSecond);

// The rate of a count that grows, over the last `window` seconds.
class RateMeter {
public:
    explicit RateMeter(double window = 3.0) : m_window(window) {}
    // The count `bytes` at time `seconds` (seconds never go back).
    void Add(double seconds, uint64_t bytes);
    // Bytes per second over the window; negative until two samples at
    // different times exist.
    double BytesPerSecond() const;

private:
    double m_window;
    std::deque<std::pair<double, uint64_t>> m_samples;
};

class TerminalLogSink : public engine::LogSink {
public:
    TerminalLogSink(std::shared_ptr<TerminalProgress> progress, bool verbose)
        : m_progress(std::move(progress)), m_verbose(verbose) {}
    void Write(const engine::LogEntry& entry) override;

private:
    std::shared_ptr<TerminalProgress> m_progress;
    bool m_verbose;
};

}  // namespace veyla
