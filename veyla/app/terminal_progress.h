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
// warnings and errors (every line with `verbose`) through the bar.
//
// Thread rule: safe from any thread (log lines come from workers too).

#include <cstdio>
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
