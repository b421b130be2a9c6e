/*
 * Plays the host app behind the Java bridge. Install registers a class whose static calls and
 * singleton instance both lead to ScriptedHost::Handle, which records the call, tells the listener
 * and then queues the configured answer. Answers do not come back as return values; they reach the
 * app later through NativeCallbacks or MethodChannel. The recorded calls and the listener share
 * one mutex, while the settings are fixed at construction.
 */
#include "platform/android/scripted_host.h"

#include <fstream>
#include <iterator>

#include "platform/android/method_channel.h"
#include "platform/android/native_callbacks.h"
#include "platform/files/base64.h"

namespace platform::android {
namespace {

// The singleton the app gets from getInstance. It holds the host weakly because the host owns it;
// a strong pointer would form a cycle and the host would never be destroyed.
class HostInstance : public JavaObject {
public:
    explicit HostInstance(std::weak_ptr<ScriptedHost> host) : m_host(std::move(host)) {}
    JavaValue Call(const std::string& method, const JavaArgs& args) override {
        auto host = m_host.lock();
        if (!host) throw JavaException("java.lang.IllegalStateException: host app has ended");
        return host->Handle(method, args);
    }

private:
    std::weak_ptr<ScriptedHost> m_host;
};

// The registered class. The registry keeps it alive, so it too holds the host only weakly;
// otherwise registration alone would keep the host from ending.
class HostClass : public JavaClass {
public:
    HostClass(std::weak_ptr<ScriptedHost> host, std::shared_ptr<JavaObject> instance)
        : m_host(std::move(host)), m_instance(std::move(instance)) {}
    JavaValue CallStatic(const std::string& method, const JavaArgs& args) override {
        // Answered without the host, so an instance can still be fetched after the host has ended;
        // calls on it then throw.
        if (method == "getInstance") return m_instance;
        auto host = m_host.lock();
        if (!host) throw JavaException("java.lang.IllegalStateException: host app has ended");
        return host->Handle(method, args);
    }

private:
    std::weak_ptr<ScriptedHost> m_host;
    std::shared_ptr<JavaObject> m_instance;
};

}  // namespace

// Needs pickImagePath to be set, which Handle checks before calling. The inline form carries no
// "degree".
std::string ScriptedHost::PickedPicture() const {
    const std::string& path = *m_settings.pickImagePath;
    nlohmann::json answer;
    if (m_settings.pickImageInline) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        answer["image"] = files::Base64Encode(std::string_view(bytes));
        answer["imagePath"] = path;
    } else {
        answer["imagePath"] = path;
        answer["degree"] = m_settings.pickImageDegree;
    }
    return answer.dump();
}

std::shared_ptr<ScriptedHost> ScriptedHost::Install(ScriptedHostSettings settings) {
    std::shared_ptr<ScriptedHost> host(new ScriptedHost(settings));
    // Made after the host because the instance needs a weak pointer to it.
    host->m_instance = std::make_shared<HostInstance>(host);
    JavaRuntime::RegisterClass(kHostClass, std::make_shared<HostClass>(host, host->m_instance));
    return host;
}

ScriptedHost::~ScriptedHost() { JavaRuntime::UnregisterClass(kHostClass); }

void ScriptedHost::SetListener(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

std::vector<HostCall> ScriptedHost::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> ScriptedHost::Toasts() const {
    std::vector<std::string> toasts;
    // Calls() returns a copy taken under the lock, so this loop runs without holding it.
    for (const auto& c : Calls()) {
        if (c.method == "showToast" && !c.args.empty()) toasts.push_back(c.args[0]);
    }
    return toasts;
}

// Both static and instance calls end here. An unknown method throws before anything is recorded,
// so Calls() lists known methods only.
JavaValue ScriptedHost::Handle(const std::string& method, const JavaArgs& args) {
    static const char* const kMethods[] = {"onOrvelReady", "getCameraParameters",
                                           "onOrvelSceneLoaded", "onOrvelMessage", "showToast",
                                           "isAREngineApkReady", "setTopApp", "back",
                                           "pickImage", "pickVideo", "saveImage"};
    bool known = false;
    for (const char* m : kMethods) known = known || method == m;
    if (!known) throw JavaException("java.lang.NoSuchMethodError: " + method);

    HostCall call{method, {}};
    // Arguments are kept as text, so a byte array is recorded by its length and not its content.
    for (const auto& a : args) call.args.push_back(DescribeJavaValue(a));
    Listener listener;
    {
        // The listener is copied under the lock and called outside it, so it may itself use
        // Calls() or SetListener; the mutex is not recursive and would deadlock.
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        listener = m_listener;
    }
    if (listener) listener(call);

    if (method == "getCameraParameters") {
        // With the default settings the payload is "1280,720".
        NativeCallbacks::Send(kBridgeObject, "OnReaciveCameraSize",
                              std::to_string(m_settings.cameraWidth) + "," +
                                  std::to_string(m_settings.cameraHeight));
    } else if (method == "isAREngineApkReady") {
        NativeCallbacks::Send(kBridgeObject, "OnAREngineApkMessage",
                              m_settings.arEngineReady ? "1" : "0");
    } else if (method == "onOrvelReady" && m_settings.statusBarHeight) {
        NativeCallbacks::Send(kBridgeObject, "OnGetStatusBarHeight",
                              std::to_string(*m_settings.statusBarHeight));
    } else if (method == "pickImage" && m_settings.pickImagePath) {
        // The handler gets one string argument that holds JSON text, not a JSON object, and has to
        // parse it itself.
        MethodChannel::Invoke("pickImage", "pickImageSuccess", {PickedPicture()});
    } else if (method == "pickImage" || method == "pickVideo") {
        // No picture (and no video) is offered: the user cancels.
        MethodChannel::Invoke("pickImage", "cancel", {});
    }
    // The Java result is null for each method handled here.
    return std::monostate{};
}

}  // namespace platform::android
