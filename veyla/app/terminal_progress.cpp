#include "veyla/app/terminal_progress.h"

#include <algorithm>
#include <cmath>

namespace veyla {

std::string TerminalProgress::Render(float value, const std::string& text) {
    value = std::clamp(value, 0.0f, 1.0f);
    int filled = static_cast<int>(std::lround(value * kWidth));
    std::string bar = "[";
    for (int i = 0; i < kWidth; ++i) bar += i < filled ? "#" : "\xC2\xB7";
    return bar + "] " + text;
}

void TerminalProgress::DrawLocked() {
    std::fprintf(m_out, "\r\033[2K%s", m_line.c_str());
    std::fflush(m_out);
    m_drawn = true;
}

void TerminalProgress::Show(float value, const std::string& text) {
    std::lock_guard lock(m_mutex);
    std::string line = Render(value, text);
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

void TerminalLogSink::Write(const engine::LogEntry& entry) {
    if (entry.type == engine::LogType::Log) {
        if (m_verbose) m_progress->Print(entry.text);
        return;
    }
    m_progress->Print("[" + std::string(engine::LogTypeName(entry.type)) + "] " + entry.text);
}

}  // namespace veyla
