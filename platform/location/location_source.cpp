/*
 * Holds the process's location source behind a mutex. An installed source wins over the provider,
 * and the reset hook drops only the installed one, so Current falls back to the provider
 * afterwards.
 */
#include "platform/location/location_source.h"

#include <mutex>

#include "platform/engine/statics.h"

namespace platform::location {

namespace {

// Current() is called from the host's threads too.
struct State {
    std::mutex mutex;
    std::shared_ptr<LocationSource> installed;
    LocationSource::Provider provider;
};

State& S() {
    static State s;
    return s;
}

const bool kRegistered = engine::Statics::Register("location.LocationSource", [] {
    std::lock_guard lock(S().mutex);
    S().installed.reset();
});

}  // namespace

void LocationSource::Install(std::shared_ptr<LocationSource> source) {
    (void)kRegistered;
    std::lock_guard lock(S().mutex);
    S().installed = std::move(source);
}

void LocationSource::SetProvider(Provider provider) {
    std::lock_guard lock(S().mutex);
    S().provider = std::move(provider);
}

std::shared_ptr<LocationSource> LocationSource::Current() {
    Provider provider;
    {
        std::lock_guard lock(S().mutex);
        if (S().installed)
            return S().installed;
        // The provider is copied here and called after the lock is released, so it can itself call
        // Install or Current without deadlocking on this mutex.
        provider = S().provider;
    }
    return provider ? provider() : nullptr;
}

}  // namespace platform::location
