/*
 * Holds the granted permissions, the grant policy and the request log in one state, which requests
 * and policy changes update.
 */
#include "platform/android/permissions.h"

#include "platform/engine/main_thread.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/statics.h"

namespace platform::android {
namespace {

struct State {
    PermissionPolicy policy;
    std::set<std::string> granted;
    std::vector<std::string> requests;
};

State& S() {
    static State s;
    return s;
}

const bool kRegistered = engine::Statics::Register("android.Permission", [] { S() = State{}; });

}  // namespace

bool Permission::HasUserAuthorizedPermission(const std::string& name) {
    return S().granted.count(name) > 0;
}

void Permission::RequestUserPermission(const std::string& name) {
    ENGINE_ASSERT_MAIN_THREAD();
    S().requests.push_back(name);
    if (!S().policy.grantOnRequest) return;
    // Even at delay 0 the grant goes through a timer, so a query right after the request still
    // sees the old answer.
    engine::Timers::DelayCall(0, [name] { S().granted.insert(name); });
}

void Permission::SetPolicy(PermissionPolicy policy) {
    // Copied before the move below, after which policy.granted could not be relied on. Earlier
    // grants are dropped; the request log stays.
    S().granted = policy.granted;
    S().policy = std::move(policy);
}

std::vector<std::string> Permission::Requests() { return S().requests; }

}  // namespace platform::android
