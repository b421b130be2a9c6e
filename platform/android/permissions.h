#pragma once
// Android run-time permissions of the simulated handset.
//
// The apps query and request permissions by their Android names
// ("android.permission.CAMERA"). A request is not answered synchronously: the
// grant policy decides, and the answer shows in HasUserAuthorizedPermission
// from the next frame on, as the system dialog would. Tests and headless runs
// choose the policy.
//
// Thread rule: main thread only.

#include <set>
#include <string>
#include <vector>

namespace platform::android {

inline constexpr const char* kCamera = "android.permission.CAMERA";
inline constexpr const char* kRecordAudio = "android.permission.RECORD_AUDIO";
inline constexpr const char* kFineLocation = "android.permission.ACCESS_FINE_LOCATION";
inline constexpr const char* kExternalStorageWrite = "android.permission.WRITE_EXTERNAL_STORAGE";

struct PermissionPolicy {
    // Permissions the user granted before this run.
    std::set<std::string> granted;
    // What the user answers to a request.
    bool grantOnRequest = true;
};

class Permission {
public:
    static bool HasUserAuthorizedPermission(const std::string& name);
    static void RequestUserPermission(const std::string& name);

    static void SetPolicy(PermissionPolicy policy);
    // Every request of this run, in order.
    static std::vector<std::string> Requests();
};

}  // namespace platform::android
