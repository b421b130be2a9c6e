/*
 * Passes log entries and trace events to a shared list of sinks, and implements the sinks that
 * write to stderr, append JSON lines to a file or keep everything in memory. Debug stamps each
 * record with frame and time, then calls the sinks in the order they were added, under one lock.
 * That lock is not recursive, so a sink must not log, trace or change the list from inside Write
 * or WriteEvent.
 */
#include "platform/engine/debug.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/engine/time.h"

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks{std::make_shared<StderrSink>()};  // guarded by mutex
    std::atomic<bool> enabled{true};
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

std::string_view LogTypeName(LogType type) {
    switch (type) {
        case LogType::Log: return "log";
        case LogType::Warning: return "warning";
        case LogType::Error: return "error";
        case LogType::Exception: return "exception";
    }
    return "log";
}

void StderrSink::Write(const LogEntry& entry) {
    if (entry.type == LogType::Log) {
        std::fprintf(stderr, "%s\n", entry.text.c_str());
    } else {
        // %s needs a terminating null, which a string_view does not promise, hence the copy.
        std::fprintf(stderr, "[%s] %s\n", std::string(LogTypeName(entry.type)).c_str(),
                     entry.text.c_str());
    }
}

// Opened for appending, so lines already in the file stay.
TraceFileSink::TraceFileSink(const std::string& path) : m_out(path, std::ios::app) {}

void TraceFileSink::Write(const LogEntry& entry) {
    nlohmann::ordered_json line = {{"t", entry.time},
                                   {"frame", entry.frame},
                                   {"kind", "log"},
                                   {"level", LogTypeName(entry.type)},
                                   {"text", entry.text}};
    // Indent -1 keeps the record on one line, with line breaks in the text escaped. Bytes that are
    // not valid UTF-8 are replaced; the default handler would throw out of the logging call.
    WriteLine(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TraceFileSink::WriteEvent(const TraceEvent& event) {
    nlohmann::ordered_json line = {{"t", event.time}, {"frame", event.frame}, {"kind", event.kind}};
    // Parses without exceptions: text that is not a JSON object leaves just t, frame and kind.
    // Kind "hit" with fields {"hp":3} gives a line like {"t":1.5,"frame":90,"kind":"hit","hp":3}.
    // A field named like one of the first three replaces its value.
    auto fields = nlohmann::ordered_json::parse(event.fields, nullptr, false);
    if (fields.is_object()) {
        for (auto& [k, v] : fields.items()) line[k] = v;
    }
    WriteLine(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TraceFileSink::WriteLine(const std::string& json) {
    std::lock_guard lock(m_mutex);
    m_out << json << '\n';
    // Flushed line by line, so that what was logged before a crash has already left the process.
    m_out.flush();
}

void CaptureSink::Write(const LogEntry& entry) {
    // Readers do not hold the log's lock, so the sink needs its own.
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
}

void CaptureSink::WriteEvent(const TraceEvent& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
}

std::vector<TraceEvent> CaptureSink::Events() const {
    std::lock_guard lock(m_mutex);
    // A copy, so the caller can walk it while other threads go on logging.
    return m_events;
}

std::vector<std::string> CaptureSink::EventFields(std::string_view kind) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& e : m_events) {
        if (e.kind == kind) out.push_back(e.fields);
    }
    return out;
}

std::vector<LogEntry> CaptureSink::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<std::string> CaptureSink::Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    texts.reserve(m_entries.size());
    for (const auto& e : m_entries) texts.push_back(e.text);
    return texts;
}

// Must not lock m_mutex around this call, since Count takes it.
bool CaptureSink::Contains(std::string_view text) const { return Count(text) > 0; }

size_t CaptureSink::Count(std::string_view text) const {
    std::lock_guard lock(m_mutex);
    // Whole texts are compared: "load" does not count "load failed".
    return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                             [&](const LogEntry& e) { return e.text == text; }));
}

void CaptureSink::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_events.clear();
}

void Debug::Write(LogType type, std::string_view text) {
    auto& s = State();
    if (!s.enabled.load()) return;
    // Built before taking the lock, so entries of two threads may reach the sinks in another order
    // than their times.
    LogEntry entry{type, std::string(text), Time::frameCount(), Time::realtimeSinceStartup()};
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->Write(entry);
}

void Debug::Trace(std::string_view kind, std::string fieldsJson) {
    auto& s = State();
    // The enabled flag is not asked here: traces go on while the log is switched off.
    TraceEvent event{std::string(kind), std::move(fieldsJson), Time::frameCount(),
                     Time::realtimeSinceStartup()};
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->WriteEvent(event);
}

void Debug::Log(std::string_view text) { Write(LogType::Log, text); }
void Debug::LogWarning(std::string_view text) { Write(LogType::Warning, text); }
void Debug::LogError(std::string_view text) { Write(LogType::Error, text); }

void Debug::LogException(const std::exception_ptr& error) {
    Write(LogType::Exception, DescribeException(error));
}

void Debug::LogException(const std::exception& error) { Write(LogType::Exception, error.what()); }

void Debug::SetEnabled(bool on) { State().enabled.store(on); }
bool Debug::IsEnabled() { return State().enabled.load(); }

void Debug::AddSink(std::shared_ptr<LogSink> sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Debug::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Compares pointers, and takes out every copy of a sink that was added twice.
    std::erase(s.sinks, sink);
}

void Debug::ResetSinks() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    s.sinks.push_back(std::make_shared<StderrSink>());
}

void Debug::RemoveAllSinks() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // From here on entries and events are dropped until a sink is added or ResetSinks is called.
    s.sinks.clear();
}

std::string DescribeException(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error) return "null exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace engine
