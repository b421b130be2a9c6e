#pragma once
// ScriptedHost: the native host app, played on this machine.
//
// It registers the host's utility class (kHostClass) with the Java bridge and
// answers the app's calls as the real host does: it records every call,
// reports the camera size after "getCameraParameters", answers the handset AR
// engine readiness after "isAREngineApkReady", and (when configured) reports
// its status-bar height once the app is ready. Toasts are recorded, not shown.
// Its own calls into the app (method-channel calls, string callbacks) are made
// by the script runner of the executables, or by tests, through MethodChannel
// and NativeCallbacks.
//
// Thread rule: the class may be called from any thread; the listener runs on
// the calling thread (the main thread for every call the apps make).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/java_bridge.h"

namespace platform::android {

inline constexpr const char* kHostClass = "com.brenvo.kavrin.OrvelUtils";
inline constexpr const char* kBridgeObject = "NativeMessager";

struct HostCall {
    std::string method;
    std::vector<std::string> args;  // text forms (DescribeJavaValue)
};

struct ScriptedHostSettings {
    int cameraWidth = 1280;
    int cameraHeight = 720;
    bool arEngineReady = false;
    std::optional<int> statusBarHeight;
    // The picture the host's picker answers "pickImage" with: a file path
    // (answered as {"imagePath", "degree"}, or with the picture itself in
    // Base64 under "image" when pickImageInline). None: the user cancels.
    std::optional<std::string> pickImagePath;
    int pickImageDegree = 0;
    bool pickImageInline = false;
};

class ScriptedHost {
public:
    using Listener = std::function<void(const HostCall&)>;

    // Registers the host class; the returned object keeps it registered.
    static std::shared_ptr<ScriptedHost> Install(ScriptedHostSettings settings = {});
    ~ScriptedHost();

    void SetListener(Listener listener);
    std::vector<HostCall> Calls() const;
    std::vector<std::string> Toasts() const;

    // Internal: called by the registered class and its instance.
    JavaValue Handle(const std::string& method, const JavaArgs& args);

private:
    explicit ScriptedHost(ScriptedHostSettings settings) : m_settings(std::move(settings)) {}
    // The "pickImageSuccess" answer's JSON text for the configured picture.
    std::string PickedPicture() const;
    ScriptedHostSettings m_settings;
    mutable std::mutex m_mutex;
    std::vector<HostCall> m_calls;  // guarded by m_mutex
    Listener m_listener;            // guarded by m_mutex
    std::shared_ptr<JavaObject> m_instance;
};

}  // namespace platform::android
