/*
 * Serves the device's model, name and id from one mutex-guarded record that the setters overwrite,
 * and asks the host for the operating system and processor count on each call. Getters copy the
 * string while holding the lock, so callers never keep a reference into shared state. The callback
 * registered with Statics writes the default identity back.
 */
#include "platform/engine/system_info.h"

#include <sys/utsname.h>

#include <mutex>
#include <thread>

#include "platform/engine/statics.h"

namespace engine {
namespace {

struct InfoState {
    std::mutex mutex;
    std::string model = "Orvel Simulated Handset";  // guarded by mutex
    std::string name = "orvel-sim";                 // guarded by mutex
    std::string id = "00000000000000000000000000000000";  // guarded by mutex
};

// Built on first call, so code running during another file's static initialisation can use it too.
InfoState& S() {
    static InfoState s;
    return s;
}

// Repeats the initialisers of InfoState; change both together, or a reset yields a different
// device.
const bool kRegistered = Statics::Register("engine.SystemInfo", [] {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.model = "Orvel Simulated Handset";
    s.name = "orvel-sim";
    s.id = "00000000000000000000000000000000";
});

}  // namespace

std::string SystemInfo::deviceModel() {
    std::lock_guard lock(S().mutex);
    return S().model;
}
std::string SystemInfo::deviceName() {
    std::lock_guard lock(S().mutex);
    return S().name;
}
std::string SystemInfo::deviceUniqueIdentifier() {
    std::lock_guard lock(S().mutex);
    return S().id;
}
std::string SystemInfo::operatingSystem() {
    utsname u{};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release;
}
int SystemInfo::processorCount() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; callers then get 1.
    return n == 0 ? 1 : static_cast<int>(n);
}
void SystemInfo::SetDeviceModel(const std::string& model) {
    std::lock_guard lock(S().mutex);
    S().model = model;
}
void SystemInfo::SetDeviceName(const std::string& name) {
    std::lock_guard lock(S().mutex);
    S().name = name;
}
void SystemInfo::SetDeviceUniqueIdentifier(const std::string& id) {
    std::lock_guard lock(S().mutex);
    S().id = id;
}

}  // namespace engine
