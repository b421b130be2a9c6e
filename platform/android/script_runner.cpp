#include "platform/android/script_runner.h"

#include <algorithm>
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

bool ScriptRunner::Parse(const std::string& text, std::vector<ScriptAction>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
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
        out.push_back(ScriptAction{j["at"].get<double>(), j, number});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ScriptAction& a, const ScriptAction& b) { return a.at < b.at; });
    return true;
}

void ScriptRunner::Load(std::vector<ScriptAction> actions, std::string defaultChannel) {
    m_actions = std::move(actions);
    m_next = 0;
    m_channel = std::move(defaultChannel);
}

void ScriptRunner::AddExtension(Extension extension) { Extensions().push_back(std::move(extension)); }

void ScriptRunner::Start() { m_start = engine::Time::realtimeSinceStartup(); }

void ScriptRunner::Update() {
    double now = engine::Time::realtimeSinceStartup() - m_start;
    while (m_next < m_actions.size() && m_actions[m_next].at <= now) {
        const ScriptAction& a = m_actions[m_next++];
        try {
            Run(a);
        } catch (const std::exception& e) {
            engine::Debug::LogError("script line " + std::to_string(a.line) + ": " + e.what());
        }
    }
}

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
        engine::Application::Quit(j["quit"].is_number_integer() ? j["quit"].get<int>() : 0);
        return;
    }
    for (auto& extension : Extensions()) {
        if (extension(j)) return;
    }
    throw std::runtime_error("no one takes the action " + j.dump());
}

}  // namespace platform::android
