/*
 * Turns a JSON-lines script into a sorted list of actions and runs each one once when its time
 * comes. Parse fills the list, Load takes it over and, if some action waits for a text, attaches a
 * log sink that notes when that text first appears. Start fixes the zero of the script's clock,
 * and Update compares it with the due times and hands due actions to Run. Run dispatches on the
 * action's key and leaves unknown keys to the extensions.
 */
#include "platform/android/script_runner.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/android/method_channel.h"
#include "platform/android/native_callbacks.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"

namespace platform::android {
namespace {

std::vector<ScriptRunner::Extension>& Extensions() {
    static std::vector<ScriptRunner::Extension> e;
    return e;
}

const bool kRegistered =
    engine::Statics::Register("android.ScriptRunner", [] { Extensions().clear(); });

}  // namespace

// Log lines come from any thread: the first time of each text is kept under
// a lock of its own.
class ScriptRunner::Watch : public engine::LogSink {
public:
    explicit Watch(std::vector<std::string> texts) {
        // -1 marks a text not seen yet. Actions that wait for the same text share one entry.
        for (auto& t : texts) m_first.emplace(std::move(t), -1.0);
    }
    void Write(const engine::LogEntry& entry) override { Note(entry.text, entry.time); }
    void WriteEvent(const engine::TraceEvent& event) override { Note(event.fields, event.time); }
    // The time of the first line that had `text`, or a negative value.
    double FirstTime(const std::string& text) const {
        std::lock_guard lock(m_mutex);
        auto it = m_first.find(text);
        return it == m_first.end() ? -1.0 : it->second;
    }

private:
    void Note(const std::string& line, double time) {
        std::lock_guard lock(m_mutex);
        // One line can satisfy several texts. A time once set is kept, so later matches do not
        // move an action's due time.
        for (auto& [text, first] : m_first) {
            if (first < 0 && line.find(text) != std::string::npos) first = time;
        }
    }

    mutable std::mutex m_mutex;
    std::map<std::string, double> m_first;  // guarded by m_mutex
};

// Appends to `out` and then sorts all of it, so entries already there are merged by time with the
// new ones.
bool ScriptRunner::Parse(const std::string& text, std::vector<ScriptAction>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Counting "\r" as blank lets files with CRLF line ends have empty lines.
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) {
            error = "line " + std::to_string(number) + ": not a JSON object";
            return false;
        }
        if (!j.contains("at") || !j["at"].is_number() || j["at"].get<double>() < 0) {
            error = "line " + std::to_string(number) + ": \"at\" must be a number of seconds";
            return false;
        }
        if (j.contains("after") && (!j["after"].is_string() || j["after"].get<std::string>().empty())) {
            error = "line " + std::to_string(number) + ": \"after\" must be a text to wait for";
            return false;
        }
        out.push_back(ScriptAction{j["at"].get<double>(), j, number});
    }
    // The sort must be stable: actions with equal "at" keep their file order, which is the order
    // Update runs them in.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScriptAction& a, const ScriptAction& b) { return a.at < b.at; });
    return true;
}

void ScriptRunner::Load(std::vector<ScriptAction> actions, std::string defaultChannel) {
    // The old sink is detached before it is dropped, so a second Load does not leave it receiving
    // log lines.
    if (m_watch) engine::Debug::RemoveSink(m_watch);
    m_watch.reset();
    m_actions = std::move(actions);
    // m_done runs parallel to m_actions, and m_ran counts its true entries; remaining() relies on
    // that.
    m_done.assign(m_actions.size(), false);
    m_ran = 0;
    m_channel = std::move(defaultChannel);
    std::vector<std::string> texts;
    for (const auto& a : m_actions) {
        if (a.action.contains("after")) texts.push_back(a.action["after"].get<std::string>());
    }
    if (!texts.empty()) {
        m_watch = std::make_shared<Watch>(std::move(texts));
        engine::Debug::AddSink(m_watch);
    }
}

void ScriptRunner::OnDestroy() {
    if (m_watch) engine::Debug::RemoveSink(m_watch);
    m_watch.reset();
}

// For example, with the run started at 2.0, a text first seen at 5.0 and "at" 1.5, the action is
// due at 3.0 + 1.5 = 4.5. A text seen before the start counts as seen at 0, so the action is then
// due at 1.5.
double ScriptRunner::DueAt(const ScriptAction& a) const {
    if (!a.action.contains("after")) return a.at;
    const double first = m_watch ? m_watch->FirstTime(a.action["after"].get<std::string>()) : -1.0;
    // Log times count from the process start, the script's from Start().
    return first < 0 ? -1.0 : std::max(0.0, first - m_start) + a.at;
}

void ScriptRunner::AddExtension(Extension extension) { Extensions().push_back(std::move(extension)); }

void ScriptRunner::Start() { m_start = engine::Time::realtimeSinceStartup(); }

void ScriptRunner::Update() {
    const double now = engine::Time::realtimeSinceStartup() - m_start;
    // Every open action is checked instead of stopping at the first that is not due: the list is
    // sorted by "at", and an action still waiting for its text may stand before others that are
    // due.
    for (size_t i = 0; i < m_actions.size() && m_ran < m_actions.size(); ++i) {
        if (m_done[i]) continue;
        const double due = DueAt(m_actions[i]);
        if (due < 0 || due > now) continue;
        // Marked done before it runs, so an action that throws is logged once and not tried again
        // each frame.
        m_done[i] = true;
        ++m_ran;
        const ScriptAction& a = m_actions[i];
        try {
            Run(a);
        } catch (const std::exception& e) {
            engine::Debug::LogError("script line " + std::to_string(a.line) + ": " + e.what());
        }
    }
}

// The first key matched in this order wins: a line with both "call" and "quit" only makes the
// call. A value of the wrong JSON type throws, and Update logs it with the script line.
void ScriptRunner::Run(const ScriptAction& a) {
    const auto& j = a.action;
    if (j.contains("call")) {
        std::vector<nlohmann::json> args;
        if (j.contains("args") && j["args"].is_array()) {
            for (const auto& arg : j["args"]) args.push_back(arg);
        }
        MethodChannel::Invoke(j.value("channel", m_channel), j["call"].get<std::string>(), std::move(args));
        return;
    }
    if (j.contains("callback")) {
        NativeCallbacks::Send(j.value("object", std::string(kBridgeObject)),
                              j["callback"].get<std::string>(), j.value("payload", std::string()));
        return;
    }
    if (j.contains("pause")) {
        engine::Application::SetPaused(j["pause"].get<bool>());
        return;
    }
    if (j.contains("quit")) {
        // A value that is not an integer, such as true, ends the run with code 0.
        engine::Application::Quit(j["quit"].is_number_integer() ? j["quit"].get<int>() : 0);
        return;
    }
    // Extensions are asked in the order they were added, and the first to return true ends the
    // search.
    for (auto& extension : Extensions()) {
        if (extension(j)) return;
    }
    throw std::runtime_error("no one takes the action " + j.dump());
}

}  // namespace platform::android
