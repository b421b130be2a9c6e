/*
 * Answers with the installed device first, otherwise with whatever the provider returns. The
 * registered statics callback clears only the installed device, so the provider survives it.
 */
#include "platform/ar/ar_device.h"

#include "platform/engine/statics.h"

namespace platform::ar {

namespace {

// A function-local static is built on first use, whatever the initialization order across files.
std::shared_ptr<ArDevice>& Installed() {
    static std::shared_ptr<ArDevice> device;
    return device;
}

ArDevice::Provider& TheProvider() {
    static ArDevice::Provider provider;
    return provider;
}

const bool kRegistered = engine::Statics::Register("ar.ArDevice", [] { Installed().reset(); });

}  // namespace

void ArDevice::Install(std::shared_ptr<ArDevice> device) {
    (void)kRegistered;
    Installed() = std::move(device);
}

void ArDevice::SetProvider(Provider provider) {
    TheProvider() = std::move(provider);
}

std::shared_ptr<ArDevice> ArDevice::Current() {
    if (Installed())
        return Installed();
    return TheProvider() ? TheProvider()() : nullptr;
}

}  // namespace platform::ar
