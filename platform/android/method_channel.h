#pragma once
// The method channel from the native host app into the engine.
//
// A handler is registered per channel name and receives a method name and an
// ordered list of JSON argument objects. The host calls Invoke from any thread;
// the handler always runs on the main thread, in the next frame.
//
// Thread rule: Register/Unregister on the main thread; Invoke from any thread.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::android {

class MethodChannel {
public:
    using Handler = std::function<void(const std::string& method, const std::vector<nlohmann::json>& args)>;

    static void Register(const std::string& channel, Handler handler);
    static void Unregister(const std::string& channel);
    static bool IsRegistered(const std::string& channel);

    // Queues the call for the channel's handler. A call to a channel without a
    // handler when it is delivered is dropped (and logged as a warning).
    static void Invoke(const std::string& channel, const std::string& method,
                       std::vector<nlohmann::json> args);
    // The one-text form {"channel": ..., "method": ..., "args": [...]}.
    // Returns false (and queues nothing) when the text is not that form.
    static bool InvokeJson(const std::string& text);
};

}  // namespace platform::android
