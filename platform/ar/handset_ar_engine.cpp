/*
 * Answers whether the device can run the handset AR engine, remembers whether it was selected, and
 * turns install outcomes into a status or an exception. It also keeps a queue through which
 * sessions defer callbacks until RunPendingTasks is called.
 */
#include "platform/ar/handset_ar_engine.h"

#include <vector>

#include "platform/ar/ar_device.h"
#include "platform/engine/statics.h"

namespace platform::ar {

namespace {

struct State {
    bool selected = false;
    std::vector<std::function<void()>> tasks;
};

State& S() {
    static State s;
    return s;
}

// The registered function replaces the whole state, so it drops the selection and the queued tasks
// together.
const bool kRegistered = engine::Statics::Register("ar.HandsetArEngine", [] { S() = State{}; });

}  // namespace

bool HandsetArEngine::IsArEngineAvailable() {
    (void)kRegistered;
    const auto device = ArDevice::Current();
    return device && device->SupportsHandsetEngine();
}

bool HandsetArEngine::SelectHandsetEngine() {
    // Stores the fresh answer either way, so a failed call also clears an earlier selection.
    S().selected = IsArEngineAvailable();
    return S().selected;
}

bool HandsetArEngine::handsetEngineSelected() {
    return S().selected;
}

HandsetArInstallStatus HandsetArEngine::RequestInstall(bool userRequestedInstall) {
    const auto device = ArDevice::Current();
    if (!device)
        throw HandsetArException(HandsetArError::DeviceNotCompatible,
                                 "This device does not support AR");
    // Two outcomes return a status and the others throw. The switch has no default; a value
    // outside its cases falls through to the final throw.
    switch (device->RequestHandsetServiceInstall(userRequestedInstall)) {
        case ServiceInstallOutcome::Installed:
            return HandsetArInstallStatus::Installed;
        case ServiceInstallOutcome::InstallRequested:
            return HandsetArInstallStatus::InstallRequested;
        case ServiceInstallOutcome::UserDeclined:
            throw HandsetArException(HandsetArError::UserDeclinedInstallation,
                                     "the user declined the installation");
        case ServiceInstallOutcome::NetworkUnavailable:
            throw HandsetArException(HandsetArError::ServerConnectionTimeout,
                                     "the service store cannot be reached");
        case ServiceInstallOutcome::DeviceNotCompatible:
            throw HandsetArException(HandsetArError::DeviceNotCompatible,
                                     "this device cannot run the AR engine");
        case ServiceInstallOutcome::SystemNotCompatible:
            throw HandsetArException(HandsetArError::SystemVersionNotCompatible,
                                     "this system version cannot run the AR engine");
    }
    throw HandsetArException(HandsetArError::DeviceNotCompatible,
                             "this device cannot run the AR engine");
}

void HandsetArEngine::RunPendingTasks() {
    std::vector<std::function<void()>> tasks;
    // Swapping empties the queue before the tasks run. A task that posts another one therefore
    // does not change the vector being looped over, and the new task waits for the next call.
    tasks.swap(S().tasks);
    for (auto& t : tasks)
        t();
}

void HandsetArEngine::Post(std::function<void()> task) {
    S().tasks.push_back(std::move(task));
}

}  // namespace platform::ar
