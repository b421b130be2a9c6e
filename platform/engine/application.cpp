/*
 * Keeps the app-wide state in one AppState behind static functions. The app name and the folder
 * strings share a mutex, single values are atomics, and the pause and focus flags are plain
 * because their setters assert the main thread. A change of pause or focus, and the first Quit,
 * are passed on to the components that are active and enabled at that moment.
 */
#include "platform/engine/application.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"

namespace engine {
namespace {

// The reset function below repeats these initial values, so a field added here needs a line there
// too.
struct AppState {
    std::mutex mutex;
    std::string appName = "orvel";            // guarded by mutex
    std::string persistent, cache, streaming; // guarded by mutex
    std::atomic<RuntimePlatform> platform{RuntimePlatform::LinuxPlayer};
    std::atomic<int> targetFrameRate{-1};
    std::atomic<NetworkReachability> reachability{NetworkReachability::ReachableViaLocalAreaNetwork};
    bool paused = false;
    bool focused = true;
    std::atomic<bool> quitting{false};
    std::atomic<int> exitCode{0};
};

// Built on first use, so it is ready even for static initialisers in other source files.
AppState& S() {
    static AppState s;
    return s;
}

const bool kRegistered = Statics::Register("engine.Application", [] {
    auto& s = S();
    {
        std::lock_guard lock(s.mutex);
        s.appName = "orvel";
        s.persistent.clear();
        s.cache.clear();
        s.streaming.clear();
    }
    s.platform = RuntimePlatform::LinuxPlayer;
    s.targetFrameRate = -1;
    s.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    s.paused = false;
    s.focused = true;
    s.quitting = false;
    s.exitCode = 0;
});

// An empty variable counts as unset. With XDG_DATA_HOME unset, HOME=/home/me and app "veyla", the
// data folder is /home/me/.local/share/orvel/veyla; without HOME it lies under /tmp. The path is
// only put together here, no folder is created.
std::string XdgFolder(const char* var, const char* fallback, const std::string& app) {
    const char* base = std::getenv(var);
    std::filesystem::path root;
    if (base && *base) {
        root = base;
    } else {
        const char* home = std::getenv("HOME");
        root = std::filesystem::path(home && *home ? home : "/tmp") / fallback;
    }
    return (root / "orvel" / app).string();
}

}  // namespace

std::string Application::persistentDataPath() {
    auto& s = S();
    // Held through XdgFolder too, which reads appName by reference. The default is worked out on
    // every call, so a later SetAppName changes it, and setting an empty path brings it back.
    std::lock_guard lock(s.mutex);
    return s.persistent.empty() ? XdgFolder("XDG_DATA_HOME", ".local/share", s.appName)
                                : s.persistent;
}

std::string Application::temporaryCachePath() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.cache.empty() ? XdgFolder("XDG_CACHE_HOME", ".cache", s.appName) : s.cache;
}

std::string Application::streamingAssetsPath() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    // The default is relative, so it depends on the working directory.
    return s.streaming.empty() ? std::string("assets") : s.streaming;
}

void Application::SetPersistentDataPath(const std::string& path) {
    std::lock_guard lock(S().mutex);
    S().persistent = path;
}
void Application::SetTemporaryCachePath(const std::string& path) {
    std::lock_guard lock(S().mutex);
    S().cache = path;
}
void Application::SetStreamingAssetsPath(const std::string& path) {
    std::lock_guard lock(S().mutex);
    S().streaming = path;
}
void Application::SetAppName(const std::string& name) {
    std::lock_guard lock(S().mutex);
    S().appName = name;
}

RuntimePlatform Application::platform() { return S().platform.load(); }
void Application::SetPlatform(RuntimePlatform platform) { S().platform = platform; }
bool Application::isEditor() { return platform() == RuntimePlatform::LinuxEditor; }
bool Application::isMobilePlatform() { return platform() == RuntimePlatform::Android; }

int Application::targetFrameRate() { return S().targetFrameRate.load(); }
void Application::SetTargetFrameRate(int fps) { S().targetFrameRate = fps; }

NetworkReachability Application::internetReachability() { return S().reachability.load(); }
void Application::SetInternetReachability(NetworkReachability r) { S().reachability = r; }

bool Application::isPaused() { return S().paused; }
bool Application::isFocused() { return S().focused; }

void Application::SetPaused(bool paused) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (S().paused == paused) return;
    // Stored before the components are told, so that a hook asking isPaused sees the new value.
    S().paused = paused;
    Engine::Get().ForEachComponent([paused](Component* c) {
        if (c->isActiveAndEnabled()) c->OnApplicationPause(paused);
    });
}

void Application::SetFocused(bool focused) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (S().focused == focused) return;
    S().focused = focused;
    Engine::Get().ForEachComponent([focused](Component* c) {
        if (c->isActiveAndEnabled()) c->OnApplicationFocus(focused);
    });
}

void Application::Quit(int exitCode) {
    ENGINE_ASSERT_MAIN_THREAD();
    // The first call wins: after Quit(3), Quit(0) changes nothing and the exit code stays 3. The
    // flag is set before the hooks run, so a hook that calls Quit again returns here instead of
    // starting another round.
    if (S().quitting.exchange(true)) return;
    S().exitCode = exitCode;
    Engine::Get().ForEachComponent([](Component* c) {
        if (c->isActiveAndEnabled()) c->OnApplicationQuit();
    });
}

bool Application::IsQuitting() { return S().quitting.load(); }
int Application::ExitCode() { return S().exitCode.load(); }

}  // namespace engine
