#pragma once
// The handset AR engine: the AR engine that some handsets run through a
// service app of their maker, as the apps use it — whether this device can
// run it, installing its service, and the errors its calls end with.
// Sessions are in handset_ar_session.h.
//
// Thread rule: main thread only.

#include <functional>
#include <stdexcept>
#include <string>

namespace platform::ar {

// Why a call of the handset AR engine failed.
enum class HandsetArError {
    ServerConnectionTimeout,  // the service's store cannot be reached
    DeviceNotCompatible,
    SystemVersionNotCompatible,  // the operating system is too old
    UserDeclinedInstallation,
    CameraPermissionDenied,
    ServiceTooOld,  // the installed service is too old
    ServiceNotInstalled,
    ConfigurationNotSupported,
    NotYetAvailable,  // no camera picture yet
    SessionNotRunning,
};

class HandsetArException : public std::runtime_error {
  public:
    HandsetArException(HandsetArError error, const std::string& message)
        : std::runtime_error(message), m_error(error) {}
    HandsetArError error() const { return m_error; }

  private:
    HandsetArError m_error;
};

enum class HandsetArInstallStatus { Installed, InstallRequested };

class HandsetArEngine {
  public:
    // The device can run the handset AR engine ("device ability").
    static bool IsArEngineAvailable();
    // Makes the handset AR engine the one the app's AR runs on; false when
    // this device cannot run it.
    static bool SelectHandsetEngine();
    static bool handsetEngineSelected();

    // Asks for the engine's service app. Installed when it is there;
    // InstallRequested when the user was sent to install it (it is there
    // once the app returns to the foreground). `userRequestedInstall`: the
    // user may be asked; without it an absent service ends in
    // UserDeclinedInstallation. Throws HandsetArException with
    // ServerConnectionTimeout, DeviceNotCompatible,
    // SystemVersionNotCompatible or UserDeclinedInstallation.
    static HandsetArInstallStatus RequestInstall(bool userRequestedInstall);

    // Runs the engine's callbacks that wait for the main thread (the apps
    // call it once per frame before updating the session).
    static void RunPendingTasks();
    // Queues a callback for RunPendingTasks (the engine's own use).
    static void Post(std::function<void()> task);
};

}  // namespace platform::ar
