/*
 * Keeps a table of handlers by channel name and carries calls to them onto the main thread. Invoke
 * posts a task that looks the handler up and runs it; InvokeJson checks a text form and then goes
 * through Invoke. The table has no lock, so code that touches it belongs on the main thread.
 */
#include "platform/android/method_channel.h"

#include <map>

#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace platform::android {
namespace {

std::map<std::string, MethodChannel::Handler>& Handlers() {
    static std::map<std::string, MethodChannel::Handler> h;
    return h;
}

const bool kRegistered =
    engine::Statics::Register("android.MethodChannel", [] { Handlers().clear(); });

}  // namespace

void MethodChannel::Register(const std::string& channel, Handler handler) {
    ENGINE_ASSERT_MAIN_THREAD();
    // A second registration for the same channel replaces the first.
    Handlers()[channel] = std::move(handler);
}

void MethodChannel::Unregister(const std::string& channel) {
    ENGINE_ASSERT_MAIN_THREAD();
    Handlers().erase(channel);
}

bool MethodChannel::IsRegistered(const std::string& channel) { return Handlers().count(channel) > 0; }

void MethodChannel::Invoke(const std::string& channel, const std::string& method,
                           std::vector<nlohmann::json> args) {
    // The lookup happens at delivery, so a handler registered after Invoke but before the task
    // runs still gets the call.
    engine::MainThread::Post([channel, method, args = std::move(args)] {
        auto it = Handlers().find(channel);
        if (it == Handlers().end()) {
            engine::Debug::LogWarning("No handler on method channel " + channel + " for " + method);
            return;
        }
        auto handler = it->second;  // the handler may unregister itself
        handler(method, args);
    });
}

bool MethodChannel::InvokeJson(const std::string& text) {
    // With exceptions off, bad text parses to a discarded value, which fails the is_object test
    // below.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("channel") || !j["channel"].is_string() ||
        !j.contains("method") || !j["method"].is_string()) {
        return false;
    }
    std::vector<nlohmann::json> args;
    if (j.contains("args")) {
        if (!j["args"].is_array()) return false;
        for (auto& a : j["args"]) args.push_back(a);
    }
    Invoke(j["channel"].get<std::string>(), j["method"].get<std::string>(), std::move(args));
    return true;
}

}  // namespace platform::android
