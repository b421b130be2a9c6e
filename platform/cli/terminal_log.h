#pragma once
// TerminalLogSink: the log on stderr as a person reads it. Like the engine's
// stderr sink ("[warning] text" lines, plain lines for Log), but without the
// rich-text colour tags that the apps' log texts carry. Traces keep the
// texts as they were written.
//
// UseTerminalLog() puts it in place of the stderr sink when stderr is a
// terminal; a pipe or a file keeps the exact texts for whatever reads them.
//
// Thread rule: Write is called under the log's lock (engine::Debug).

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/cli/command_line.h"
#include "platform/engine/debug.h"

namespace platform::cli {

class TerminalLogSink : public engine::LogSink {
public:
    explicit TerminalLogSink(std::FILE* out = stderr) : m_out(out) {}

    void Write(const engine::LogEntry& entry) override { std::fputs(Line(entry).c_str(), m_out); }

    // The line written for `entry`, with its line break.
    static std::string Line(const engine::LogEntry& entry) {
        std::string text = StripColorTags(entry.text);
        if (entry.type == engine::LogType::Log) return text + "\n";
        return "[" + std::string(engine::LogTypeName(entry.type)) + "] " + text + "\n";
    }

private:
    std::FILE* m_out;
};

// Replaces the default sinks with a TerminalLogSink when stderr is a
// terminal (or `force`); true when it did.
inline bool UseTerminalLog(bool force = false) {
    if (!force && ::isatty(STDERR_FILENO) != 1) return false;
    engine::Debug::RemoveAllSinks();
    engine::Debug::AddSink(std::make_shared<TerminalLogSink>());
    return true;
}

}  // namespace platform::cli
