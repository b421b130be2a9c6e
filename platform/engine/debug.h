#pragma once
// The debug log.
//
// Debug::Log / LogWarning / LogError / LogException write one entry to every
// installed sink, unless the log is switched off (SetEnabled(false)), in which
// case nothing is written anywhere. Texts are UTF-8 and kept as given,
// including rich-text colour tags.
//
// Thread rule: safe from any thread; sinks are called under one lock, in the
// order entries were written.

#include <chrono>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace engine {

enum class LogType { Log, Warning, Error, Exception };

std::string_view LogTypeName(LogType type);

struct LogEntry {
    LogType type = LogType::Log;
    std::string text;
    int frame = 0;        // Time::frameCount when written
    double time = 0.0;    // Time::realtimeSinceStartup when written
};

// A structured trace event: what happened besides log lines (host calls,
// state snapshots, notices shown to the user). `fields` is a JSON object text.
struct TraceEvent {
    std::string kind;
    std::string fields;
    int frame = 0;
    double time = 0.0;
};

// A destination for log entries (and trace events, for the sinks that keep
// them). Write is called under the log's lock.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
    virtual void WriteEvent(const TraceEvent& event) { (void)event; }
};

// Writes "[Warning] text" lines to stderr (plain lines for Log).
class StderrSink : public LogSink {
public:
    void Write(const LogEntry& entry) override;
};

// Writes one JSON object per line: {"t":...,"frame":...,"kind":"log",
// "level":...,"text":...} for log lines, and {"t":...,"frame":...,"kind":...,
// <fields>} for trace events.
class TraceFileSink : public LogSink {
public:
    explicit TraceFileSink(const std::string& path);
    bool ok() const { return m_out.good(); }
    void Write(const LogEntry& entry) override;
    // {"t":...,"frame":...,"kind":...} followed by the event's fields.
    void WriteEvent(const TraceEvent& event) override;
    // Appends one already-serialised JSON object as a line.
    void WriteLine(const std::string& json);

private:
    std::mutex m_mutex;
    std::ofstream m_out;  // guarded by m_mutex
};

// Keeps every entry in memory for tests to read.
class CaptureSink : public LogSink {
public:
    void Write(const LogEntry& entry) override;
    void WriteEvent(const TraceEvent& event) override;
    std::vector<LogEntry> Entries() const;
    std::vector<TraceEvent> Events() const;
    // Events of one kind, their fields parsed.
    std::vector<std::string> EventFields(std::string_view kind) const;
    std::vector<std::string> Texts() const;
    bool Contains(std::string_view text) const;
    size_t Count(std::string_view text) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<LogEntry> m_entries;  // guarded by m_mutex
    std::vector<TraceEvent> m_events;  // guarded by m_mutex
};

class Debug {
public:
    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);
    // Logs the exception's message (type Exception). Accepts a null pointer.
    static void LogException(const std::exception_ptr& error);
    static void LogException(const std::exception& error);

    template <typename... A>
    static void LogFormat(fmt::format_string<A...> format, A&&... args) {
        Log(fmt::format(format, std::forward<A>(args)...));
    }

    static void Write(LogType type, std::string_view text);
    // Records a trace event (also while the log is switched off: traces are
    // for the one who runs the app, not the app's own debug log). `fieldsJson`
    // is a JSON object text; secrets never go in.
    static void Trace(std::string_view kind, std::string fieldsJson);

    // The on/off switch of the whole log.
    static void SetEnabled(bool on);
    static bool IsEnabled();

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    // Installs the default set: a stderr sink only.
    static void ResetSinks();
    static void RemoveAllSinks();
};

// Describes an exception_ptr as text ("unknown exception" when it is not a
// std::exception).
std::string DescribeException(const std::exception_ptr& error);

}  // namespace engine
