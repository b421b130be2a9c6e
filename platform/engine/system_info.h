#pragma once
// SystemInfo: what the simulated device reports about itself.
//
// Thread rule: safe from any thread.

#include <string>

namespace engine {

class SystemInfo {
public:
    static std::string deviceModel();
    static std::string deviceName();
    static std::string deviceUniqueIdentifier();
    static std::string operatingSystem();
    static int processorCount();

    static void SetDeviceModel(const std::string& model);
    static void SetDeviceName(const std::string& name);
    static void SetDeviceUniqueIdentifier(const std::string& id);
};

}  // namespace engine
