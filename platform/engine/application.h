#pragma once
// Application: app-wide services and state.
//
// Folders: persistent data (kept across runs), temporary cache, streaming
// assets (read-only content shipped with the app). They default to
// $XDG_DATA_HOME/orvel/<app>, $XDG_CACHE_HOME/orvel/<app> and ./assets, and
// are set by the executables from their flags, and by tests to temp folders.
//
// Pause and focus are simulated: SetPaused / SetFocused tell every component
// (OnApplicationPause / OnApplicationFocus) as a phone does when the app goes
// to or returns from the background. Quit tells every component
// (OnApplicationQuit) and ends Engine::Run with the exit code.
//
// Thread rule: main thread only, except IsQuitting, ExitCode, the folder
// getters and internetReachability, which are safe from any thread.

#include <string>

namespace engine {

enum class RuntimePlatform { LinuxPlayer, Android, LinuxEditor };

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

class Application {
public:
    static std::string persistentDataPath();
    static std::string temporaryCachePath();
    static std::string streamingAssetsPath();
    static void SetPersistentDataPath(const std::string& path);
    static void SetTemporaryCachePath(const std::string& path);
    static void SetStreamingAssetsPath(const std::string& path);
    // Sets the app's name used in the default folders ("kavrin", "veyla").
    static void SetAppName(const std::string& name);

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool isEditor();
    static bool isMobilePlatform();

    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);

    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability reachability);

    static bool isPaused();
    static bool isFocused();
    static void SetPaused(bool paused);
    static void SetFocused(bool focused);

    static void Quit(int exitCode = 0);
    static bool IsQuitting();
    static int ExitCode();
};

}  // namespace engine
