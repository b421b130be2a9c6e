/*
 * Draws a progress bar that stays on the last line of a terminal while log lines scroll above it,
 * and makes the byte and rate figures shown beside it. Show and Print take the same mutex and
 * share the last line drawn, so a log line can wipe the bar and put it back. The log sink feeds
 * Print; the figures are plain text that a caller adds to the bar's text.
 */
#include "veyla/app/terminal_progress.h"

#include <algorithm>
#include <cmath>

#include "platform/cli/command_line.h"

namespace veyla {

std::string TerminalProgress::Render(float value, const std::string& text) {
    value = std::clamp(value, 0.0f, 1.0f);
    // Rounded to the nearest cell: 0.375 fills 9 of 24, and 0.98 (23.52) already fills all of
    // them.
    int filled = static_cast<int>(std::lround(value * kWidth));
    std::string bar = "[";
    for (int i = 0; i < kWidth; ++i) bar += i < filled ? "#" : "\xC2\xB7";
    return bar + "] " + text;
}

void TerminalProgress::DrawLocked() {
    // Erasing the whole line first leaves no tail when the new text is shorter. The caller must
    // hold m_mutex.
    std::fprintf(m_out, "\r\033[2K%s", m_line.c_str());
    std::fflush(m_out);
    m_drawn = true;
}

void TerminalProgress::Show(float value, const std::string& text) {
    std::lock_guard lock(m_mutex);
    std::string line = Render(value, text);
    // m_drawn is checked too, so that the same line is drawn again after Finish.
    if (line == m_line && m_drawn) return;
    m_line = std::move(line);
    DrawLocked();
}

void TerminalProgress::Print(const std::string& line) {
    std::lock_guard lock(m_mutex);
    std::fprintf(m_out, "\r\033[2K%s\n", line.c_str());
    if (m_drawn) DrawLocked();
    std::fflush(m_out);
}

void TerminalProgress::Finish() {
    std::lock_guard lock(m_mutex);
    if (m_drawn) std::fprintf(m_out, "\n");
    std::fflush(m_out);
    m_drawn = false;
}

std::string FormatBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at the last unit, so larger values stay in TiB. 1536 becomes 1.5 after one step and
    // prints as "1.50 KiB".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char buffer[32];
    // Three figures: 1.25, 12.3, 123; a value that rounds up to 1024 stays
    // in its unit ("1024 KiB" would read oddly but is never wrong).
    std::snprintf(buffer, sizeof buffer, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value,
                  kUnits[unit]);
    return buffer;
}

std::string FormatTransfer(uint64_t done, uint64_t total, double bytesPerSecond) {
    std::string text = FormatBytes(done);
    if (total > 0) text += " / " + FormatBytes(total);
    if (bytesPerSecond >= 0) text += ", " + FormatBytes(static_cast<uint64_t>(std::llround(bytesPerSecond))) + "/s";
    return text;
}

void RateMeter::Add(double seconds, uint64_t bytes) {
    m_samples.emplace_back(seconds, bytes);
    // Keep one sample at or before the window's start, so that the rate
    // always spans the whole window once there is one.
    while (m_samples.size() > 2 && m_samples[1].first <= seconds - m_window) m_samples.pop_front();
}

double RateMeter::BytesPerSecond() const {
    if (m_samples.size() < 2) return -1;
    const auto& [t0, b0] = m_samples.front();
    const auto& [t1, b1] = m_samples.back();
    if (t1 <= t0) return -1;
    // A count that went down gives a rate of 0, where the unsigned difference would wrap to a huge
    // one.
    return static_cast<double>(b1 >= b0 ? b1 - b0 : 0) / (t1 - t0);
}

void TerminalLogSink::Write(const engine::LogEntry& entry) {
    const std::string text = platform::cli::StripColorTags(entry.text);
    if (entry.type == engine::LogType::Log) {
        if (m_verbose) m_progress->Print(text);
        return;
    }
    m_progress->Print("[" + std::string(engine::LogTypeName(entry.type)) + "] " + text);
}

}  // namespace veyla
